#include "platform/SettingsKey.h"

#include <QSettings>
#include <QStringList>

namespace platform {

namespace {

QString StoredName(const QStringList& stored, const QString& wanted)
{
    if (stored.contains(wanted))
        return wanted;
    for (const QString& name : stored) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    }
    return wanted;
}

}  // namespace

QString StoredSettingsKey(QSettings& settings, const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return key;
    QStringList resolved;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        resolved.append(StoredName(settings.childGroups(), parts[i]));
        settings.beginGroup(resolved.last());
    }
    resolved.append(StoredName(settings.childKeys(), parts.last()));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        settings.endGroup();
    return resolved.join(QLatin1Char('/'));
}

}  // namespace platform
