/*
 * Turns a dump of logged records into a tab-separated UTF-16 document. The setters come first:
 * SetLogInfo fixes the record size, against which AddTranformOpt checks each column, and
 * SetRegionInfo says where the records lie. Building then checks the region, walks the records
 * from the oldest on, wrapping at the end, and has _ConvertDataToString write each as a row. A
 * whole document gets a short heading, while a cumulative one has a fixed-length header whose time
 * and end offset tell the next backup where to go on.
 */
#include "kernit/backup/DocBuilderLogBK.h"

#include "include/PathType.h"
#include "kernit/backup/LoggingRecordLayout.h"
#include "kernit/resources/NumericProperty.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/StoredHandle.h"
#include "kernit/resources/TextManager.h"
#include "kernit/files/TokenString.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <optional>

using namespace win32;

namespace {

namespace lr = logging_record;

constexpr qsizetype kMaxHeading = 100;
// Serves both as the byte size of the buffer a device is read into and as the most characters
// taken from a fixed meta text.
constexpr uint16_t kMetaBytes = 260;

CStorageManager& Storage() { return *CStorageManager::Instance(); }

// True only if every byte was written; a short write is a failure.
bool WriteText(HANDLE file, const QString& text)
{
    platform::ByteWriter bytes;
    bytes.WriteUtf16(text);
    DWORD written = 0;
    return Storage().NimWriteFile(file, bytes.Data().constData(), DWORD(bytes.Size()), &written, nullptr) &&
           written == bytes.Size();
}

template <typename T, int n>
std::unique_ptr<CAbstractNumProp> Make(uint8_t digits, bool zeroFill, uint8_t places, uint32_t size, uint32_t options)
{
    return std::make_unique<CNumericProperty<T, n>>(digits, zeroFill, places, T(0), T(0), size, options);
}

// The formatter of a column, or the result code when none is made.
std::unique_ptr<CAbstractNumProp> MakeFormatter(uint8_t code, uint16_t size, uint8_t digits, bool zeroFill,
                                                uint8_t places, uint32_t options, unsigned long& result)
{
    // Zero together with a null formatter means that the column is simply left out; AddTranformOpt
    // then reports success. A non-zero result is an error.
    result = 0;
    const uint32_t s16 = code == 16 ? size : 0;
    const uint32_t o16 = code == 16 ? options : 0;
    // Sizes other than 2, 4 and 8 work only with codes 16 and 17, which both become a format 16
    // over bytes with the full size and options. Code 17 is known in this branch alone.
    if (size != 2 && size != 4 && size != 8) {
        if (code == 16 || code == 17)
            return Make<uint8_t, 16>(digits, zeroFill, places, size, options);
        return nullptr;
    }
// S and U are the signed and unsigned types of the column's width, and F is the statement run for
// code 7, the only case that differs in kind between widths. Code 1 is the one that uses the
// signed type.
#define FARVIEW_BY_CODE(S, U, F)                                                        \
    switch (code) {                                                                     \
    case 1: return Make<S, 0>(digits, zeroFill, places, 0, 0);                          \
    case 2: return Make<U, 1>(digits, zeroFill, places, 0, 0);                          \
    case 3: return Make<U, 2>(digits, zeroFill, places, 0, 0);                          \
    case 4: return Make<U, 3>(digits, zeroFill, places, 0, 0);                          \
    case 5: return Make<U, 4>(digits, zeroFill, places, 0, 0);                          \
    case 6: return Make<U, 5>(digits, zeroFill, places, 0, 0);                          \
    case 7: F;                                                                          \
    case 16: return Make<U, 16>(digits, zeroFill, places, s16, o16);                    \
    default: result = CDocBuilderLogBK::kUnknownFormat; return nullptr;                 \
    }
    if (size == 2) {
        FARVIEW_BY_CODE(int16_t, uint16_t, result = CDocBuilderLogBK::kNoFloat16; return nullptr)
    } else if (size == 4) {
        // The parentheses around the call protect the comma in the template arguments, which would
        // otherwise split the macro's last argument in two.
        FARVIEW_BY_CODE(int32_t, uint32_t, return (Make<float, 6>(digits, zeroFill, places, 0, 0)))
    }
    FARVIEW_BY_CODE(int64_t, uint64_t, return (Make<double, 6>(digits, zeroFill, places, 0, 0)))
#undef FARVIEW_BY_CODE
}

// A month outside 1 to 12 gives dashes, so a damaged record cannot index past the table.
QString MonthName(int month)
{
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 1 && month <= 12 ? QString::fromLatin1(names[month - 1]) : QStringLiteral("---");
}

}  // namespace

