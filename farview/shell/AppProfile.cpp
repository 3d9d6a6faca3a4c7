#include "farview/shell/AppProfile.h"

#include "kadkit/FileHelpers.h"
#include "platform/SettingsKey.h"

#include <QSettings>

namespace {
QSettings OpenSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QLatin1String(CAppProfile::kOrganization),
                     QLatin1String(CAppProfile::kApplication));
}

// The names of a setting as the file holds them: the peer's registry writes
// and hand edits may spell a section or a value in another case.
QVariant ReadValue(const char* section, const char* entry)
{
    QSettings settings = OpenSettings();
    return platform::ReadSetting(settings, CAppProfile::Key(section, entry));
}

bool WriteValue(const char* section, const char* entry, const QVariant& value)
{
    QSettings settings = OpenSettings();
    platform::WriteSetting(settings, CAppProfile::Key(section, entry), value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}
}  // namespace

int CAppProfile::GetInt(const char* section, const char* entry, int defaultValue)
{
    const QVariant v = ReadValue(section, entry);
    bool ok = false;
    const int value = v.toInt(&ok);
    return ok ? value : defaultValue;
}

QString CAppProfile::GetString(const char* section, const char* entry, const QString& defaultValue)
{
    const QVariant v = ReadValue(section, entry);
    return v.isValid() ? v.toString() : defaultValue;
}

QString CAppProfile::GetString(const ProfileString& v)
{
    // A folder without a default of its own starts in the user's documents,
    // not in the folder the program was built or installed in.
    const QString def = v.defaultValue ? QString::fromUtf8(v.defaultValue) : _GetMyDocumentPath() + QLatin1Char('/');
    return GetString(v.section, v.entry, def);
}

bool CAppProfile::WriteInt(const char* section, const char* entry, int value)
{
    return WriteValue(section, entry, value);
}

bool CAppProfile::WriteString(const char* section, const char* entry, const QString& value)
{
    return WriteValue(section, entry, value);
}

QString CAppProfile::Key(const char* section, const char* entry)
{
    return QLatin1String(section) + QLatin1Char('/') + QLatin1String(entry);
}

QString CAppProfile::FileName()
{
    return OpenSettings().fileName();
}
