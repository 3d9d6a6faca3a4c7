#pragma once

#include <QByteArray>
#include <QString>

// Reads a whole project file (panel path text) into memory through the
// storage service, so that a parser works on its own copy: a file replaced or
// cut short while it is parsed cannot pull bytes out from under it. False when
// the file cannot be opened or read or is too large to be held; the last error
// is then left as the failing call set it.
bool ReadWholeFile(const QString& panelPath, QByteArray* bytes);
