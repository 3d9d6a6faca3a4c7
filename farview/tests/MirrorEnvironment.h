#pragma once

#include "farview/tests/FrameFixture.h"
#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/CommUtility.h"
#include "kernit/system/EngineEnvSettings.h"
#include "kernit/system/HWWrap.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>

// The frame's environment plus a flash-disk mirror of the test's own (the
// configuration folder is "/FlashDisk" in it), fresh engine settings and
// shared files, and a program folder without the hardware library, as on a
// PC.
class MirrorEnvironment : public FrameEnvironment {
protected:
    void SetUp() override
    {
        FrameEnvironment::SetUp();
        m_root = dir.path() + QStringLiteral("/run");
        ASSERT_TRUE(QDir().mkpath(m_root + QStringLiteral("/FlashDisk")));
        ASSERT_TRUE(QDir().mkpath(dir.path() + QStringLiteral("/program")));
        platform::SetProgramDirForTesting(dir.path() + QStringLiteral("/program"));
        ResetSingletons();
        CProductInfo::SetPath(PATH_PRJROOT, m_root);
    }
    void TearDown() override
    {
        ResetSingletons();
        platform::SetProgramDirForTesting({});
        FrameEnvironment::TearDown();
    }

    // A place in the mirror on the disk, from a panel-style rest ("/FlashDisk/x").
    QString Local(const QString& rest) const { return m_root + rest; }
    QString Root() const { return m_root; }

private:
    static void ResetSingletons()
    {
        CHWWrap::ResetForTesting();
        CCommUtility::ResetForTesting();
        CEngineEnvSettings::ResetForTesting();
        CStorageManager::ResetForTesting();
        CProductInfo::ResetForTesting();
    }

    QString m_root;
};