CDocBuilderLogBK::CDocBuilderLogBK()
{
    m_type = FILETYPE_LOGGING;
    m_group = 0;
    m_derivedWord = 0;
    m_cumulativeNameEncrypted = QStringLiteral("logging.csve");
    m_cumulativeNamePlain = QStringLiteral("logging.csv");
    // The same token positions at which _ConvertStringToHeader finds the identifier, the sequence
    // and the row count.
    m_tokenPositions[0] = 3;
    m_tokenPositions[1] = 5;
    m_tokenPositions[2] = 7;
    m_documentId = 0;
}

CDocBuilderLogBK::~CDocBuilderLogBK() { _CloseDoc(); }

// Must come before AddTranformOpt, which refuses every column of two or more bytes while the
// record size is 0.
void CDocBuilderLogBK::SetLogInfo(uint64_t logId, unsigned group, unsigned widthCode, unsigned valueCount,
                                  bool cumulative, unsigned short maxRows)
{
    m_documentId = logId;
    m_group = group;
    m_derivedWord = widthCode;
    m_valueCount = valueCount;
    m_cumulative = cumulative;
    m_maxDataCount = maxRows;
    // The width code sets the bytes per value: with code 2 and 5 values a record takes kValuesAt +
    // 10 bytes. Bit records have one fixed size. An unknown code leaves the size at 0, which
    // IsValidDoc rejects.
    switch (widthCode) {
    case 1: m_recordSize = lr::kBitRecordBytes; m_valueWidth = 1; m_charsPerValue = 2; break;
    case 2: m_recordSize = lr::kValuesAt + 2 * valueCount; m_valueWidth = 2; m_charsPerValue = 70; break;
    case 3: m_recordSize = lr::kValuesAt + 4 * valueCount; m_valueWidth = 4; m_charsPerValue = 70; break;
    default: m_recordSize = m_valueWidth = m_charsPerValue = 0; break;
    }
}

// The count current and the byte offset oldest define the walk over the records. The end offset is
// stored in the header of a cumulative document as the point to resume from.
void CDocBuilderLogBK::SetRegionInfo(uint32_t total, uint32_t current, uint32_t dataLength, uint32_t oldest,
                                     uint32_t end)
{
    m_total = total;
    m_current = current;
    m_regionLength = dataLength;
    m_oldest = oldest;
    m_end = end;
}

void CDocBuilderLogBK::ShowDataInfo(bool number, bool state, bool dateTime)
{
    m_showNumber = number;
    m_showState = state;
    m_showDateTime = dateTime;
}

void CDocBuilderLogBK::SetDateTimeOpt(uint8_t dateFormat, uint8_t timeFormat, bool leadingZeros)
{
    m_first = {true, dateFormat, timeFormat, leadingZeros};
}

void CDocBuilderLogBK::SetDateTimeOpt2(uint8_t dateFormat, uint8_t timeFormat, bool leadingZeros)
{
    m_second = {true, dateFormat, timeFormat, leadingZeros};
}

// Rows times columns must equal the number of AddMetaInfo calls, or MetaTableText leaves the table
// out.
void CDocBuilderLogBK::SetMetaTable(uint8_t rows, uint8_t columns)
{
    m_metaRows = rows;
    m_metaColumns = columns;
}

