/*
 * Turns the raw bytes of one discovery answer into a DiscoveryAnswer and formats its version and
 * name for display. Parse checks the length and the tag first, then reads the fixed fields in wire
 * order, and goes on to a name only for a basic answer. The two text functions work from values
 * passed in, and nothing here keeps state between calls.
 */
#include "farview/discovery/DiscoveryAnswer.h"

#include "include/DiscoveryTags.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <algorithm>
#include <cstring>

namespace {

bool HasTag(const uint8_t* tag, const discovery::Tag& expected)
{
    return std::memcmp(tag, expected.data(), expected.size()) == 0;
}

}  // namespace

bool DiscoveryAnswer::Parse(const uint8_t* data, size_t size, DiscoveryAnswer& out)
{
    platform::ByteReader reader(data, size);
    if (size < kMinSize) {
        platform::DebugLog(QStringLiteral("discovery: answer of %1 bytes dropped").arg(size));
        return false;
    }
    uint8_t tag[16];
    reader.ReadBytes(tag, sizeof tag);
    DiscoveryAnswer answer;
    if (HasTag(tag, discovery::kBasicReply)) {
        answer.kind = Basic;
    } else if (HasTag(tag, discovery::kCommReply)) {
        answer.kind = Comm;
    } else {
        platform::DebugLog(QStringLiteral("discovery: answer with an unknown tag dropped"));
        return false;
    }
    // The 16-byte tag and three 4-byte fields add up to the 28 bytes of kMinSize, so these reads
    // stay inside an answer that passed the length check.
    answer.value16 = reader.ReadU32();
    answer.version = reader.ReadU32();
    reader.Skip(4);
    if (answer.kind == Basic) {
        // The name is taken from at most 518 bytes; it must end within them
        // (a name longer than half the bytes ran into the zero padding).
        const size_t nameBytes = std::min(reader.Remaining(), kMaxNameBytes);
        const auto bytes = reader.Take(nameBytes);
        QString name;
        for (size_t i = 0; i < bytes.size(); i += 2) {
            // A character is two bytes, low byte first: 0x41 0x00 gives 'A'. An odd last byte is
            // taken as a low byte with a zero high byte.
            const uint16_t low = bytes[i];
            const uint16_t high = i + 1 < bytes.size() ? bytes[i + 1] : 0;
            const char16_t unit = static_cast<char16_t>(low | (high << 8));
            if (unit == 0)
                break;
            name.append(QChar(unit));
        }
        if (static_cast<size_t>(name.size()) * 2 > nameBytes) {
            platform::DebugLog(QStringLiteral("discovery: answer with an unterminated name dropped"));
            return false;
        }
        answer.name = name;
    } else {
        // The field was read for both kinds to keep the reader in step, so a comm answer clears it
        // again.
        answer.version = 0;
    }
    if (!reader.Ok())
        return false;
    // The caller's record is written only here, so a dropped answer leaves it as it was.
    out = answer;
    return true;
}

QString DiscoveryVersionText(uint32_t version)
{
    // 1001 gives 1.001 and 210 gives 2.100; 1000 itself still falls on the side divided by 100.
    const double value = version > 1000 ? version / 1000.0 : version / 100.0;
    return QString::asprintf("%.3f", value);
}

QString DiscoveryStateText(uint32_t version, const QString& name)
{
    return QStringLiteral("<Ver %1>  %2").arg(DiscoveryVersionText(version), name);
}
