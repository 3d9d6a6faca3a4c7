/*
 * Finds the installed guide and shows it in a single reusable window. Path tries the folder of the
 * language in use and then the default one; Show either reports that neither has the file or
 * builds the window when there is none and loads the guide into it.
 */
#include "farview/shell/UserGuide.h"

#include "farview/shell/LanguageResources.h"
#include "farview/shell/MessageBoxes.h"
#include "platform/DebugLog.h"
#include "platform/Folders.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QString GuideIn(const QString& folder)
{
    return platform::ProgramDir() + QLatin1Char('/') + folder + QLatin1Char('/') +
           QLatin1String(CUserGuide::kFileName);
}

}  // namespace

QString CUserGuide::Path()
{
    for (const QString& folder :
         {CLanguageResources::LanguageFolderInUse(), QString::fromLatin1(CLanguageResources::kDefaultFolder)}) {
        const QString path = GuideIn(folder);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

bool CUserGuide::Show(QWidget* parent)
{
    const QString path = Path();
    if (path.isEmpty()) {
        // Path returned nothing, so the message names the first place it tried.
        const QString expected = GuideIn(CLanguageResources::LanguageFolderInUse());
        platform::DebugLog(QStringLiteral("user guide: %1 is missing").arg(expected));
        FarviewMessageBox(parent, QStringLiteral("The user guide %1 is missing: the installation is not whole.")
                                      .arg(expected),
                          QMessageBox::Warning);
        return false;
    }
    // One guide window for the program; it reads the guide anew each time,
    // and links leaving the guide open in the desktop's browser.
    static QPointer<QDialog> t_window;
    // Null at the first call and again after a close: WA_DeleteOnClose destroys the dialog and
    // QPointer then clears itself, where a plain pointer would dangle.
    if (!t_window) {
        // Owned by the main window, so it goes with it.
        t_window = new QDialog(parent ? parent->window() : nullptr, Qt::Window);
        t_window->setObjectName(QLatin1String(kWindowName));
        t_window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(t_window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* browser = new QTextBrowser(t_window);
        browser->setOpenExternalLinks(true);
        layout->addWidget(browser);
        t_window->resize(760, 640);
    }
    // Looked up as a child because the window may come from an earlier call.
    auto* browser = t_window->findChild<QTextBrowser*>();
    browser->setSource(QUrl::fromLocalFile(path));
    // Read after setSource, since the title comes from the loaded document.
    t_window->setWindowTitle(browser->documentTitle().isEmpty() ? QStringLiteral("Farview Help")
                                                                : browser->documentTitle());
    t_window->show();
    t_window->raise();
    t_window->activateWindow();
    return true;
}