// A null text adds no heading at all, whereas AddHeadIndex adds an empty one when there is no text
// manager.
void CDocBuilderLogBK::AddHeadString(const wchar_t* text)
{
    if (text)
        m_headings.push_back(QString::fromWCharArray(text));
}

// Each entry is three bytes, a text group and a 16-bit text number, so entries must hold 3 * count
// bytes. The return value is the number of bytes used, 12 for four entries, or 0 for a null
// pointer.
unsigned CDocBuilderLogBK::AddHeadIndex(unsigned short count, const unsigned char* entries)
{
    if (!entries)
        return 0;
    const CTextManager* texts = CTextManager::GetInstance();
    platform::ByteReader reader(entries, size_t(count) * 3);
    for (unsigned i = 0; i < count; ++i) {
        const uint8_t group = reader.ReadU8();
        const uint16_t id = reader.ReadU16();
        m_headings.push_back(texts ? texts->GetTextContent(texts->GetCurLanguageID(), group, id) : QString());
    }
    return 3u * count;
}

unsigned long CDocBuilderLogBK::AddTranformOpt(unsigned index, uint8_t formatCode, uint8_t digits, uint8_t places,
                                               uint8_t, uint8_t zeroFill, uint8_t exchangeBytes, uint16_t valueIndex,
                                               uint16_t dataSize, uint16_t codePage)
{
    // A one-byte column is accepted without being added, and the caller sees success.
    if (dataSize == 1)
        return 0;
    // The column's value must lie inside a record: a column past it would
    // read the next record, or past the dump.
    if (m_recordSize == 0 || m_valueWidth < 2 ||
        uint64_t(lr::kValuesAt) + uint64_t(valueIndex) * m_valueWidth + dataSize > m_recordSize) {
        // With two-byte values and 5 of them, value 4 read as two bytes ends exactly at the
        // record's end, while read as four bytes it would end two bytes beyond and is refused. Bit
        // records get no columns either, as their value width is 1.
        platform::DebugLog(QStringLiteral("logging document: column of value %1 lies outside the record").arg(valueIndex));
        return kColumnOutsideRecord;
    }
    unsigned long result = 0;
    // The byte exchange setting goes in the upper 16 bits and the code page in the lower: 1 and
    // 1200 give 65536 + 1200 = 66736.
    std::unique_ptr<CAbstractNumProp> formatter = MakeFormatter(
        formatCode, dataSize, digits, zeroFill == 1, places, uint32_t(exchangeBytes) * 65536 + codePage, result);
    if (!formatter)
        return result;
    if (index == 0 && !m_columns.empty())
        m_columns.erase(m_columns.begin());
    m_columns.push_back({std::move(formatter), valueIndex, dataSize});
    return 0;
}

// Takes ownership of device, which must therefore be deletable and not be freed by the caller. A
// device takes precedence over text. With neither, an empty cell is added that still counts
// towards the table's size.
void CDocBuilderLogBK::AddMetaInfo(CDeviceInfo* device, uint16_t stringOptions, uint16_t length, const wchar_t* text)
{
    MetaCell cell;
    cell.device.reset(device);
    cell.options = stringOptions;
    cell.length = length;
    if (!device && text)
        cell.text = QString::fromWCharArray(text, qsizetype(wcsnlen(text, kMetaBytes)));
    m_meta.push_back(std::move(cell));
}

// The operands, five bytes each, are copied, so the caller's buffer may go away afterwards. The
// return value is 5 * count, even for a null pointer.
unsigned CDocBuilderLogBK::AddCaculation(uint8_t kind, uint16_t count, const unsigned char* operands)
{
    Calculation calculation{kind, {}};
    if (operands)
        calculation.operands.assign(operands, operands + size_t(count) * 5);
    m_calculations.push_back(std::move(calculation));
    return 5u * count;
}

