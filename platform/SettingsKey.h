#pragma once

#include <QString>
#include <QVariant>

class QSettings;

namespace platform {

// The settings file stands in for the registry, whose section and value names
// ignore case while the file's do not. A file may hold one value in several
// spellings (hand edits, writes of earlier builds, two programs adding a name
// at one moment), each section of it in several too. `key` is
// "<section>/.../<value>", below the group that is open.

// The value of `key` in any spelling the file holds, the exact one first;
// defaultValue when none is stored.
QVariant ReadSetting(QSettings& settings, const QString& key, const QVariant& defaultValue = {});

// Stores `value` under one spelling of `key` and removes the others, so the
// file converges on one entry: the spelling that ReadSetting reads, or for a
// new value the name given in the stored spelling of its sections. Nothing
// else of the file changes.
void WriteSetting(QSettings& settings, const QString& key, const QVariant& value);

}  // namespace platform
