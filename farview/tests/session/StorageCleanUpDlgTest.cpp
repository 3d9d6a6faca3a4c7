// The storage clean-up dialog, confirmed the way a user confirms it.

#include "farview/tests/LocalFiles.h"
#include "farview/tests/MirrorEnvironment.h"

#include "farview/session/StorageCleanUpDlg.h"
#include "include/ArchiveType.h"
#include "include/UserMessages.h"
#include "kernit/backup/NVRAMManager.h"
#include "kernit/backup/NimArchive.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/files/IniEx.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/ui/DialogControls.h"
#include "linkwell/services/CommManager.h"
#include "platform/DialogResult.h"
#include "platform/Poster.h"
#include "testsupport/SteppingClock.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr platform::WindowId kMainWindow = 0x71;

class StorageCleanUpTest : public MirrorEnvironment {
protected:
    void SetUp() override
    {
        MirrorEnvironment::SetUp();
        // The device-memory keep area lives in the hardware library beside the program.
        platform::SetProgramDirForTesting({});
        CHWWrap::ResetForTesting();
        ASSERT_TRUE(CNVRAMManager::Instance()->Init());
        CNimArchiveManager::ResetForTesting();
        CNimArchiveManager::SetPathCodeSource([](int) { return uint8_t(0x20); });
        CCommManager::ResetForTesting();
        CProductInfo::SetMainWindow(kMainWindow);
        platform::SetClock(&clock);
        platform::SetPoster(&recorded);
        // The keep area's block holds something to clear.
        CNimArchive* archive = CNimArchiveManager::GetInstance(ARCHIVE_DEV, 1);
        ASSERT_NE(archive, nullptr);
        ASSERT_TRUE(archive->Write(CStorageCleanUpDlg::kArchiveOffset, QByteArray(0x4000, '\x5a').constData(), 0x4000));
        CNimArchiveManager::ReleaseInstance(ARCHIVE_DEV, 0);
    }
    void TearDown() override
    {
        platform::SetClock(nullptr);
        platform::SetPoster(&poster);
        CCommManager::ResetForTesting();
        CNimArchiveManager::ResetForTesting();
        CNVRAMManager::ResetForTesting();
        CHWWrap::ResetForTesting();
        MirrorEnvironment::TearDown();
    }

    static QByteArray Utf16(const QString& text)
    {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    static QString LocalOf(int pathType, const QString& name = {})
    {
        return CPanelPath::ToLocal(CProductInfo::PathText(pathType) + name);
    }
    QString Flash(const QString& rest) const { return Local(QStringLiteral("/FlashDisk/") + rest); }

    QByteArray ArchiveBlock()
    {
        CNimArchive* archive = CNimArchiveManager::GetInstance(ARCHIVE_DEV, 1);
        QByteArray block(0x4000, '\x11');
        EXPECT_TRUE(archive && archive->Read(CStorageCleanUpDlg::kArchiveOffset, block.data(), 0x4000));
        CNimArchiveManager::ReleaseInstance(ARCHIVE_DEV, 0);
        return block;
    }
    QString LocaleMark()
    {
        CIniEx locale;
        locale.Open(CProductInfo::PathText(PATH_RESLOC) + QStringLiteral("locale.inf"), 0);
        return locale.GetValue(QStringLiteral("EtcInfo"), QStringLiteral("CleanUp"), QStringLiteral("none"));
    }

    // Shows the dialog and presses OK on its window; the dialog's result.
    int Confirm(CStorageCleanUpDlg& dlg)
    {
        dlg.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        auto* ok = static_cast<QPushButton*>(GetDlgItem(&dlg, IDOK));
        QTest::mouseClick(dlg.windowHandle(), Qt::LeftButton, {}, ok->mapTo(&dlg, ok->rect().center()));
        return dlg.result();
    }

    testsupport::SteppingClock clock;
    platform::RecordingPoster recorded;
};

TEST_F(StorageCleanUpTest, RemovesTheListedItemsKeepsTheUsbDriverAndClearsTheKeepArea)
{
    CCommManager::GetInstance()->UsePassword(true);
    const QString locale = LocalOf(PATH_RESLOC, QStringLiteral("locale.inf"));
    WriteLocal(locale, Utf16(QStringLiteral("[EtcInfo]\r\nLanguage=1\r\n")));
    const QString removed[] = {
        LocalOf(PATH_PRJSAVE, QStringLiteral("property.dat")),
        Flash(QStringLiteral("drivers/plc.drv")),
        Flash(QStringLiteral("TovuNetConf.dat")),
        LocalOf(PATH_CONFIG, QStringLiteral("userinfo.dat")),
        // A tree goes whole once it holds a file of its own.
        Flash(QStringLiteral("Netwatch/watch.inf")),
        Flash(QStringLiteral("Netwatch/day/1.log")),
        Flash(QStringLiteral("Nim_WebRoot/index.htm")),
    };
    const QString kept[] = {
        Flash(QStringLiteral("drivers/Usblinker.dll")),
        Flash(QStringLiteral("other.txt")),
        // No valid project is loaded: its data folders stay.
        LocalOf(PATH_IMAGE, QStringLiteral("00000001")),
    };
    for (const QString& path : removed)
        WriteLocal(path, "data");
    for (const QString& path : kept)
        WriteLocal(path, "keep");

    CStorageCleanUpDlg dlg;
    EXPECT_EQ(Confirm(dlg), IDOK);
    for (const QString& path : removed)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString& path : kept)
        EXPECT_EQ(ReadLocal(path), QByteArray("keep")) << path.toStdString();

