#pragma once

#include "testsupport/SeedDump.h"

#include <QByteArray>

#include <string>

namespace linktest {

// Dumps bytes a channel received as seeds of its fuzz target, whose input is
// a byte of read modes (bit clear: header read, set: data read) and then the
// received bytes: once read by headers only, once by data reads only.
inline void DumpFrameSeeds(const std::string& corpus, const QByteArray& received)
{
    for (const char modes : {'\x00', '\xFF'}) {
        const QByteArray seed = modes + received;
        testsupport::DumpSeed(corpus, reinterpret_cast<const uint8_t*>(seed.constData()),
                              static_cast<size_t>(seed.size()));
    }
}

}  // namespace linktest