// The record size must be non-zero because the walks advance by it. It stays 0 until SetLogInfo
// has been given a known width code.
bool CDocBuilderLogBK::IsValidDoc()
{
    // A bit record holds one 64-bit mask of values.
    const bool valuesFit = m_derivedWord != 1 || m_valueCount <= lr::kBitRecordValues;
    return m_group != 0 && m_derivedWord != 0 && m_recordSize != 0 && m_valueCount != 0 && valuesFit &&
           m_data != nullptr;
}

unsigned long CDocBuilderLogBK::GetProjectInfo(QString& folder, bool& deleteOldest)
{
    return _DataFolderInfo(PATH_LOGGING, folder, deleteOldest);
}

// Releases the formatters and any devices not yet read; headings and calculations stay.
unsigned long CDocBuilderLogBK::_CloseDoc()
{
    m_columns.clear();
    m_meta.clear();
    return 0;
}

// For 5 March 2024, format 1 gives 2024/03/05 with zeros and 2024/3/5 without, format 5 gives
// 03/05/24 and format 8 gives 05/Mar/2024. An unknown format gives an empty text.
QString CDocBuilderLogBK::FormatDate(uint8_t format, bool zeros, int year, int month, int day)
{
    const int y = year % 100;
    switch (format) {
    case 1: return zeros ? QString::asprintf("%4.04d/%2.02d/%2.02d", year, month, day) : QString::asprintf("%d/%d/%d", year, month, day);
    case 2: return zeros ? QString::asprintf("%2.02d/%2.02d/%2.02d", y, month, day) : QString::asprintf("%d/%d/%d", y, month, day);
    case 3: return zeros ? QString::asprintf("%2.02d/%2.02d/%4.04d", month, day, year) : QString::asprintf("%d/%d/%d", month, day, year);
    case 4: return zeros ? QString::asprintf("%2.02d/%2.02d", month, day) : QString::asprintf("%d/%d", month, day);
    case 5: return zeros ? QString::asprintf("%2.02d/%2.02d/%2.02d", month, day, y) : QString::asprintf("%d/%d/%d", month, day, y);
    case 6: return zeros ? QString::asprintf("%2.02d/%2.02d/%4.04d", day, month, year) : QString::asprintf("%d/%d/%d", day, month, year);
    case 7: return zeros ? QString::asprintf("%2.02d/%2.02d/%2.02d", day, month, y) : QString::asprintf("%d/%d/%d", day, month, y);
    case 8:
        return (zeros ? QString::asprintf("%2.02d/", day) : QString::asprintf("%d/", day)) + MonthName(month) +
               (zeros ? QString::asprintf("/%4.04d", year) : QString::asprintf("/%d", year));
    case 9:
        return (zeros ? QString::asprintf("%2.2d/", day) : QString::asprintf("%d/", day)) + MonthName(month) +
               (zeros ? QString::asprintf("/%2.02d", y) : QString::asprintf("/%d", y));
    default: return {};
    }
}

// Seven minutes past nine is 09:07:00 with zeros and 9:7:0 without in format 1; format 2 drops the
// seconds.
QString CDocBuilderLogBK::FormatTime(uint8_t format, bool zeros, int hour, int minute, int second)
{
    switch (format) {
    case 1: return zeros ? QString::asprintf("%2.02d:%2.02d:%2.02d", hour, minute, second) : QString::asprintf("%d:%d:%d", hour, minute, second);
    case 2: return zeros ? QString::asprintf("%2.02d:%2.02d", hour, minute) : QString::asprintf("%d:%d", hour, minute);
    default: return {};
    }
}

std::time_t CDocBuilderLogBK::RecordTime(const unsigned char* record)
{
    return SixByteTime(record + lr::kTimeAt);
}