    // The runtime was asked to clear logging, history alarms, then both.
    ASSERT_EQ(recorded.Count(UM_CLEAR_STORAGE), 3u);
    uintptr_t what = 1;
    for (const platform::PostedMessage& m : recorded.Messages()) {
        EXPECT_EQ(m.window, kMainWindow);
        EXPECT_EQ(m.wParam, what++);
    }
    // The locale file lies in the resource folder and goes with it: there is
    // nothing left to mark, and no locale file is made anew.
    EXPECT_FALSE(QFileInfo::exists(LocalOf(PATH_RESOURCE)));
    EXPECT_FALSE(QFile::exists(locale));
    EXPECT_EQ(ArchiveBlock(), QByteArray(0x4000, '\0'));
    EXPECT_FALSE(CCommManager::GetInstance()->UsePassword());
    // The bar went back to its start, and the dialog blackened after its pause.
    EXPECT_EQ(dlg.Progress()->value(), dlg.Progress()->minimum());
    EXPECT_EQ(clock.TickCount64(), CStorageCleanUpDlg::kClosePauseMs);
    EXPECT_TRUE(dlg.IsBlackened());
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(StorageCleanUpTest, FoldersWhoseFilesLieOnlyInSubFoldersAreSizedAndRemoved)
{
    const QString removed[] = {
        LocalOf(PATH_RESLOC, QStringLiteral("locale.inf")),
        Flash(QStringLiteral("monitor/2026/12/day.log")),
        Flash(QStringLiteral("drivers/plc/plc.drv")),
        LocalOf(PATH_PRJSAVE, QStringLiteral("screens/1.dat")),
    };
    for (const QString& path : removed)
        WriteLocal(path, "data");
    // An empty file beside the kept driver: the folder's size is its sub-folder's.
    WriteLocal(Flash(QStringLiteral("drivers/Usblinker.dll")), {});

    CStorageCleanUpDlg dlg;
    EXPECT_EQ(Confirm(dlg), IDOK);
    for (const QString& path : removed)
        EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    for (const QString& folder : {LocalOf(PATH_RESOURCE), Flash(QStringLiteral("monitor")), LocalOf(PATH_PRJSAVE)})
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_TRUE(QFile::exists(Flash(QStringLiteral("drivers/Usblinker.dll"))));
    // Something was removed, so the clean-up went on to the keep area.
    EXPECT_EQ(ArchiveBlock(), QByteArray(0x4000, '\0'));
}

TEST_F(StorageCleanUpTest, WithNothingToRemoveNeitherTheLocaleFileNorTheArchiveIsWritten)
{
    WriteLocal(Flash(QStringLiteral("drivers/empty.drv")), {});
    ASSERT_EQ(ArchiveBlock(), QByteArray(0x4000, '\x5a'));
    CStorageCleanUpDlg dlg;
    EXPECT_EQ(Confirm(dlg), IDOK);
    EXPECT_EQ(LocaleMark(), QStringLiteral("none"));
    EXPECT_EQ(ArchiveBlock(), QByteArray(0x4000, '\x5a'));
    EXPECT_EQ(recorded.Count(UM_CLEAR_STORAGE), 3u);
    // It still waits, blackens and closes.
    EXPECT_EQ(clock.TickCount64(), CStorageCleanUpDlg::kClosePauseMs);
    EXPECT_TRUE(dlg.IsBlackened());
}

}  // namespace
