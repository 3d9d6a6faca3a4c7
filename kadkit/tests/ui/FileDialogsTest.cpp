#include "kadkit/ui/FileDialogs.h"

#include "kadkit/tests/QtPrint.h"
#include "kadkit/tests/TestApplication.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Acts on the chooser as soon as it is shown, as a user would.
void WhenShown(std::function<void(QFileDialog&)> act)
{
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        act(*dialog);
    });
}

// The chooser keeps its history in the user's settings. ctest runs the tests
// side by side, so each keeps them in a folder of its own, never in the home
// folder that every test and the user share.
class FileDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();
        ASSERT_TRUE(m_settings.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settings.path());
    }
    bool HistoryKeptHere() const { return QFile::exists(m_settings.filePath("QtProject.conf")); }

private:
    QTemporaryDir m_settings;
};

TEST_F(FileDialogs, FileChooserAddsTheDefaultExtensionAndCancelGivesNothing)
{
    QTemporaryDir tmp;
    QString filters;
    WhenShown([&](QFileDialog& d) {
        EXPECT_EQ(d.directory().absolutePath(), tmp.path());
        filters = d.nameFilters().join("|");
        d.selectFile("capture");
        static_cast<QDialog&>(d).accept();
    });
    EXPECT_EQ(_FileDialog(0, "bmp", "Bitmap Files (*.bmp)|*.bmp|All Files (*.*)|*.*||", "", tmp.path()),
              tmp.path() + "/capture.bmp");
    EXPECT_EQ(filters, "Bitmap Files (*.bmp)|All Files (*.*)");

    WhenShown([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(_FileDialog(1, "", "", "", tmp.path()), QString());
    EXPECT_TRUE(HistoryKeptHere());
}

TEST_F(FileDialogs, FolderChooserChangesTheFolderOnlyAfterOk)
{
    QTemporaryDir tmp;
    QDir(tmp.path()).mkdir("backup");
    QString folder = tmp.path();
    int image = -1;
    WhenShown([&](QFileDialog& d) {
        d.selectFile(tmp.path() + "/backup");
        static_cast<QDialog&>(d).accept();
    });
    EXPECT_EQ(_BrowseForFolder(folder, nullptr, QString(), "Backup folder", 65, &image), 1);
    EXPECT_EQ(folder, tmp.path() + "/backup");
    EXPECT_EQ(image, 0);

    WhenShown([](QFileDialog& d) { d.reject(); });
    EXPECT_EQ(_BrowseForFolder(folder, nullptr, QString(), QString(), 65, nullptr), 0);
    EXPECT_EQ(folder, tmp.path() + "/backup");
    EXPECT_TRUE(HistoryKeptHere());
}

}  // namespace