// Adds one row and also moves the header on, so it must be called once per record written and in
// the order of the records.
unsigned CDocBuilderLogBK::_ConvertDataToString(_tagCSVHeader* header, const unsigned char* record, QString& out,
                                                unsigned)
{
    const qsizetype start = out.size();
    platform::ByteReader reader(record, m_recordSize);
    reader.Seek(lr::kStateAt);
    const uint8_t state = reader.ReadU8();
    uint8_t when[lr::kTimeBytes] = {};
    reader.Seek(lr::kTimeAt);
    reader.ReadBytes(when, lr::kTimeBytes);
    reader.Seek(lr::kValidityAt);
    const uint64_t validity = reader.ReadU64();

    // The number continues from the header's count, so rows added to a cumulative document carry
    // on its numbering.
    if (m_showNumber)
        out += QString::number(header->rowCount + 1) + QLatin1Char('\t');
    if (m_showState) {
        static const char* const states[] = {"Before Logging\t", "During Logging\t", "Logging Completed\t",
                                             "Logging Abort\t"};
        // There are four names, so the shift has to leave a value from 0 to 3.
        out += QLatin1String(states[state >> lr::kStateShift]);
    }
    if (m_showDateTime) {
        // The first column gets its cell whenever dates are shown, even an empty one when both of
        // its formats are 0. The second appears only after SetDateTimeOpt2.
        for (const DateTimeColumn* column : {&m_first, &m_second}) {
            if (column != &m_first && !column->present)
                continue;
            // Collecting the parts first puts a space between date and time only when both are
            // present.
            QStringList parts;
            if (column->date)
                parts.push_back(FormatDate(column->date, column->leadingZeros, 2000 + when[0], when[1], when[2]));
            if (column->time)
                parts.push_back(FormatTime(column->time, column->leadingZeros, when[3], when[4], when[5]));
            out += parts.join(QLatin1Char(' ')) + QLatin1Char('\t');
        }
    }
    if (m_derivedWord == 1) {
        reader.Seek(lr::kValuesAt);
        const uint64_t bits = reader.ReadU64();
        // Value i uses bit i of both masks. With validity 101 and values 100 in binary, three
        // values come out as 0, X and 1.
        for (unsigned i = 0; i < m_valueCount && i < lr::kBitRecordValues; ++i)
            out += !(validity >> i & 1) ? QStringLiteral("X\t") : (bits >> i & 1) ? QStringLiteral("1\t")
                                                                                   : QStringLiteral("0\t");
    } else {
        for (const _tagCOL_INFO& column : m_columns) {
            QString text;
            // Here validity is all or nothing: X appears only when the whole mask is 0, and any
            // set bit lets every column be shown.
            if (validity == 0)
                text = QStringLiteral("X");
            else
                column.formatter->ValueToString(record + lr::kValuesAt + size_t(column.valueIndex) * m_valueWidth,
                                                column.formatter->GetDataSize(), true, &text);
            out += text + QLatin1Char('\t');
        }
    }
    out += QStringLiteral("\r\n");

    ++header->rowCount;
    // Overwritten by each record, so after the last one the header holds the time of the newest
    // row.
    const uint64_t time = uint64_t(RecordTime(record));
    header->timeLow = uint32_t(time);
    header->timeHigh = uint32_t(time >> 32);
    // This is the end offset of the region, not of this record. The next BuildByAppending searches
    // for the record that ends there.
    header->lastSequence = m_end;
    return unsigned(out.size() - start);
}

unsigned CDocBuilderLogBK::_AppendTitleString(QString& out)
{
    const qsizetype start = out.size();
    for (const QString& heading : m_headings)
        out += heading.left(kMaxHeading) + QLatin1Char('\t');
    out += QStringLiteral("\r\n");
    return unsigned(out.size() - start);
}

