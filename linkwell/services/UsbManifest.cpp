/*
 * Decodes a package manifest front to back with one byte reader and splits a build version text
 * into two integers. Parse gives the storage-path block in the middle to a separate parser through
 * a shared cursor, then moves its reader to where that cursor stopped. Fields are filled as they
 * are read, so a false result can leave the manifest partly set.
 */
#include "linkwell/services/UsbManifest.h"

#include "linkwell/services/NimBDUtil.h"
#include "platform/ByteReader.h"

namespace {

constexpr size_t kSkippedHead = 20;
constexpr size_t kRecipeReserved = 8;
constexpr qsizetype kBuildVersionBytes = 99;

QString Name(platform::ByteReader& in)
{
    const uint8_t count = in.ReadU8();
    return in.ReadUtf16(count);
}

QStringList Names(platform::ByteReader& in)
{
    QStringList names;
    const uint8_t count = in.ReadU8();
    // The failure test ends the loop early when the data runs out, whatever the count byte claims.
    for (uint8_t i = 0; i < count && !in.Failed(); ++i)
        names.append(Name(in));
    return names;
}

}  // namespace

bool ExtractFileName(const QString& path, QString& name)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('\\'));
    if (slash < 0)
        return false;
    // A path ending in a backslash gives an empty name and still succeeds.
    name = path.mid(slash + 1);
    return true;
}

bool CUsbManifest::Parse(const QByteArray& bytes, _tagDOWNLOADINFO& info, uint32_t& status, bool& pathsValid)
{
    platform::ByteReader in(bytes.constData(), static_cast<size_t>(bytes.size()));
    modelCode = in.ReadU16();
    in.Skip(kSkippedHead);
    in.ReadU16();
    formatVersion = in.ReadU16();
    flags = in.ReadU8();
    if (in.Failed())
        return false;
    storageEntriesAt = in.Pos();
    size_t cursor = storageEntriesAt;
    // A failure here does not stop the parse, so callers must check pathsValid as well as the
    // result.
    pathsValid = CNimBDUtil().ParseStoragePaths(status, bytes, cursor, info);
    if (cursor > static_cast<size_t>(bytes.size()))
        return false;
    in.Seek(cursor);
    projectFile = Name(in);
    backupFile = Name(in);
    fontFiles = Names(in);
    if (in.Remaining() > 0)
        imagePackage = Name(in);
    driverFiles = Names(in);
    soundFiles = Names(in);
    recipeBinarySize = in.ReadU32();
    in.Skip(kRecipeReserved);
    if (in.Failed())
        return false;
    // Older packages end here.
    if (in.Remaining() > 0)
        printerDrivers = Names(in);
    if (in.Remaining() > 0)
        languageFiles = Names(in);
    return !in.Failed();
}

bool ParseBuildVersion(const QByteArray& text, int& version, int& build)
{
    // Runs of blanks and line breaks become one space, so split yields no empty fields between
    // words.
    const QList<QByteArray> fields = text.left(kBuildVersionBytes).simplified().split(' ');
    if (fields.size() < 3)
        return false;
    const QList<QByteArray> numbers = fields[1].split('.');
    bool majorOk = false;
    bool minorOk = false;
    bool buildOk = false;
    const int major = numbers.value(0).toInt(&majorOk);
    // Anything but exactly two parts leaves minorOk false, so "2" and "2.1.5" are both refused.
    const int minor = numbers.size() == 2 ? numbers[1].toInt(&minorOk) : 0;
    const int number = fields[2].toInt(&buildOk);
    if (!majorOk || !minorOk || !buildOk || major < 0 || minor < 0 || major > 1000000 || minor > 100000)
        return false;
    // "x 2.15 37" gives version 2150 and build 37; the limits above keep this sum within a 32-bit
    // int.
    version = major * 1000 + minor * 10;
    build = number;
    return true;
}
