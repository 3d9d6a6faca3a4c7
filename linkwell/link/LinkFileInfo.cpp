/*
 * Converts a file announcement between LinkFileInfo and its little-endian bytes. Build and Parse
 * handle the fixed fields and the name in the same order, so a change to one needs the same change
 * in the other. Only Parse handles an extension; Build sends none.
 */
#include "linkwell/link/LinkFileInfo.h"

#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"

namespace linkwell {

namespace {

// 4 + 1 + 3 x 4 + 2: the fields up to and including the name length.
constexpr size_t kFixedBytes = 19;
// The receiver looks for an extension only behind a record this much longer
// than its name.
constexpr size_t kExtensionThreshold = 27;

}  // namespace

std::vector<uint8_t> LinkFileInfo::Build() const
{
    const QString sent = name.left(kMaxSentName);
    platform::ByteWriter out;
    out.WriteU32(size);
    out.WriteU8(attributes);
    out.WriteU32(created);
    out.WriteU32(modified);
    out.WriteU32(accessed);
    // The length counts bytes, not characters: 128 characters give 256, and a record of 275 bytes.
    out.WriteU16(static_cast<uint16_t>(sent.size() * 2));
    // Unit by unit: the name goes as it is, whatever its units.
    for (const QChar unit : sent)
        out.WriteU16(unit.unicode());
    const std::span<const uint8_t> bytes = out.Bytes();
    return {bytes.begin(), bytes.end()};
}

std::optional<LinkFileInfo> LinkFileInfo::Parse(std::span<const uint8_t> record)
{
    if (record.size() < kFixedBytes)
        return std::nullopt;
    platform::ByteReader in(record.data(), record.size());
    LinkFileInfo info;
    info.size = in.ReadU32();
    info.attributes = in.ReadU8();
    info.created = in.ReadU32();
    info.modified = in.ReadU32();
    info.accessed = in.ReadU32();
    const size_t nameBytes = in.ReadU16();
    // The name must fit the record before subspan is called, which does not check its range.
    if (nameBytes == 0 || nameBytes % 2 != 0 || nameBytes / 2 > kMaxReceivedName ||
        kFixedBytes + nameBytes > record.size())
        return std::nullopt;
    const std::span<const uint8_t> name = record.subspan(kFixedBytes, nameBytes);
    std::u16string units(nameBytes / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(name[2 * i] | (name[2 * i + 1] << 8));
    // Unit by unit: a leading byte-order mark is part of the name.
    info.name = QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
    // With a 10-byte name the extension is read from 38 bytes on. Its length word is at 29 and 30,
    // so the threshold also keeps both reads inside the record.
    if (record.size() > nameBytes + kExtensionThreshold) {
        const size_t at = kFixedBytes + nameBytes;
        const size_t extensionBytes = static_cast<size_t>(record[at] | (record[at + 1] << 8));
        if (at + 2 + extensionBytes > record.size() || extensionBytes + nameBytes > kMaxExtensionAndName)
            return std::nullopt;
        const std::span<const uint8_t> extension = record.subspan(at + 2, extensionBytes);
        info.extension.assign(extension.begin(), extension.end());
    }
    return info;
}

}  // namespace linkwell