// Reads each device once and keeps the text: dropping the device makes later calls pass over the
// cell, so _ConvertHeaderToString can be called repeatedly without reading again.
void CDocBuilderLogBK::MakeMetaTexts()
{
    for (MetaCell& cell : m_meta) {
        if (!cell.device)
            continue;
        uint8_t buffer[kMetaBytes] = {};
        unsigned char status = 0;
        // Without a reader the buffer stays zeroed, and the cell's text is made from those zeros.
        if (m_reader)
            m_reader(*cell.device, buffer, &status);
        CNumericProperty<uint8_t, 16> formatter(kMetaBytes, false, 0, 0, 0, kMetaBytes, cell.options);
        QString text;
        // The length is capped at the buffer's size, so a longer cell cannot be read past its end.
        formatter.ValueToString(buffer, std::min<uint16_t>(cell.length, kMetaBytes), true, &text);
        cell.text = text;
        cell.device.reset();
    }
}

QString CDocBuilderLogBK::MetaTableText() const
{
    // Passing this test also means that the column count is not 0, which the modulo below depends
    // on.
    if (m_meta.empty() || size_t(m_metaRows) * m_metaColumns != m_meta.size())
        return {};
    QString text;
    for (size_t i = 0; i < m_meta.size(); ++i) {
        text += m_meta[i].text + QLatin1Char('\t');
        // With 2 rows of 3 columns the line ends fall after cells 3 and 6; the extra line end at
        // the bottom leaves an empty line before what follows.
        if ((i + 1) % m_metaColumns == 0)
            text += QStringLiteral("\r\n");
    }
    return text + QStringLiteral("\r\n");
}

unsigned CDocBuilderLogBK::_ConvertHeaderToString(_tagCSVHeader* header, QString& out)
{
    // Must run before the table is built, since MetaTableText uses only finished texts and the
    // header records the table's length.
    MakeMetaTexts();
    const QString meta = MetaTableText();
    const platform::LocalTime t =
        platform::LocalTimeFromEpoch(std::time_t(uint64_t(header->timeHigh) << 32 | header->timeLow));
    // One byte per part, so 2024-03-05 09:07:00 prints as 180305090700 in hexadecimal. The eight
    // digits of the end offset follow directly, making the 20 characters that
    // _ConvertStringToHeader expects.
    const uint64_t packed = uint64_t(uint8_t(t.year - 2000)) << 40 | uint64_t(uint8_t(t.month)) << 32 |
                            uint64_t(uint8_t(t.day)) << 24 | uint64_t(uint8_t(t.hour)) << 16 |
                            uint64_t(uint8_t(t.minute)) << 8 | uint8_t(t.second);
    QString text = QChar(0xFEFF);
    text += QString::asprintf("Logging No.\t%.2d\r\nConf. ID\t%llx %d\r\nSeq.ID\t%.12llx%.8x\r\nNum. of log\t%.5d\r\n",
                              int(m_group), static_cast<unsigned long long>(uint64_t(header->idHigh) << 32 | header->idLow),
                              int(meta.size()), static_cast<unsigned long long>(packed), unsigned(header->lastSequence),
                              int(header->rowCount));
    // Cut and padded to exactly kHeaderUnits, so the header takes the same room however large its
    // numbers grow. The meta table comes after it and is not part of that length.
    text = text.left(kHeaderUnits - 2).leftJustified(kHeaderUnits - 2, QLatin1Char('\t')) + QStringLiteral("\r\n");
    out += text + meta;
    return unsigned(text.size() + meta.size());
}

