/*
 * Turns raw directory and recipe data into the display forms of an explorer row at the moment it
 * is stored: sizes and attributes become text, and FILETIMEs become 6-byte local dates. GetField
 * then just copies the finished forms out. The order of stores matters for names: kName comes
 * first, since it also resets the full name, then kFullName and kAttributes, which refine what
 * kName left. A null source empties or zeroes most fields instead of being ignored.
 */
#include "vistel/grids/RecordFileObj.h"

#include "kernit/storage/Win32File.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cstring>

namespace {

// Text from a UTF-16 field of at most size bytes, up to its terminator, and
// at most maxChars characters.
QString TextOf(const void* source, uint32_t size, int maxChars)
{
    if (!source)
        return QString();
    const auto* chars = static_cast<const char16_t*>(source);
    // maxChars counts a terminator, so a limit of 100 keeps at most 99 characters.
    const qsizetype limit = std::min<qsizetype>(size / 2, maxChars - 1);
    qsizetype length = 0;
    while (length < limit && chars[length] != 0)
        ++length;
    return QString::fromUtf16(chars, length);
}

uint32_t CopyText(const QString& text, void* out, uint32_t size)
{
    // No terminator is written; the reader's buffer has to be zeroed beforehand.
    if (out)
        std::memcpy(out, text.utf16(), std::min<size_t>(size, size_t(text.size()) * 2));
    return 0;
}

template <class T>
T ValueOf(const void* source, uint32_t size)
{
    // Zeroed first, so a source shorter than T leaves the remaining bytes 0 and a null source
    // gives 0.
    T value{};
    if (source)
        std::memcpy(&value, source, std::min<size_t>(size, sizeof value));
    return value;
}

}  // namespace

QString CRecordFileObj::SizeText(uint64_t size)
{
    // The unit is chosen from the exact size before rounding: 1536 gives "1.50KB", and 1048575,
    // one byte short of a megabyte, gives "1024.00KB".
    const double bytes = double(size);
    if (size < 1024)
        return QString::number(size);
    if (size < (1ull << 20))
        return QString::asprintf("%.2fKB", bytes / 1024.0);
    if (size < (1ull << 30))
        return QString::asprintf("%.2fMB", bytes / 1048576.0);
    return QString::asprintf("%.2fGB", bytes / 1073741824.0);
}

void CRecordFileObj::FileTimeToGridDate(uint64_t fileTime, uint8_t out[kDateBytes])
{
    // Cleared before the checks, so each early return leaves the "no date" value.
    std::memset(out, 0, kDateBytes);
    // 100 ns units since 1601-01-01 UTC.
    constexpr int64_t kUnixEpochMs = 11644473600000LL;
    if (fileTime == 0)
        return;
    // Dividing by 10000 turns 100 ns units into milliseconds. A fileTime of 116444736000000000
    // gives 0, the start of 1970, which the year check below turns into no date.
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(int64_t(fileTime / 10000) - kUnixEpochMs, Qt::UTC).toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    // The year is stored in one byte as an offset from 2000, so 2255 is the last that fits. The
    // check follows the conversion to local time because that can move a date across a year
    // boundary.
    if (!date.isValid() || date.year() < 2000 || date.year() > 2255)
        return;
    out[0] = uint8_t(date.year() - 2000);
    out[1] = uint8_t(date.month());
    out[2] = uint8_t(date.day());
    out[3] = uint8_t(time.hour());
    out[4] = uint8_t(time.minute());
    out[5] = uint8_t(time.second());
}

void CRecordFileObj::ResetData()
{
    std::memset(m_created, 0, sizeof m_created);
    std::memset(m_written, 0, sizeof m_written);
    std::memset(m_accessed, 0, sizeof m_accessed);
    m_recipeId = 0;
    m_mode = 0;
    for (QString* text : {&m_indexText, &m_attributeText, &m_sizeText, &m_name, &m_fullName, &m_title, &m_folder})
        text->clear();
}

uint32_t CRecordFileObj::GetField(uint32_t kind, void* out, uint32_t size)
{
    auto copyDate = [&](const uint8_t* date) {
        if (out)
            std::memcpy(out, date, std::min<uint32_t>(size, kDateBytes));
    };
    switch (kind) {
    case kName: CopyText(m_name, out, size); break;
    case kSizeText: CopyText(m_sizeText, out, size); break;
    case kAttributes: CopyText(m_attributeText, out, size); break;
    case kTitle: CopyText(m_title, out, size); break;
    case kIndexText: CopyText(m_indexText, out, size); break;
    case kFolder: CopyText(m_folder, out, size); break;
    case kFullName: CopyText(m_fullName, out, size); break;
    case kWritten: copyDate(m_written); break;
    case kCreated: copyDate(m_created); break;
    case kAccessed: copyDate(m_accessed); break;
    case kRecipeId:
        if (out)
            std::memcpy(out, &m_recipeId, std::min<size_t>(size, sizeof m_recipeId));
        break;
    case kMode:
        if (out && size > 0)
            *static_cast<uint8_t*>(out) = m_mode;
        break;
    default: break;
    }
    return m_valid;
}

void CRecordFileObj::SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid)
{
    m_valid = valid;
    m_updated = 1;
    switch (kind) {
    case kName:
        // The full name starts equal to the display name; a longer one needs a kFullName store
        // after this one.
        m_name = TextOf(source, size, kNameChars);
        m_fullName = m_name;
        break;
    case kFullName: m_fullName = TextOf(source, size, kFolderChars); break;
    case kSizeText: m_sizeText = SizeText(ValueOf<uint64_t>(source, size)); break;
    case kAttributes: {
        // The flags tested here all lie in the low byte, so reading one byte of the attribute word
        // is enough.
        const uint8_t attributes = ValueOf<uint8_t>(source, size);
        // FILE_ATTRIBUTE_NORMAL alone: nothing to show or mark.
        if (attributes & win32::FILE_ATTRIBUTE_NORMAL)
            break;
        // The mark goes in front of the name already stored, so attributes follow kName, once per
        // name. The full name stays unmarked for use on disk. Attributes 0x13 (directory, hidden,
        // read-only) give the mark and the text "HR".
        if (attributes & win32::FILE_ATTRIBUTE_DIRECTORY)
            m_name = QLatin1String(kDirMark) + m_name;
        m_attributeText.clear();
        if (attributes & win32::FILE_ATTRIBUTE_HIDDEN)
            m_attributeText += QLatin1Char('H');
        if (attributes & win32::FILE_ATTRIBUTE_READONLY)
            m_attributeText += QLatin1Char('R');
        if (attributes & win32::FILE_ATTRIBUTE_SYSTEM)
            m_attributeText += QLatin1Char('S');
        break;
    }
    case kWritten: FileTimeToGridDate(ValueOf<uint64_t>(source, size), m_written); break;
    case kCreated: FileTimeToGridDate(ValueOf<uint64_t>(source, size), m_created); break;
    case kAccessed: FileTimeToGridDate(ValueOf<uint64_t>(source, size), m_accessed); break;
    case kTitle: m_title = TextOf(source, size, kTitleChars); break;
    // Read as signed, so an index of -1 shows as "-1".
    case kIndexText: m_indexText = QString::number(ValueOf<int32_t>(source, size)); break;
    case kTagField: m_tag = ValueOf<uint32_t>(source, size); break;
    case kRecipeId: m_recipeId = ValueOf<uint32_t>(source, size); break;
    case kMode: m_mode = ValueOf<uint8_t>(source, size); break;
    case kFolder: m_folder = TextOf(source, size, kFolderChars); break;
    default: break;
    }
}
