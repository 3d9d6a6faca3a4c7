/*
 * Assembles the byte layouts of download packages, image libraries, screen records, storage paths
 * and the project manifest from plain values. Numbers go out lowest byte first, by shifting the
 * value right eight bits per step. The image library joins image records with their pixels, and
 * the manifest reuses the storage-path writer before appending its names. Lengths come from the
 * data unless the caller announces another one.
 */
#include "testsupport/DownloadPackage.h"

namespace testsupport {

QByteArray PackagePart(uint16_t type, uint16_t count, const QByteArray& data, uint32_t announcedLength)
{
    QByteArray part;
    auto put = [&part](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            part.append(static_cast<char>(value >> (8 * i)));
    };
    put(type, 2);
    put(announcedLength, 4);
    put(count, 2);
    return part + data;
}

QByteArray PackagePart(uint16_t type, uint16_t count, const QByteArray& data)
{
    return PackagePart(type, count, data, static_cast<uint32_t>(data.size()));
}

QByteArray PackageImageRecord(const PackageImage& image)
{
    QByteArray record;
    auto put = [&record](uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            record.append(static_cast<char>(value >> (8 * i)));
    };
    put(image.id, 4);
    put(0x5A, 1);
    // Three bits hold the sub-record count, so nine sub-records would be announced as 1 while all
    // nine are still written. Keep to seven at most.
    put((image.subRecords.size() & 7) | (image.extraWord ? 0x20 : 0), 1);
    // A negative announcedSize means the real size; 0 counts as an announced size and is written
    // as such.
    put(image.announcedSize >= 0 ? static_cast<uint64_t>(image.announcedSize) : static_cast<uint64_t>(image.bytes.size()), 4);
    if (image.extraWord)
        put(0xA1B2C3D4, 4);
    for (const std::vector<uint32_t>& sub : image.subRecords) {
        put(0x0102, 2);
        put(sub.size(), 1);
        for (uint32_t v : sub)
            put(v, 4);
    }
    return record;
}

QByteArray LittleEndian(uint64_t value, int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(value >> (8 * i)));
    return bytes;
}

QByteArray PackageScreenRecord(uint16_t screen, const QByteArray& data)
{
    return LittleEndian(screen, 2) + LittleEndian(static_cast<uint64_t>(data.size()), 4) + data;
}

QByteArray PackageImageLibrary(const std::vector<PackageImage>& images)
{
    QByteArray data;
    for (const PackageImage& image : images)
        data += PackageImageRecord(image) + image.bytes;
    return data;
}

QByteArray StoragePathEntries(const std::vector<StoragePathEntry>& entries)
{
    QByteArray bytes;
    for (const StoragePathEntry& entry : entries) {
        bytes.append(static_cast<char>(entry.code));
        // An entry without a name is its code byte alone, with no zero length after it.
        if (!entry.withName)
            continue;
        // The length counts UTF-16 units, not bytes: "ab" becomes 02 61 00 62 00.
        bytes.append(static_cast<char>(entry.name.size()));
        for (const QChar c : entry.name) {
            bytes.append(static_cast<char>(c.unicode() & 0xFF));
            bytes.append(static_cast<char>(c.unicode() >> 8));
        }
    }
    return bytes;
}

namespace {

void Put(QByteArray& bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(value >> (8 * i)));
}

void PutName(QByteArray& bytes, const QString& name)
{
    // One byte holds the length, yet all units are written, so a name must stay within 255 units
    // to be read back.
    Put(bytes, static_cast<uint8_t>(name.size()), 1);
    for (const QChar c : name)
        Put(bytes, c.unicode(), 2);
}

void PutNames(QByteArray& bytes, const QStringList& names)
{
    Put(bytes, static_cast<uint8_t>(names.size()), 1);
    for (const QString& name : names)
        PutName(bytes, name);
}

}  // namespace

QByteArray UsbManifest::Bytes() const
{
    // No field carries a tag, so a reader finds each one by position. The order of the steps below
    // is the format; empty names and lists still write their zero byte to hold their place.
    QByteArray bytes;
    Put(bytes, model, 2);
    bytes.append(QByteArray(20, 'x'));
    Put(bytes, 0, 2);
    Put(bytes, format, 2);
    Put(bytes, flags, 1);
    bytes += StoragePathEntries(paths);
    PutName(bytes, project);
    PutName(bytes, backup);
    PutNames(bytes, fonts);
    PutName(bytes, images);
    PutNames(bytes, drivers);
    PutNames(bytes, sounds);
    Put(bytes, recipeSize, 4);
    bytes.append(QByteArray(8, '\0'));
    if (withLists) {
        PutNames(bytes, printers);
        PutNames(bytes, languages);
    }
    return bytes;
}

}  // namespace testsupport
