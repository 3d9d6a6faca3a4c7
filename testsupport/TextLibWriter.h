#pragma once

#include "kernit/resources/TextLibLayout.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace testsupport {

// The content of a text.dat fixture, written in the order given (duplicates
// included, so readers can be tried on them).
struct TextLib {
    struct Font {
        uint8_t language = 0;
        uint8_t charSet = 0;
        QString face;
    };
    struct Style {
        uint8_t group = 0;
        uint16_t id = 0;
        uint32_t color = 0;
        uint8_t flags = 0;  // text_lib::kItalic, kUnderline, kStrikeOut, kBold
    };
    struct Text {
        uint8_t language = 0;
        uint8_t group = 0;
        uint16_t id = 0;
        QString text;
    };
    std::vector<Font> fonts;
    std::vector<Style> styles;
    std::vector<Text> texts;
};

// The bytes of text.dat: an 8-byte head, then the fonts, styles and texts,
// each list after its 16-bit count.
QByteArray WriteTextLibFile(const TextLib& lib);

}  // namespace testsupport