// Gives 1 when there are not exactly eight tokens, and 2 when a key differs or the sequence cannot
// be read.
int CDocBuilderLogBK::_ConvertStringToHeader(const QString& text, _tagCSVHeader* header)
{
    QStringList tokens;
    kernit::XTokenString(text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text, QStringLiteral("\t"), tokens, 8, 1, 1,
                         0, 1);
    if (tokens.size() != 8)
        return 1;
    static const char* const keys[] = {"Logging No.", "Conf. ID", "Seq.ID", "Num. of log"};
    for (int i = 0; i < 4; ++i) {
        if (tokens[i * 2].compare(QLatin1String(keys[i]), Qt::CaseInsensitive) != 0)
            return 2;
    }
    bool idOk = false;
    // Only the part before the space is the identifier; the meta table's length after it is not
    // used.
    const uint64_t id = tokens[3].section(QLatin1Char(' '), 0, 0).toULongLong(&idOk, 16);
    const QString seq = tokens[5];
    bool timeOk = false, offsetOk = false;
    const uint64_t packed = seq.left(12).toULongLong(&timeOk, 16);
    const uint32_t offset = seq.mid(12).toUInt(&offsetOk, 16);
    // With the cells gone, a later _ConvertHeaderToString yields just the fixed header with a meta
    // length of 0, unless cells are added again.
    m_meta.clear();
    if (!(timeOk && offsetOk && seq.size() == 20))
        return 2;
    platform::LocalTime t;
    t.year = uint16_t(2000 + (packed >> 40 & 0xFF));
    t.month = uint16_t(packed >> 32 & 0xFF);
    t.day = uint16_t(packed >> 24 & 0xFF);
    t.hour = uint16_t(packed >> 16 & 0xFF);
    t.minute = uint16_t(packed >> 8 & 0xFF);
    t.second = uint16_t(packed & 0xFF);
    const uint64_t when = uint64_t(platform::EpochFromLocalTime(t));
    // An unreadable identifier is no error, unlike the time and offset; the header keeps the
    // identifier it had.
    if (idOk) {
        header->idLow = uint32_t(id);
        header->idHigh = uint32_t(id >> 32);
    }
    header->timeLow = uint32_t(when);
    header->timeHigh = uint32_t(when >> 32);
    header->lastSequence = offset;
    header->rowCount = tokens[7].toUInt();
    return 0;
}

bool CDocBuilderLogBK::RegionFits() const
{
    // The dump may be shorter than the stated region, or the region shorter than the dump, so the
    // smaller length sets the bound.
    const uint64_t length = std::min<uint64_t>(m_dataLength, m_regionLength);
    // With 1000 bytes and records of 24, up to 41 records fit (984 bytes) and the oldest may start
    // at 976 at the latest. The products and sums are formed in 64 bits so that large values
    // cannot wrap and pass.
    if (m_recordSize == 0 || uint64_t(m_current) * m_recordSize > length || uint64_t(m_oldest) + m_recordSize > length)
        return false;
    // The record may have been described again after the columns were added.
    for (const _tagCOL_INFO& column : m_columns) {
        if (uint64_t(lr::kValuesAt) + uint64_t(column.valueIndex) * m_valueWidth + column.formatter->GetDataSize() >
            m_recordSize)
            return false;
    }
    return true;
}

unsigned long CDocBuilderLogBK::_BuildDoc(const QString& path)
{
    // A log without records counts as success and leaves no document behind.
    if (m_current == 0)
        return 0;
    if (!RegionFits()) {
        platform::DebugLog(QStringLiteral("logging document: the records do not fit the dump"));
        return kRegionOutsideDump;
    }
    return m_cumulative ? BuildByAppending(path) : BuildByCreation(path);
}

unsigned long CDocBuilderLogBK::BuildByCreation(const QString& path)
{
    // The lambda uses MetaTableText, which does not read devices, so the texts have to be ready
    // beforehand.
    MakeMetaTexts();
    return _BuildWholeFile(path, m_encrypted, [this](const QString& working) -> unsigned long {
        kernit::StoredHandle file(Storage().NimCreateFile(working, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                          CREATE_ALWAYS, 0, nullptr));
        if (!file.IsOpen())
            return 0x270000 + platform::GetLastError();
        QString text = QChar(0xFEFF);
        // A whole document has no identifier, sequence or padding, since nothing is ever resumed
        // from it. The record count is known in advance because every record gets a row.
        text += QString::asprintf("Logging No.\t%.2d\r\nNum. of log\t%.5d\r\n\r\n", int(m_group), int(m_current));
        text += MetaTableText();
        _AppendTitleString(text);
        _tagCSVHeader header;
        const uint32_t length = std::min(m_dataLength, m_regionLength);
        uint32_t at = m_oldest;
        for (uint32_t i = 0; i < m_current; ++i) {
            _ConvertDataToString(&header, m_data + at, text, 0);
            at += m_recordSize;
            // Wraps before a record would be cut: with 100 bytes and records of 24, the one at 72
            // ends at 96, and the next starts at 0 because 96 + 24 exceeds 100.
            if (uint64_t(at) + m_recordSize > length)
                at = 0;
        }
        const bool ok = WriteText(file.Get(), text);
        // Taken right after the write, as closing the document may change the last error.
        const uint32_t error = platform::GetLastError();
        file.Close();
        return ok ? 0 : 0x2D0000 + error;
    });
}

