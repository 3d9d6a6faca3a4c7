#pragma once

// The results a modal dialog ends with, by the numbers callers compare with.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
