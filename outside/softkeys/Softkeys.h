#pragma once

// The virtual keyboard's entry points, looked up by name by the main frame:
// Ordinal1 with the frame's window when the frame is created, then Ordinal2;
// Ordinal3 when the frame is destroyed. No result is used.

#include <cstdint>

extern "C" {
using PFN_SoftkeysInit = int (*)(uint64_t window);
using PFN_SoftkeysStart = int (*)();
using PFN_SoftkeysEnd = int (*)();

int Ordinal1(uint64_t window);
int Ordinal2();
int Ordinal3();
}