unsigned long CDocBuilderLogBK::BuildByAppending(const QString& path)
{
    HANDLE file = nullptr;
    bool isNew = false;
    _tagCSVHeader header;
    unsigned long result = _Create(path, false, file, isNew, &header);
    if (result)
        return result;

    // Lists the record offsets from oldest to newest, with the same wrapping as BuildByCreation,
    // so that the search for the resume point and the writing loop can both use plain indexes.
    const uint32_t length = std::min(m_dataLength, m_regionLength);
    std::vector<uint32_t> offsets;
    offsets.reserve(m_current);
    for (uint32_t i = 0, at = m_oldest; i < m_current; ++i) {
        offsets.push_back(at);
        at += m_recordSize;
        if (uint64_t(at) + m_recordSize > length)
            at = 0;
    }

    // Where the last backup stopped: after the record of the header's time
    // whose end is the header's last offset.
    size_t start = 0;
    if (!isNew) {
        const std::time_t last = std::time_t(uint64_t(header.timeHigh) << 32 | header.timeLow);
        // If no record is found to be newer, start stays at the end of the list and no rows are
        // added.
        start = offsets.size();
        std::optional<size_t> firstOfSecond;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const std::time_t t = RecordTime(m_data + offsets[i]);
            if (t < last)
                continue;
            if (t > last) {
                // No record of the header's second ended at its offset. Starting at the first
                // record of that second may repeat rows but does not lose any.
                start = firstOfSecond.value_or(i);
                break;
            }
            if (!firstOfSecond)
                firstOfSecond = i;
            // Several records can share a second, so the offset decides. Take records ending at
            // 24, 48, 72 and 96 with seconds 59, 0, 0 and 1: a header with second 0 and offset 72
            // resumes at index 3. If its offset matched none of them, it would resume at index 1.
            if (offsets[i] + m_recordSize == header.lastSequence) {
                start = i + 1;
                break;
            }
        }
    }

    QString rows;
    // Captures the handle by reference, so after a roll-over it writes to the new document.
    // Clearing the rows keeps them from being written a second time there.
    const auto append = [&]() -> unsigned long {
        SetFilePointer(file, 0, nullptr, FILE_END);
        if (!rows.isEmpty() && !WriteText(file, rows))
            return 0x2D0000 + platform::GetLastError();
        rows.clear();
        return 0;
    };
    for (size_t i = start; i < offsets.size(); ++i) {
        _ConvertDataToString(&header, m_data + offsets[i], rows, 0);
        // A limit of 0 means no limit. Otherwise the rows must be written first, then the header
        // closed over them, the document moved aside and a new one created in its place.
        if (m_maxDataCount && header.rowCount >= m_maxDataCount) {
            if ((result = append()) != 0) {
                // Closed without its header, so the stored count and resume point do not claim
                // rows that were not written.
                _Close(false, file, &header);
                return result;
            }
            if ((result = _Close(true, file, &header)) != 0 || (result = _Backup(path)) != 0 ||
                (result = _Create(path, true, file, isNew, &header)) != 0)
                return result;
        }
    }
    if ((result = append()) != 0) {
        _Close(false, file, &header);
        return result;
    }
    // The header now holds the time of the last row and the region's end offset, from which the
    // next backup goes on.
    return _Close(true, file, &header);
}
