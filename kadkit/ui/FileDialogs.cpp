/*
 * Runs the file and folder choosers as modal Qt dialogs and returns absolute paths. Both use Qt's
 * own dialog instead of the system's, and both block until the user answers. The bar-separated
 * filter of the callers is rewritten by QtFilter before the file dialog gets it.
 */
#include "kadkit/ui/FileDialogs.h"

#include "kadkit/FileHelpers.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

// "Bitmap (*.bmp)|*.bmp|All|*.*||" -> "Bitmap (*.bmp);;All (*.*)".
QString QtFilter(const QString& filter)
{
    // Parts pair up as text and patterns. "Images|*.png;*.jpg||" splits into four: the first pair
    // gives "Images (*.png *.jpg)", and the two empty parts from the closing bars form a pair that
    // is skipped. An unpaired last part is dropped.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString text = parts[i].trimmed();
        const QString patterns = parts[i + 1].trimmed().replace(QLatin1Char(';'), QLatin1Char(' '));
        if (text.isEmpty() || patterns.isEmpty())
            continue;
        // Qt takes the patterns from the parentheses, so a bracketed ending in the text is
        // replaced by the real patterns: "Pictures (all)|*.png" becomes "Pictures (*.png)".
        filters.append(text.endsWith(QLatin1Char(')')) && text.contains(QLatin1Char('('))
                           ? text.left(text.lastIndexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") +
                                 patterns + QLatin1Char(')')
                           : text + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace

QString _FileDialog(int open, const QString& defaultExt, const QString& filter, const QString& initialName,
                    const QString& initialFolder)
{
    QFileDialog dialog(nullptr);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // Opening demands a file that exists, while saving must allow a new name.
    dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // Without a folder of the caller's, the user's documents (the program's
    // own folder only where there are none).
    QString folder = initialFolder;
    if (folder.isEmpty())
        folder = QFileInfo(_GetMyDocumentPath()).isDir() ? _GetMyDocumentPath() : _GetWorkingDirectory();
    dialog.setDirectory(folder);
    if (!defaultExt.isEmpty())
        dialog.setDefaultSuffix(defaultExt);
    const QString qtFilter = QtFilter(filter);
    if (!qtFilter.isEmpty())
        dialog.setNameFilter(qtFilter);
    // Comes after the folder is set, so that a bare name is taken relative to it.
    if (!initialName.isEmpty())
        dialog.selectFile(initialName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
}

int _BrowseForFolder(QString& folder, QWidget* owner, const QString&, const QString& title, unsigned, int* image)
{
    QFileDialog dialog(owner, title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    // Qt honours this option only in Directory mode, so it belongs with the line above.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    const QString chosen = dialog.selectedFiles().front();
    // A result that is not an existing folder is treated like a cancel: folder and image stay
    // untouched.
    if (!QFileInfo(chosen).isDir())
        return 0;
    folder = QFileInfo(chosen).absoluteFilePath();
    if (image)
        *image = 0;
    return 1;
}
