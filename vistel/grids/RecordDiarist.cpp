/*
 * Keeps one logging record's date, two texts and raw sample buffer behind numbered field kinds.
 * The item count and item size have to be set before the first kItems store, because that store
 * fixes the buffer length. GetData then cuts single samples out of the buffer: a bit of the mask
 * when the item size is 1, otherwise the bytes named by an added LogItemInfo. Two flags run side
 * by side, m_valid for the record and m_bufferValid for the samples.
 */
#include "vistel/grids/RecordDiarist.h"

#include <algorithm>
#include <cstring>

namespace {

// Bit loggings keep a record's samples as one 64-bit mask.
constexpr uint32_t kBitBufferBytes = 8;

}  // namespace

CRecordDiarist::CRecordDiarist(const CRecordDiarist& other)
    : CRecordObj(other),
      m_items(other.m_items),
      m_itemCount(other.m_itemCount),
      m_itemSize(other.m_itemSize)
{
    // The copy is a prototype's row: its texts are not carried over.
    m_selectedMark = 0;
    m_updated = 0;
    std::memcpy(m_date, other.m_date, sizeof m_date);
    // Without a source buffer the length stays 0, so the copy sizes its own buffer at its first
    // store.
    if (m_itemCount != 0 && m_itemSize != 0 && other.m_buffer) {
        m_bufferLength = other.m_bufferLength;
        m_buffer = std::make_unique<uint8_t[]>(m_bufferLength);
        std::memcpy(m_buffer.get(), other.m_buffer.get(), m_bufferLength);
        m_bufferValid = other.m_valid;
    }
}

CRecordObj* CRecordDiarist::Clone() const
{
    return new CRecordDiarist(*this);
}

void CRecordDiarist::AddItemInfo(uint16_t, const LogItemInfo* info)
{
    // The position in this list is the item number GetData takes; clones share the pointers.
    m_items.push_back(info);
}

bool CRecordDiarist::EnsureBuffer(uint32_t size)
{
    // Three items of 4 bytes fix the length at 12, and a later store of 16 bytes is refused.
    // Changing the count or size afterwards does not resize the buffer.
    if (m_bufferLength == 0)
        m_bufferLength = m_itemSize == 1 ? kBitBufferBytes : m_itemCount * m_itemSize;
    if (!m_buffer && m_bufferLength != 0) {
        m_buffer = std::make_unique<uint8_t[]>(m_bufferLength);
        m_bufferValid = 0;
    }
    return m_buffer && m_bufferLength >= size;
}

void CRecordDiarist::SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid)
{
    // Unlike a null source, which leaves the row untouched here, even kBufferValid needs a source
    // and a size, though it reads no bytes from them.
    if (!source || size == 0)
        return;
    m_valid = valid;
    switch (kind) {
    case kLogNumber: {
        // One-entry rows store {u16 log number, u16 entry}, whole-record rows
        // {u32 log number, u16 entry}: both over the row number and the tag.
        uint8_t bytes[8] = {};
        // Starting from the current values lets a 4-byte source replace the row number and leave
        // the tag alone; a 6-byte one also replaces the tag's first two bytes.
        std::memcpy(bytes, &m_rowNumber, 4);
        std::memcpy(bytes + 4, &m_tag, 4);
        std::memcpy(bytes, source, std::min<uint32_t>(size, sizeof bytes));
        std::memcpy(&m_rowNumber, bytes, 4);
        std::memcpy(&m_tag, bytes + 4, 4);
        break;
    }
    case kFirstText:
    case kSecondText: {
        std::u16string& text = kind == kFirstText ? m_firstText : m_secondText;
        std::u16string value(size / 2, u'\0');
        std::memcpy(value.data(), source, value.size() * 2);
        // Cuts at the first terminator; c_str() supplies one when the source has none.
        value.resize(std::char_traits<char16_t>::length(value.c_str()));
        text = value;
        break;
    }
    case kDate:
        std::memcpy(m_date, source, std::min<uint32_t>(size, sizeof m_date));
        break;
    case kItems:
        // A block larger than the buffer is dropped whole, while a shorter one overwrites just the
        // start.
        if (EnsureBuffer(size)) {
            std::memcpy(m_buffer.get(), source, size);
            m_bufferValid = valid;
        }
        break;
    case kBufferValid:
        m_bufferValid = valid;
        break;
    default:
        break;
    }
}

