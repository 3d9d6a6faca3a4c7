#pragma once

#include "platform/LeadingNumber.h"

#include <QString>

#include <cstdint>
#include <optional>

// Reads a decimal integer at the start of text the way the framework's "%d"
// scan does: leading blanks, an optional sign, then digits; what follows the
// digits is ignored. Nothing when no digit comes. Values beyond 64 bits
// saturate, so callers can tell a number too large for an int.
inline std::optional<int64_t> ScanLeadingInt(const QString& text)
{
    return platform::LeadingInt64(text);
}
