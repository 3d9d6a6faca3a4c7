#pragma once

#include <cstdint>

namespace kernit {

// How many changes (a file written, added or removed, a folder made or
// removed) the storage service has made to the storages since the program
// started. A holder of the files compares two readings to learn whether
// anything was written in between.
uint64_t StorageChangeCount();

}  // namespace kernit
