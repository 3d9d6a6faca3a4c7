#pragma once

#include <cstdint>

// The few Windows drawing types that project files and the model keep:
// colours as 0x00BBGGRR values and the font description the screens draw
// with. Plain values, in the global namespace as the programs know them.

using COLORREF = uint32_t;

inline constexpr int LF_FACESIZE = 32;
inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;
inline constexpr uint8_t ANTIALIASED_QUALITY = 4;
inline constexpr uint8_t FF_SWISS = 0x20;

struct LOGFONTW {
    int32_t lfHeight = 0;
    int32_t lfWidth = 0;
    int32_t lfEscapement = 0;
    int32_t lfOrientation = 0;
    int32_t lfWeight = 0;
    uint8_t lfItalic = 0;
    uint8_t lfUnderline = 0;
    uint8_t lfStrikeOut = 0;
    uint8_t lfCharSet = 0;
    uint8_t lfOutPrecision = 0;
    uint8_t lfClipPrecision = 0;
    uint8_t lfQuality = 0;
    uint8_t lfPitchAndFamily = 0;
    char16_t lfFaceName[LF_FACESIZE] = {};
};
