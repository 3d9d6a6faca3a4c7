/*
 * Turns a TextLib into the bytes of a text library file. The three lists follow one another
 * without offsets, so a reader has to walk the fonts and styles to reach the texts. An empty
 * library is 14 bytes: the head and three zero counts.
 */
#include "testsupport/TextLibWriter.h"

#include "kernit/resources/TextLibLayout.h"
#include "platform/ByteWriter.h"

namespace testsupport {

QByteArray WriteTextLibFile(const TextLib& lib)
{
    platform::ByteWriter out;
    out.WriteZeros(text_lib::kHeadBytes);
    out.WriteU16(uint16_t(lib.fonts.size()));
    for (const TextLib::Font& f : lib.fonts) {
        out.WriteU8(f.language);
        out.WriteU8(f.charSet);
        out.WriteU8(uint8_t(f.face.size()));
        out.WriteUtf16(f.face);
    }
    out.WriteU16(uint16_t(lib.styles.size()));
    for (const TextLib::Style& s : lib.styles) {
        out.WriteU8(s.group);
        out.WriteU16(s.id);
        out.WriteU32(s.color);
        out.WriteU8(s.flags);
    }
    out.WriteU16(uint16_t(lib.texts.size()));
    for (const TextLib::Text& t : lib.texts) {
        out.WriteU8(t.language);
        out.WriteU8(t.group);
        out.WriteU16(t.id);
        // Text lengths take two bytes where font names have one, and both count UTF-16 units, not
        // bytes.
        out.WriteU16(uint16_t(t.text.size()));
        out.WriteUtf16(t.text);
    }
    return out.Take();
}

}  // namespace testsupport
