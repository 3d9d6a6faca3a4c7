#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace testsupport {

// One part of a download package: u16 type, u32 length of the data, u16
// record count, then the data. A data file is one part written whole.
QByteArray PackagePart(uint16_t type, uint16_t count, const QByteArray& data);
// A part whose length field says something else than the data's size.
QByteArray PackagePart(uint16_t type, uint16_t count, const QByteArray& data, uint32_t announcedLength);

// value as count little-endian bytes.
QByteArray LittleEndian(uint64_t value, int count);
// A screen file's record: u16 screen number, u32 data length, the data.
QByteArray PackageScreenRecord(uint16_t screen, const QByteArray& data);

// One image of an image-library part: its record (ID, a carried byte, flags
// with the sub-record count in bits 0-2 and bit 5 for four more bytes, the
// image size), its sub-records (two bytes, a count, count x 4 bytes) and
// the image bytes.
struct PackageImage {
    uint32_t id = 0;
    QByteArray bytes;
    std::vector<std::vector<uint32_t>> subRecords;
    bool extraWord = false;
    // The size the record announces, when not the bytes' size.
    int64_t announcedSize = -1;
};
// The record and sub-records alone (what the image index keeps), and the
// whole entry with the image bytes (what the package carries).
QByteArray PackageImageRecord(const PackageImage& image);
QByteArray PackageImageLibrary(const std::vector<PackageImage>& images);

// One storage-path entry of a package header: its code and, unless the
// entry goes without one, a folder name (length byte, UTF-16 units).
struct StoragePathEntry {
    uint8_t code = 0;
    QString name;
    bool withName = true;
};
QByteArray StoragePathEntries(const std::vector<StoragePathEntry>& entries);

// The manifest of a project package on a storage device ("project_inf.inf")
// as the authoring tool writes it: the panel model, the data format, flags
// (0x02 clear the NV-RAM regions, 0x04 a runtime is packed, 0x08 install
// it), the storage-path entries and the names of the package's files.
struct UsbManifest {
    uint16_t model = 0x2001;
    uint16_t format = 2100;
    uint8_t flags = 0x02;
    std::vector<StoragePathEntry> paths;
    QString project;
    QString backup;
    QStringList fonts;
    QString images;
    QStringList drivers;
    QStringList sounds;
    uint32_t recipeSize = 0;
    // Older manifests end after the recipe-binary size.
    bool withLists = true;
    QStringList printers;
    QStringList languages;

    QByteArray Bytes() const;
};

}  // namespace testsupport
