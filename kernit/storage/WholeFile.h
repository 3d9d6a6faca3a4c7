#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Reads a whole project file (panel path text) into memory through the
// storage service, so that a parser works on its own copy: a file replaced or
// cut short while it is parsed cannot pull bytes out from under it. False when
// the file cannot be opened or read or is too large to be held; the last error
// is then left as the failing call set it.
bool ReadWholeFile(const QString& panelPath, QByteArray* bytes);

// What a whole-file read found, for callers that tell its failures apart:
// whether the file opened, and its size as the file reported it before the
// read (-1 when that is not known). A read that succeeds with fewer bytes
// than that size met a file cut short meanwhile; a file too large to hold
// fails with ERROR_NOT_ENOUGH_MEMORY as the last error.
struct WholeFileReport {
    bool opened = false;
    int64_t size = -1;
};
bool ReadWholeFile(const QString& panelPath, QByteArray* bytes, WholeFileReport* report);
