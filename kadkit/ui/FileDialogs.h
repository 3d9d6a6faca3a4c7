#pragma once

// The file and folder choosers of the program's dialogs.

#include <QString>

class QWidget;

// The file chooser: an open dialog when open is non-zero, else a save dialog
// (which asks before replacing a file). defaultExt (without dot) is added to
// a typed name that has none. filter is in the "Text|*.ext|Text|*.a;*.b||"
// form. The dialog starts in initialFolder, or in the program's folder when
// that is empty. Returns the chosen full path, or "" after cancel.
QString _FileDialog(int open, const QString& defaultExt, const QString& filter, const QString& initialName,
                    const QString& initialFolder);

// The folder chooser, starting at folder. After OK the chosen folder is
// stored in folder, image (when not null) receives 0 and the result is 1;
// after cancel the result is 0 and folder stays. flags are accepted for the
// callers' sake and carry no meaning here.
int _BrowseForFolder(QString& folder, QWidget* owner, const QString& unused, const QString& title, unsigned flags,
                     int* image);
