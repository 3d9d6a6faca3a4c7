#include "platform/SettingsKey.h"

#include <QSettings>
#include <QStringList>

namespace platform {

namespace {

// As the settings themselves take a key: no empty sections.
QString Normalized(const QString& key)
{
    return key.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

// Every spelling of `key` that the file holds, the exact one first. Reads
// every key of the file: taken only when the exact spelling is not stored.
QStringList StoredSpellings(QSettings& settings, const QString& key)
{
    QStringList spellings;
    for (const QString& stored : settings.allKeys()) {
        if (stored.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        if (stored == key)
            spellings.prepend(stored);
        else
            spellings.append(stored);
    }
    return spellings;
}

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

// Where a value not stored in any spelling goes: each section in a spelling
// the file holds (the exact one first), the value name as given.
QString NewKey(QSettings& settings, const QString& key)
{
    const QStringList parts = key.split(QLatin1Char('/'));
    QStringList resolved;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        resolved.append(StoredName(settings.childGroups(), parts[i]));
        settings.beginGroup(resolved.last());
    }
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        settings.endGroup();
    resolved.append(parts.last());
    return resolved.join(QLatin1Char('/'));
}

}  // namespace

QVariant ReadSetting(QSettings& settings, const QString& key, const QVariant& defaultValue)
{
    const QString wanted = Normalized(key);
    // Most reads find the name as the program spells it: one look-up.
    if (settings.contains(wanted))
        return settings.value(wanted, defaultValue);
    const QStringList spellings = StoredSpellings(settings, wanted);
    return spellings.isEmpty() ? defaultValue : settings.value(spellings.first(), defaultValue);
}

void WriteSetting(QSettings& settings, const QString& key, const QVariant& value)
{
    const QString wanted = Normalized(key);
    QStringList spellings = StoredSpellings(settings, wanted);
    const QString target = spellings.isEmpty() ? NewKey(settings, wanted) : spellings.takeFirst();
    for (const QString& other : std::as_const(spellings)) {
        // Removing a key removes the values below it as a section too: those
        // are other settings, and stay.
        const QString below = other + QLatin1Char('/');
        QList<std::pair<QString, QVariant>> kept;
        for (const QString& stored : settings.allKeys()) {
            if (stored.startsWith(below))
                kept.append({stored, settings.value(stored)});
        }
        settings.remove(other);
        for (const auto& [name, keptValue] : kept)
            settings.setValue(name, keptValue);
    }
    settings.setValue(target, value);
}

}  // namespace platform
