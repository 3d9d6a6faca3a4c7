/*
 * Parses one binary device row into the object's fields. Load reads the fixed numbers first, then
 * three length-prefixed texts through ReadText, and wipes everything with Clear if the bytes ran
 * out.
 */
#include "devrun/collector/DevSettingInfo.h"

#include "platform/ByteReader.h"

namespace {

// A counted text of the row: `length` UTF-16 units or 8-bit characters.
void ReadText(platform::ByteReader& in, uint8_t length, bool wide, QString& text, QByteArray& bytes)
{
    if (wide) {
        text = in.ReadUtf16(length);
    } else {
        const auto view = in.Take(length);
        bytes = QByteArray(reinterpret_cast<const char*>(view.data()), static_cast<qsizetype>(view.size()));
    }
}

}  // namespace

void CDevSettingInfo::Clear()
{
    m_nDevIndex = -1;
    m_nStart = m_nEnd = 0;
    m_nDevDataType = m_nRWMode = 0;
    m_nNameLength = m_nWordFmtLength = m_nBitFmtLength = 0;
    m_strName.clear();
    m_strWordFormat.clear();
    m_strBitFormat.clear();
    m_charName.clear();
    m_charWordFormat.clear();
    m_charBitFormat.clear();
}

unsigned int CDevSettingInfo::Load(unsigned long version, const unsigned char* row, size_t available,
                                   int oneByteIndex)
{
    platform::ByteReader in(row, available);
    const bool wide = oneByteIndex == 1;
    m_nDevIndex = wide ? in.ReadU8() : in.ReadI32();
    // A short row takes 5 bytes with a 1-byte index and 8 bytes with a 4-byte one.
    if (version <= kShortRowVersion) {
        m_nStart = in.ReadU16();
        m_nEnd = in.ReadU16();
    } else {
        m_nStart = in.ReadU32();
        m_nEnd = in.ReadU32();
        m_nDevDataType = in.ReadU16();
        m_nRWMode = in.ReadU16();
        m_nNameLength = in.ReadU8();
        ReadText(in, m_nNameLength, wide, m_strName, m_charName);
        m_nWordFmtLength = in.ReadU8();
        ReadText(in, m_nWordFmtLength, wide, m_strWordFormat, m_charWordFormat);
        m_nBitFmtLength = in.ReadU8();
        ReadText(in, m_nBitFmtLength, wide, m_strBitFormat, m_charBitFormat);
    }
    // The reads are checked only here, so some fields may already be filled from a truncated row;
    // Clear removes them.
    if (!in.Ok()) {
        Clear();
        return 0;
    }
    // A long row with a 4-byte index and 8-bit texts of 2, 3 and 4 characters gives 12 + 4 + 3 + 9
    // = 28.
    return static_cast<unsigned int>(in.Pos());
}
