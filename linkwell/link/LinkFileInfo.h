#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace linkwell {

// The record that announces a file on the link (little-endian):
//   u32 size (low 32 bits), u8 attribute byte, u32 creation, modification and
//   access times (seconds since 1970, low 32 bits), u16 L, L bytes of the
//   name (UTF-16LE, no folder, no terminator)
// and, when the record runs longer than L + 27 bytes, an extension: u16 M,
// then M bytes.
struct LinkFileInfo {
    // A sent name holds at most this many characters (the record area is
    // 276 bytes); a received one at most kMaxReceivedName.
    static constexpr int kMaxSentName = 128;
    static constexpr int kMaxReceivedName = 259;
    // Extension and name together.
    static constexpr size_t kMaxExtensionAndName = 1024;

    uint32_t size = 0;
    uint8_t attributes = 0;
    uint32_t created = 0;
    uint32_t modified = 0;
    uint32_t accessed = 0;
    QString name;
    std::vector<uint8_t> extension;

    // The record to send; the name is cut to kMaxSentName characters.
    std::vector<uint8_t> Build() const;
    // Reads a received record; nothing for one that is short, whose name is
    // empty, of odd length or longer than kMaxReceivedName, or whose
    // extension runs past the record or with the name over
    // kMaxExtensionAndName.
    static std::optional<LinkFileInfo> Parse(std::span<const uint8_t> record);
};

}  // namespace linkwell
