/*
 * Gives a test a project written to the mirror's data folder and a property model loaded from it.
 * Writing goes through the local disk path, loading through the panel path of the same folder, so
 * the path mapping is exercised too. The project singletons are process-wide, so they are reset
 * both before and after a test. The free functions below build devices and compare them field by
 * field.
 */
#pragma once

#include "kernit/system/ExplicitDllLoader.h"
#include "kernit/project/FvrScreenMgr.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/security/SecurityManager.h"
#include "kernit/tests/ResourceFixture.h"
#include "platform/Folders.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ProjectFiles.h"

#include <QFile>

// A mirror with a whole small project in its data folder (written by the
// project writer) and fresh project-model singletons.
class ProjectTest : public ResourceTest {
protected:
    void SetUp() override
    {
        ResourceTest::SetUp();
        ResetModel();
        platform::SetProgramDirForTesting({});
    }
    void TearDown() override
    {
        // The project models go first, while the storage and product-info singletons that the base
        // resets are still in place.
        ResetModel();
        platform::SetProgramDirForTesting({});
        ResourceTest::TearDown();
    }

    static void ResetModel()
    {
        CProjectProperty::ResetForTesting();
        CScreenList::ResetForTesting();
        CFvrScreenMgr::ResetForTesting();
        CExplicitDllLoader::ResetForTesting();
        CSecurityManager::ResetForTesting();
    }

    QString DataFolder() const { return Local(QStringLiteral("/FlashDisk/data")); }
    QString PropertyPath() const { return CProductInfo::PathText(PATH_PRJSAVE) + QStringLiteral("property.dat"); }

    void WriteProject(const testsupport::Project& project)
    {
        ASSERT_TRUE(testsupport::WriteProject(DataFolder(), project));
    }
    void WriteDataFile(const QString& name, const QByteArray& bytes) { DataFile(name, bytes); }

    // Writes the project and loads its property.dat into a fresh instance.
    bool Load(const testsupport::Project& project, uint32_t* version = nullptr)
    {
        // A failed ASSERT inside WriteProject returns only from that helper, so the load below
        // still runs and the test is marked as failed.
        WriteProject(project);
        return LoadWritten(version);
    }
    bool LoadWritten(uint32_t* version = nullptr)
    {
        m_property = CProjectProperty::Instance();
        uint32_t v = 0;
        const bool loaded = m_property->LoadPropertyFile(PropertyPath(), v);
        // Filled in on failure as well; it is then 0 unless the loader had already stored a
        // version.
        if (version)
            *version = v;
        return loaded;
    }

    CProjectProperty* m_property = nullptr;
};

// A PLC word device of connection 0, and the bit device that is bit `bit` of it.
inline CDeviceInfo Word(uint32_t address, uint8_t connection = 0, uint8_t station = 1)
{
    return testsupport::MakeDevice(connection, 0, station, DEV_TYPE_WORD, address, 2);
}
inline CDeviceInfo BitOf(uint32_t wordAddress, uint8_t bit)
{
    // Bit addresses count single bits, 16 to a word: bit 3 of word 10 is 10 * 16 + 3 = 163. A bit
    // above 15 would land in a later word.
    return testsupport::MakeDevice(0, 0, 1, DEV_TYPE_BIT, wordAddress * 16 + bit, 1);
}

inline bool SameDevice(const CDeviceInfo& a, const CDeviceInfo& b)
{
    const CDevice& x = a.m_Device;
    const CDevice& y = b.m_Device;
    // Only these fields decide equality; a field added to the device has to be added here to
    // count.
    return a.m_bInternal == b.m_bInternal && x.m_nConnection == y.m_nConnection && x.m_nNetwork == y.m_nNetwork &&
           x.m_nStation == y.m_nStation && x.m_nAccessType == y.m_nAccessType && x.m_nAddress == y.m_nAddress &&
           x.m_nSize == y.m_nSize;
}