uint32_t CRecordDiarist::CopyText(const std::u16string& text, void* out, uint32_t size)
{
    // Whole characters only, and always a terminator when one fits.
    if (size < 2)
        return 0;
    // A size of 10 bytes leaves room for four characters and the terminator.
    const size_t chars = std::min<size_t>(text.size(), size / 2 - 1);
    std::memcpy(out, text.data(), chars * 2);
    const char16_t end = u'\0';
    std::memcpy(static_cast<uint8_t*>(out) + chars * 2, &end, 2);
    return uint32_t(chars + 1) * 2;
}

uint32_t CRecordDiarist::GetField(uint32_t kind, void* out, uint32_t size)
{
    if (!out)
        return m_valid;
    switch (kind) {
    case kLogNumber:
        std::memcpy(out, &m_rowNumber, std::min<uint32_t>(size, 4));
        break;
    case kFirstText:
        CopyText(m_firstText, out, size);
        break;
    case kSecondText:
        CopyText(m_secondText, out, size);
        break;
    case kDate:
        std::memcpy(out, m_date, std::min<uint32_t>(size, sizeof m_date));
        break;
    case kBufferValid:
        if (size >= 1)
            *static_cast<uint8_t*>(out) = m_bufferValid;
        break;
    case kItems:
    case kWholeBuffer:
        // All or nothing: a reader with less room than the buffer length gets no bytes.
        if (m_buffer && size >= m_bufferLength)
            std::memcpy(out, m_buffer.get(), m_bufferLength);
        break;
    default:
        break;
    }
    return m_valid;
}

bool CRecordDiarist::GetFieldEx(uint32_t kind, void* out, bool* valid, uint32_t size)
{
    // valid reports on the samples whatever the kind, while the return value reports on the
    // record.
    if (valid)
        *valid = m_bufferValid != 0;
    return (GetField(kind, out, size) & 0xFF) != 0;
}

bool CRecordDiarist::GetData(uint32_t kind, uint32_t item, void* out, bool* valid, uint32_t size)
{
    if (!out || size == 0)
        return false;
    if (kind != kItems) {
        const bool result = (GetField(kind, out, size) & 0xFF) != 0;
        if (valid)
            *valid = result;
        return result;
    }
    if (m_itemSize == 1) {
        // Item 5 is bit 5 of the mask, so a mask of 0x20 yields 1. Items from 64 up leave out and
        // valid as the caller set them.
        if (m_buffer && m_bufferLength >= kBitBufferBytes && item < 64) {
            uint64_t mask = 0;
            std::memcpy(&mask, m_buffer.get(), sizeof mask);
            *static_cast<uint8_t*>(out) = uint8_t(mask >> item & 1);
            if (valid)
                *valid = true;
        }
        return m_valid != 0;
    }
    uint32_t offset = 0;
    uint32_t length = m_bufferLength;
    if (item != kAllItems) {
        if (item >= m_items.size() || !m_items[item])
            return m_valid != 0;
        const LogItemInfo& info = *m_items[item];
        // With an item size of 4, entry 3 starts at byte 12; a length of 0 takes 4 bytes, and a
        // length of 8 runs on into entry 4 if the buffer reaches that far.
        offset = uint32_t(info.entry) * m_itemSize;
        length = info.length != 0 ? info.length : m_itemSize;
    }
    if (m_buffer && offset < m_bufferLength) {
        // Never more than the caller's room.
        std::memcpy(out, m_buffer.get() + offset, std::min({length, m_bufferLength - offset, size}));
        if (valid)
            *valid = m_bufferValid != 0;
    }
    return m_valid != 0;
}

void CRecordDiarist::ResetData()
{
    // The allocation and its length survive, ready for the next store of the same layout.
    if (m_buffer)
        std::memset(m_buffer.get(), 0, m_bufferLength);
    m_bufferValid = 0;
}
