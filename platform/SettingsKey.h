#pragma once

#include <QString>

class QSettings;

namespace platform {

// The settings file stands in for the registry, whose section and value names
// ignore case while the file's do not. The key under which `settings` holds
// `key` ("<section>/.../<value>"): each section, then the value name, is
// matched against what is stored, the exact spelling first, then one that
// differs only in case. A name not stored yet keeps the spelling given, so a
// new value lands in the stored spelling of its sections. Resolved below the
// group that is open, which is left as it was.
QString StoredSettingsKey(QSettings& settings, const QString& key);

}  // namespace platform
