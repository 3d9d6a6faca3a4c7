#include "kadkit/ui/FileDialogs.h"

#include "kadkit/tests/QtPrint.h"
#include "kadkit/tests/TestApplication.h"

#include <QDir>
#include <QFileDialog>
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

TEST(FileDialogs, FileChooserAddsTheDefaultExtensionAndCancelGivesNothing)
{
    TestApplication();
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
}

TEST(FileDialogs, FolderChooserChangesTheFolderOnlyAfterOk)
{
    TestApplication();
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
}

}  // namespace
