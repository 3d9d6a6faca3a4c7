#pragma once

#include "farview/shell/AppProfile.h"
#include "farview/shell/LanguageResources.h"
#include "farview/shell/MainFrame.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/session/OnlineProject.h"
#include "platform/QtPoster.h"
#include "farview/tests/TestApplication.h"
#include "kadkit/FileHelpers.h"
#include "platform/NamedSharedMemory.h"
#include "tagpool/special/SpecialDevManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QMouseEvent>
#include <QWindow>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// A left click at `at` (in the top-level widget's coordinates) delivered to
// its window, as the window system delivers one.
inline void ClickInWindow(QWidget* topLevel, const QPoint& at)
{
    QWindow* window = topLevel->windowHandle();
    if (!window)
        return;
    const QPointF point(at);
    QMouseEvent press(QEvent::MouseButtonPress, point, window->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, window->mapToGlobal(point), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &release);
}

// An online project whose state the test sets and whose calls it sees.
class FakeOnlineProject : public COnlineProject {
public:
    ~FakeOnlineProject() override
    {
        if (onDelete)
            onDelete();
    }
    bool IsConnected() const override { return connected; }
    uint32_t GetPanelAddress() const override { return panelAddress; }
    uint32_t GetLocalAddress() const override { return localAddress; }
    bool HasCtrlRight() const override { return connected && ctrlRight; }
    bool IsScreenSync() const override { return connected && screenSync; }
    QString GetItemName() const override { return itemName; }
    QString GetAuthorityHolderText() const override { return holderText; }
    void ChangePanelScreen(uint16_t screen) override { panelScreens.push_back(screen); }
    void ChangeGlobalWindowScreen(int window, int screen) override { globalScreens.push_back({window, screen}); }
    bool GetNVRAMLayout(std::array<uint32_t, 8>& out) const override
    {
        out = layout;
        return hasLayout;
    }
    void Release(int releaseSession) override
    {
        releases.push_back(releaseSession);
        connected = false;
    }
    CKadkitItem* GetDocumentItem() override { return nullptr; }
    uint16_t GetPanelModelID() const override { return 0; }
    uint32_t GetProjectStamp() const override { return 0; }
    QString GetMirrorRoot() const override { return {}; }
    void SetDocumentIdentity(uint16_t, uint32_t, uint32_t) override {}
    void BuildBackupFileList(std::vector<CFileInfo>& files) override { files = backupFiles; }
    int UploadBackupFiles(const std::vector<CFileInfo>& files, const QString& target, BackupCopy& copy) override
    {
        uploads.push_back({files, target});
        copy = backupCopy;
        return backupCopy.failure.isEmpty() ? 1 : 0;
    }

    bool connected = false;
    bool ctrlRight = false;
    bool screenSync = false;
    uint32_t panelAddress = 0;
    uint32_t localAddress = 0;
    QString itemName;
    QString holderText;
    bool hasLayout = false;
    std::array<uint32_t, 8> layout{};
    std::vector<uint16_t> panelScreens;
    std::vector<std::pair<int, int>> globalScreens;
    std::vector<int> releases;
    std::vector<CFileInfo> backupFiles;
    // What the next copy of backup files reports.
    BackupCopy backupCopy;
    struct Upload {
        std::vector<CFileInfo> files;
        QString target;
    };
    std::vector<Upload> uploads;
    std::function<void()> onDelete;
};

// Settings, the documents and the state folder in a folder of the test's
// own, the runtime's shared block under a name of this process's own (ctest
// runs the tests side by side, and a user's Farview may be running), the
// English texts loaded, the Qt poster installed, every online project a fake one (the
// latest in `project`), and message boxes answered by the test.
class FrameEnvironment : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        CMainFrame::ResetScreenSizeModeForTesting();
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
        kadkit::SetDocumentsFolderForTesting(dir.filePath(QStringLiteral("documents")));
        // The state folder holds the default mirror, which the program reads
        // while no mirror is set: never the user's own.
        m_hadStateHome = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        m_oldStateHome = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
        CSpecialDevManager::SetSharedMemoryNameForTesting(SharedMemoryName());
        platform::SetPoster(&poster);
        CMainFrame::SetOnlineProjectFactory([this] {
            auto p = std::make_unique<FakeOnlineProject>();
            project = p.get();
            ++projectsMade;
            return p;
        });
        // The start dialog is closed at once, as a user who closes it.
        CMainFrame::SetStartDialogRunner([](CPrjInitDlg&) { return static_cast<int>(QDialog::Rejected); });
        SetMessageBoxHookForTesting([this](const QString& text, QMessageBox::Icon icon) {
            boxes.push_back({text, icon});
            return static_cast<int>(QMessageBox::Ok);
        });
    }
    void TearDown() override
    {
        SetMessageBoxHookForTesting({});
        CMainFrame::SetStartDialogRunner({});
        CMainFrame::SetOnlineProjectFactory({});
        platform::SetPoster(nullptr);
        CLanguageResources::ResetForTesting();
        platform::NamedSharedMemory::Remove(SharedMemoryName());
        CSpecialDevManager::SetSharedMemoryNameForTesting({});
        kadkit::SetDocumentsFolderForTesting(QString());
        if (!m_hadStateHome)
            qunsetenv("XDG_STATE_HOME");
        else
            qputenv("XDG_STATE_HOME", m_oldStateHome);
    }

    static QString SharedMemoryName()
    {
        return QStringLiteral("NIM_SHARED_MEM_test_%1").arg(QCoreApplication::applicationPid());
    }

    struct Box {
        QString text;
        QMessageBox::Icon icon;
    };

    QTemporaryDir dir;
    platform::QtPoster poster;
    FakeOnlineProject* project = nullptr;
    int projectsMade = 0;
    std::vector<Box> boxes;

private:
    bool m_hadStateHome = false;
    QByteArray m_oldStateHome;
};
