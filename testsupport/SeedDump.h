#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

// With FARVIEW_SEED_DIR set, writes the bytes to <dir>/<corpus>/seed-<hash>,
// where the fuzz runner picks them up as seeds. Does nothing otherwise.
void DumpSeed(const std::string& corpus, const uint8_t* data, size_t size);

}  // namespace testsupport
