/*
 * Turns a dump of the alarm history ring into a tab-separated UTF-16 document, either written
 * whole or merged into a cumulative one. For a whole document, Ring checks the dump and walks its
 * records, RecordCells turns each into seven cells, and the header goes in front once the rows are
 * counted. For a cumulative one, the existing rows are loaded into a map keyed by alarm number,
 * MergeRecord adds or updates rows, and WriteModel appends or rewrites as the model's flags ask.
 * RollOver starts a new document at the row limit, so writing, closing, moving aside and creating
 * must keep that order.
 */
#include "kernit/backup/DocBuilderAlrBK.h"

#include "include/PathType.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/StoredHandle.h"
#include "kernit/resources/TextManager.h"
#include "kernit/files/TokenString.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <vector>

using namespace win32;
namespace ar = alarm_region;

namespace {

constexpr unsigned long kCannotCreate = 41;
constexpr unsigned long kOutsideDump = 44;
constexpr unsigned long kCannotWrite = 47;
constexpr unsigned long kNoSignature = 56;
constexpr unsigned long kCorrupt = 61;
// The low 16 bits are left free for the system error that WriteModel adds: error 5 gives 0x2F0005.
constexpr unsigned long kRowsNotWritten = 0x2F0000;
// LoadModel cuts the token stream into groups of this size, so it must match both the cells
// RecordCells returns and the headings of the title.
constexpr int kCells = 7;
constexpr qsizetype kMaxGroup = 199;
constexpr qsizetype kMaxMessage = 256;
// The header has a fixed number of two-byte units, byte order mark included, so this is also the
// offset at which the title and rows begin.
constexpr DWORD kHeaderBytes = CAbstractDocumentBuilder::kHeaderUnits * 2;
// The flags a document row follows after the alarm occurred.
constexpr uint8_t kTracked = ar::kChecked | ar::kRestored | ar::kUntraceable;

CStorageManager& Storage() { return *CStorageManager::Instance(); }

// Inner quotes are doubled before the outer pair is added, so a"b becomes "a""b".
QString Quoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The six bytes are years since 2000, month, day, hour, minute and second: 24, 3, 5, 9, 7, 0 gives
// 2024.03.05 09:07:00. An X stands for an event that has not happened, and CellFlags relies on
// exactly that text when a row is read back.
QString TimeCell(const uint8_t* at, bool valid)
{
    if (!valid)
        return QStringLiteral("X");
    return QString::asprintf("%04d.%02d.%02d %02d:%02d:%02d", 2000 + at[0], at[1], at[2], at[3], at[4], at[5]);
}

QString JoinRow(const QStringList& cells)
{
    QString row;
    for (const QString& cell : cells)
        row += cell + QLatin1Char('\t');
    return row + QLatin1Char('\n');
}

// A short write counts as a failure too, so true means that the entire text was taken.
bool WriteAll(HANDLE file, const QString& text)
{
    platform::ByteWriter bytes;
    bytes.WriteUtf16(text);
    DWORD written = 0;
    return Storage().NimWriteFile(file, bytes.Data().constData(), DWORD(bytes.Size()), &written, nullptr) &&
           written == bytes.Size();
}

// The clock's local seconds are split into two 32-bit halves. BuildByAppending joins them again as
// the time of the last write and compares record times with it.
void StampNow(_tagCSVHeader& header)
{
    const uint64_t now = uint64_t(platform::CurrentClock().LocalSeconds());
    header.timeLow = uint32_t(now);
    header.timeHigh = uint32_t(now >> 32);
}

}  // namespace

// The region image: its header fields and a walk over the counted records.
struct CDocBuilderAlrBK::Ring {
    // Set before the bounds are tested, so it tells a missing signature from bad offsets even when
    // Read returns false.
    bool signed_ = false;
    uint16_t headerWord = 0;
    uint32_t count = 0;
    uint64_t id = 0;
    uint32_t oldest = 0;
    uint32_t newest = 0;
    const uint8_t* ring = nullptr;
    size_t ringLength = 0;

    // False when the dump is too short or its offsets and count do not fit it.
    bool Read(const uint8_t* data, size_t length)
    {
        platform::ByteReader reader(data, length);
        reader.Seek(ar::kSignatureAt);
        signed_ = reader.ReadU16() == kSignature;
        reader.Seek(ar::kHeaderWordAt);
        headerWord = reader.ReadU16();
        reader.Seek(ar::kCountAt);
        count = reader.ReadU32();
        reader.Seek(ar::kIdAt);
        id = reader.ReadU64();
        reader.Seek(ar::kOldestAt);
        oldest = reader.ReadU32();
        reader.Seek(ar::kNewestAt);
        newest = reader.ReadU32();
        // One test after all the reads covers every header field. The count is zeroed so that Walk
        // visits nothing and both number getters give 0.
        if (reader.Failed() || length < kRingStart) {
            count = 0;
            return false;
        }
        ring = data + kRingStart;
        // With 1000 ring bytes, 1000 / 56 allows 17 records; the last 48 bytes never hold one. An
        // oldest offset equal to the length is accepted because Wrap turns it into 0.
        ringLength = length - kRingStart;
        // A ring holds at most this many whole records; a larger count would
        // walk the same records again.
        if (count > ringLength / kRecordBytes || (count > 0 && oldest > ringLength))
            return false;
        return true;
    }
    // The record at a position, wrapping to the ring's start when it would pass the end.
    size_t Wrap(size_t at) const { return at + kRecordBytes > ringLength ? 0 : at; }
    // Visits count records from the oldest on, stepping 56 bytes and wrapping before a record
    // would be cut. In a ring of 1000 bytes, the record at 896 is followed by 952, and since 952 +
    // 56 exceeds 1000 the walk goes on at 0. Read must have succeeded, or count must be 0, for the
    // positions to lie inside the ring.
    template <typename Visit>
    void Walk(Visit&& visit) const
    {
        size_t at = oldest;
        for (uint32_t i = 0; i < count; ++i) {
            at = Wrap(at);
            visit(ring + at);
            at += kRecordBytes;
        }
    }
    static uint32_t Number(const uint8_t* record)
    {
        platform::ByteReader reader(record + ar::kNumberAt, 4);
        return reader.ReadU32();
    }
    // Wraps the oldest offset just as Walk does, so it gives the number of the first record
    // visited, or 0 for an empty ring.
    uint32_t FirstNumber() const { return count ? Number(ring + Wrap(oldest)) : 0; }
    uint32_t LastNumber() const
    {
        if (!count)
            return 0;
        // The newest offset is taken as the end of the newest record, so 112 means the record at
        // 56. An offset of 0, or one outside the ring, selects the last whole slot: in 1000 bytes
        // that is (17 - 1) * 56 = 896.
        size_t at = newest >= kRecordBytes && newest <= ringLength ? newest - kRecordBytes
                                                                   : (ringLength / kRecordBytes - 1) * kRecordBytes;
        return Number(ring + at);
    }
};

// Recovers the flags from the text that RecordCells wrote. The two time cells count as set unless
// they hold X, while the last cell needs an exact O. Cells missing from a short list leave their
// flags clear.
uint8_t CAlarmBackupFile::CellFlags(const QStringList& cells)
{
    uint8_t flags = ar::kOccurred;
    if (cells.size() > 4 && cells[4] != QLatin1String("X"))
        flags |= ar::kChecked;
    if (cells.size() > 5 && cells[5] != QLatin1String("X"))
        flags |= ar::kRestored;
    if (cells.size() > 6 && cells[6] == QLatin1String("O"))
        flags |= ar::kUntraceable;
    return flags;
}

// The hidden setting is read by BuildByCreation alone; MergeRecord strips the hidden flag and
// takes such records into a cumulative document whatever was chosen here.
CDocBuilderAlrBK::CDocBuilderAlrBK(int includeHidden)
    : m_includeHidden(includeHidden)
{
    m_type = FILETYPE_ALARM;
    m_documentId = 0;
    m_cumulativeNameEncrypted = QStringLiteral("alarm.csve");
    m_cumulativeNamePlain = QStringLiteral("alarm.csv");
}

unsigned long CDocBuilderAlrBK::GetProjectInfo(QString& folder, bool& deleteOldest)
{
    return _DataFolderInfo(PATH_ALARM, folder, deleteOldest);
}

unsigned long CDocBuilderAlrBK::_BuildDoc(const QString& path)
{
    if (m_cumulative)
        return BuildByAppending(path);
    // BuildByCreation ignores the path given to the lambda and opens m_workingPath, so that member
    // must name the working document by the time the lambda runs.
    return _BuildWholeFile(path, m_encrypted, [this](const QString&) { return BuildByCreation(); });
}

// The caller chooses the first cell: a running row number in a whole document, the alarm number in
// a cumulative one, where LoadModel uses it as the key.
QStringList CDocBuilderAlrBK::RecordCells(const unsigned char* record, uint32_t firstCell) const
{
    platform::ByteReader reader(record, kRecordBytes);
    reader.Seek(ar::kGroupIdAt);
    const uint32_t groupId = reader.ReadU32();
    reader.Seek(ar::kTextGroupAt);
    const uint8_t textGroup = reader.ReadU8();
    reader.Seek(ar::kTextIdAt);
    const uint16_t textId = reader.ReadU16();
    reader.Seek(ar::kFlagsAt);
    const uint8_t flags = reader.ReadU8();

    const CTextManager* texts = CTextManager::GetInstance();
    QString group;
    // A value above 0xFFFF with a non-zero low half is a text reference: 0x00030012 means text 18
    // of text group 3. Anything else, including 0x00030000, is looked up as an alarm group number.
    if (groupId > 0xFFFF && (groupId & 0xFFFF) != 0) {
        if (texts)
            group = texts->GetTextContent(texts->GetCurLanguageID(), uint8_t(groupId >> 16), uint16_t(groupId));
    } else if (const CAlarmInfo* alarms = CAlarmInfo::GetInstance()) {
        if (const _ALARM_GROUP_INFO* info = alarms->GetGroupTextInfo(groupId))
            group = info->name;
    }
    // Without a text manager the message stays empty and is shown as a dash below, so the row
    // still has all its cells.
    const QString message = texts ? texts->GetTextContent(texts->GetCurLanguageID(), textGroup, textId) : QString();

    // The length limits apply before quoting, so a cell can come out longer: 199 quote marks
    // become 398 plus the outer two, 400 characters.
    return {QString::number(firstCell),
            group.isEmpty() ? QStringLiteral("-") : Quoted(group.left(kMaxGroup)),
            message.isEmpty() ? QStringLiteral("-") : Quoted(message.left(kMaxMessage)),
            TimeCell(record + ar::kOccurredAt, flags & ar::kOccurred),
            TimeCell(record + ar::kCheckedAt, flags & ar::kChecked),
            TimeCell(record + ar::kRestoredAt, flags & ar::kRestored),
            (flags & ar::kUntraceable) ? QStringLiteral("O") : QStringLiteral("X")};
}

// A row number of 0 asks for the alarm's own number in the first cell. The return value is the
// number of UTF-16 units added to out.
unsigned CDocBuilderAlrBK::_ConvertDataToString(_tagCSVHeader*, const unsigned char* record, QString& out,
                                                unsigned rowNumber)
{
    const QString row = JoinRow(RecordCells(record, rowNumber ? rowNumber : Ring::Number(record)));
    out += row;
    return unsigned(row.size());
}

// The headings follow the order of the cells in RecordCells. LoadModel takes the first seven
// tokens of the body as this title, so a change here affects reading as well.
unsigned CDocBuilderAlrBK::_AppendTitleString(QString& out)
{
    const QString title =
        QStringLiteral("No.\tGroup\tAlarm\tOccured time\tChecked time\tRestored time\tUntraceable\r\n");
    out += title;
    return unsigned(title.size());
}

unsigned CDocBuilderAlrBK::_ConvertHeaderToString(_tagCSVHeader* header, QString& out)
{
    const std::time_t when = std::time_t(uint64_t(header->timeHigh) << 32 | header->timeLow);
    const platform::LocalTime t = platform::LocalTimeFromEpoch(when);
    // The year is printed in two digits, so only 2000 to 2099 can be shown. Other stamps print as
    // 480000255255255, which is fifteen digits and is not accepted by _ConvertStringToHeader,
    // where the time must have twelve.
    const bool valid = t.year >= 2000 && t.year < 2100;
    QString text = QChar(0xFEFF);
    text += QString::asprintf("Conf. ID\t%llx %.4d\t\nSeq. ID\t%.2d%.2d%.2d%.2d%.2d%.2d:%d:%d\t\nNum. of logs\t%.4d\t\n",
                              static_cast<unsigned long long>(uint64_t(header->idHigh) << 32 | header->idLow),
                              int(uint16_t(header->headerWord)), valid ? t.year - 2000 : 48, valid ? t.month : 0,
                              valid ? t.day : 0, valid ? t.hour : 255, valid ? t.minute : 255,
                              valid ? t.second : 255, int(header->firstSequence), int(header->lastSequence),
                              int(header->rowCount));
    // Cutting and padding with tabs before the line end makes the header exactly kHeaderUnits long
    // whatever its values, which keeps the body at the offset where LoadModel starts reading.
    text = text.left(kHeaderUnits - 2).leftJustified(kHeaderUnits - 2, QLatin1Char('\t')) + QStringLiteral("\r\n");
    out += text;
    return unsigned(text.size());
}

// Gives 1 when there are too few tokens, 2 when a key or one of the checked fields is not as
// written by _ConvertHeaderToString, and 0 on success.
int CDocBuilderAlrBK::_ConvertStringToHeader(const QString& text, _tagCSVHeader* header)
{
    QStringList tokens;
    kernit::XTokenString(text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text, QStringLiteral("\t"), tokens, 8, 1,
                         1, 0, 1);
    if (tokens.size() <= 7)
        return 1;
    if (tokens[0].compare(QLatin1String("Conf. ID"), Qt::CaseInsensitive) != 0 ||
        tokens[2].compare(QLatin1String("Seq. ID"), Qt::CaseInsensitive) != 0 ||
        tokens[4].compare(QLatin1String("Num. of logs"), Qt::CaseInsensitive) != 0)
        return 2;

    // In "1a 0007" the identifier is hexadecimal and the header word decimal; toInt reads base 10,
    // so the leading zeros do not make the word octal.
    const QStringList idWord = tokens[1].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool idOk = idWord.size() == 2, wordOk = false;
    const uint64_t id = idOk ? idWord[0].toULongLong(&idOk, 16) : 0;
    const int word = idOk ? idWord[1].toInt(&wordOk) : 0;

    const QStringList seq = tokens[3].split(QLatin1Char(':'));
    // For "240305090700:12:40" the first part must have twelve digits and is cut into 24, 3, 5, 9,
    // 7 and 0; the first and last alarm numbers are then 12 and 40. The loop stops at the first
    // pair that is no number.
    bool seqOk = seq.size() == 3 && seq[0].size() == 12;
    int parts[6] = {};
    for (int i = 0; seqOk && i < 6; ++i)
        parts[i] = seq[0].mid(i * 2, 2).toInt(&seqOk);
    bool firstOk = false, lastOk = false;
    const uint32_t first = seqOk ? seq[1].toUInt(&firstOk) : 0;
    const uint32_t last = seqOk ? seq[2].toUInt(&lastOk) : 0;
    if (!(idOk && wordOk && seqOk && firstOk && lastOk))
        return 2;

    platform::LocalTime t;
    t.year = uint16_t(2000 + parts[0]);
    t.month = uint16_t(parts[1]);
    t.day = uint16_t(parts[2]);
    t.hour = uint16_t(parts[3]);
    t.minute = uint16_t(parts[4]);
    t.second = uint16_t(parts[5]);
    const uint64_t when = uint64_t(platform::EpochFromLocalTime(t));
    // The caller's header is changed only from here on, after the checks above, so a refused text
    // leaves it as it was.
    header->idLow = uint32_t(id);
    header->idHigh = uint32_t(id >> 32);
    header->headerWord = uint32_t(word);
    header->timeLow = uint32_t(when);
    header->timeHigh = uint32_t(when >> 32);
    header->firstSequence = first;
    header->lastSequence = last;
    header->rowCount = tokens[5].toUInt();
    return 0;
}

unsigned long CDocBuilderAlrBK::BuildByCreation()
{
    Ring ring;
    const bool fits = ring.Read(m_data, m_dataLength);
    // Tested before the bounds so that a dump without its signature gives 56 even when it is also
    // too short.
    if (!ring.signed_)
        return kNoSignature;
    if (!fits) {
        platform::DebugLog(QStringLiteral("alarm document: the record count or oldest offset lies outside the dump"));
        return kOutsideDump;
    }
    kernit::StoredHandle file(Storage().NimCreateFile(m_workingPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                      CREATE_ALWAYS, 0, nullptr));
    if (!file.IsOpen())
        return kCannotCreate;

    _tagCSVHeader header;
    header.idLow = uint32_t(ring.id);
    header.idHigh = uint32_t(ring.id >> 32);
    header.headerWord = ring.headerWord;
    StampNow(header);
    // Both numbers come from the ring itself, so they may belong to hidden alarms that get no row.
    header.firstSequence = ring.FirstNumber();
    header.lastSequence = ring.LastNumber();

    // The body is built first because the header needs the row count, which is known only after
    // hidden records have been passed over.
    QString body;
    _AppendTitleString(body);
    ring.Walk([&](const uint8_t* record) {
        if ((record[ar::kFlagsAt] & ar::kHidden) && !m_includeHidden)
            return;
        // Counting only the records that are written keeps the numbers in the first column at 1,
        // 2, 3 without gaps where hidden alarms were skipped.
        ++header.rowCount;
        _ConvertDataToString(&header, record, body, header.rowCount);
    });
    QString text;
    _ConvertHeaderToString(&header, text);
    return WriteAll(file.Get(), text + body) ? 0 : kCannotWrite;
}

unsigned long CDocBuilderAlrBK::LoadModel(CAlarmBackupFile& model, bool hasRecords)
{
    // WriteModel appends just the rows numbered above this, so it has to be noted before any
    // merging raises the header's last number.
    model.loadedLast = model.header.lastSequence;
    model.loadedRows = model.header.rowCount;
    // With no records to merge the rows are not needed, and the body is neither read nor checked.
    if (!hasRecords)
        return 0;
    SetFilePointer(model.file.Get(), LONG(kHeaderBytes), nullptr, FILE_BEGIN);
    QByteArray bytes;
    char chunk[0x10000];
    DWORD got = 0;
    while (Storage().NimReadFile(model.file.Get(), chunk, sizeof chunk, &got, nullptr) && got > 0)
        bytes.append(chunk, qsizetype(got));
    platform::ByteReader reader(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    QStringList tokens;
    // Backslashes are data here (messages may hold them), so no escapes.
    kernit::XTokenString(reader.ReadUtf16(size_t(bytes.size()) / 2), QStringLiteral("\t"), tokens, 0, 1, 0, 0, 1);
    // The title takes seven tokens and each row seven more, so a header counting 3 rows needs 28.
    // Even a document without rows must therefore hold its title already. The product is formed in
    // 64 bits, so a huge count cannot wrap and pass.
    if (uint64_t(tokens.size()) < uint64_t(kCells) * model.header.rowCount + kCells) {
        platform::DebugLog(QStringLiteral("alarm document: the body holds fewer rows than its header counts"));
        return kCorrupt;
    }
    model.title = tokens.mid(0, kCells);
    // Reads as many whole rows as the body holds, even beyond the header's count; fewer than seven
    // tokens at the end are ignored.
    for (qsizetype at = kCells; at + kCells <= tokens.size(); at += kCells) {
        const QStringList cells = tokens.mid(at, kCells);
        // toUInt gives 0 for text that is no number, so the one test below catches both a damaged
        // cell and a literal 0.
        const uint32_t number = cells[0].toUInt();
        if (number == 0) {
            platform::DebugLog(QStringLiteral("alarm document: a row without an alarm number"));
            return kCorrupt;
        }
        // If a number occurs twice, the later row replaces the earlier one in the map.
        model.rows[number] = {cells, CAlarmBackupFile::CellFlags(cells)};
    }
    return 0;
}

unsigned long CDocBuilderAlrBK::WriteModel(CAlarmBackupFile& model)
{
    // A rewrite takes precedence over an append, because the map also holds the new rows and
    // writes them in order of alarm number.
    if (model.rewrite) {
        QString text;
        _ConvertHeaderToString(&model.header, text);
        _AppendTitleString(text);
        for (const auto& [number, row] : model.rows)
            text += JoinRow(row.cells);
        // Written whole through a temporary: a row may have become shorter.
        platform::ByteWriter bytes;
        bytes.WriteUtf16(text);
        // The document is open without sharing, so the handle is closed before the same path is
        // saved, then opened again because the caller still has to pass it to _Close.
        model.file.Close();
        const bool saved = Storage().NimSaveFile(m_workingPath, bytes.Data());
        // Kept here because opening the document again below can replace the system's last error.
        const uint32_t error = platform::GetLastError();
        model.file.Reset(Storage().NimCreateFile(m_workingPath, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                                 OPEN_EXISTING, 0, nullptr));
        if (!saved || !model.file.IsOpen())
            return kRowsNotWritten + (saved ? platform::GetLastError() : error);
    } else if (model.append) {
        QString text;
        // If 40 was the last number loaded and the map now reaches 43, this writes 41, 42 and 43.
        // After a roll-over loadedLast is 0, so the new document gets every row in the map.
        for (auto it = model.rows.upper_bound(model.loadedLast); it != model.rows.end(); ++it)
            text += JoinRow(it->second.cells);
        SetFilePointer(model.file.Get(), 0, nullptr, FILE_END);
        if (!WriteAll(model.file.Get(), text))
            return kRowsNotWritten + platform::GetLastError();
    }
    // The stamp moves only when rows were written. After a backup that changed nothing, later
    // backups still compare against the time of the last real write.
    if (model.rewrite || model.append)
        StampNow(model.header);
    // Clearing the rows and flags lets RollOver go on with the same model for the next document.
    model.rows.clear();
    model.rewrite = model.append = false;
    model.loadedLast = model.header.lastSequence;
    return 0;
}

unsigned long CDocBuilderAlrBK::BuildByAppending(const QString& path)
{
    Ring ring;
    // An unusable dump is no error here: with a count of 0 the document is opened and closed again
    // with no rows merged.
    if (!ring.Read(m_data, m_dataLength) || !ring.signed_)
        ring.count = 0;
    m_documentId = ring.id;
    m_headerWord = ring.headerWord;

    CAlarmBackupFile model;
    unsigned long result = OpenCumulative(path, ring, model);
    if (result)
        return result;
    if ((result = LoadModel(model, ring.count > 0)) != 0)
        return Abandon(model, result);

    // Marks a document that holds nothing yet, whose first record is taken whatever its number;
    // MergeRecord clears the mark.
    bool fresh = model.header.rowCount == 0 && model.header.lastSequence == 0;
    // Read once before merging, since a roll-over stamps the header anew and the remaining records
    // must still be compared with the previous backup.
    const std::time_t lastWrite = std::time_t(uint64_t(model.header.timeHigh) << 32 | model.header.timeLow);
    std::vector<const uint8_t*> records;
    // Walk cannot be stopped from its visitor, while the loop below has to return when a roll-over
    // fails, so the record pointers are collected first. They point into the dump, which must stay
    // in place.
    ring.Walk([&](const uint8_t* record) { records.push_back(record); });
    for (const uint8_t* record : records) {
        MergeRecord(model, record, lastWrite, fresh);
        // Checked after every record, so a document is closed as soon as it reaches the limit; a
        // limit of 0 means none.
        if (m_maxDataCount && model.header.rowCount >= m_maxDataCount) {
            // No Abandon is needed on failure, because RollOver has already given up the handle of
            // the full document.
            if ((result = RollOver(path, model, Ring::Number(record), fresh)) != 0)
                return result;
        }
    }
    if ((result = WriteModel(model)) != 0)
        return Abandon(model, result);
    return _Close(true, model.file.Release(), &model.header);
}

unsigned long CDocBuilderAlrBK::OpenCumulative(const QString& path, const Ring& ring, CAlarmBackupFile& model)
{
    bool isNew = false;
    unsigned long result = Create(path, false, model, isNew);
    if (result)
        return result;
    // A different header word means that the alarm numbers in the document no longer match those
    // in the ring, so merging by number would mix unrelated alarms.
    if (!isNew && uint16_t(model.header.headerWord) != ring.headerWord) {
        // The region was started again: the old document is moved aside whole.
        if (model.header.rowCount > 0) {
            if ((result = _Close(true, model.file.Release(), &model.header)) != 0 || (result = _Backup(path)) != 0)
                return result;
        } else {
            // A document without rows is deleted instead of being moved aside. The handle is
            // closed first, and with encryption both the working document and the one at path are
            // removed.
            model.file.Close();
            Storage().NimDeleteFile(m_workingPath);
            if (m_encrypted)
                Storage().NimDeleteFile(path);
        }
        if ((result = Create(path, true, model, isNew)) != 0)
            return result;
    }
    if (isNew)
        StampNow(model.header);
    return 0;
}

// Sorts a record into one of three cases by its number. With rows 12 to 40 in the document, 45 is
// appended, 9 is considered as an older alarm, and 20 is updated if it has a row and otherwise
// left out.
void CDocBuilderAlrBK::MergeRecord(CAlarmBackupFile& model, const uint8_t* record, std::time_t lastWrite,
                                   bool& fresh)
{
    const uint32_t number = Ring::Number(record);
    const uint8_t flags = record[ar::kFlagsAt] & ~ar::kHidden;
    _tagCSVHeader& header = model.header;
    auto found = model.rows.find(number);
    if (fresh || number > header.lastSequence) {
        // A new alarm: appended.
        if (header.rowCount == 0)
            header.firstSequence = number;
        model.rows[number] = {RecordCells(record, number), uint8_t(ar::kOccurred | (flags & kTracked))};
        ++header.rowCount;
        // The maximum keeps the last number from falling when a fresh document accepts a record
        // with a lower number.
        header.lastSequence = std::max(header.lastSequence, number);
        model.append = true;
        fresh = false;
    } else if (found == model.rows.end() && number <= header.firstSequence) {
        // An older alarm the document lacks: taken in only when it was
        // checked or restored since the document was last written.
        const bool checkedLater = (flags & ar::kChecked) && SixByteTime(record + ar::kCheckedAt) >= lastWrite;
        // The comparison includes equality, so a change made in the same second as the last write
        // still counts.
        const bool restoredLater = (flags & ar::kRestored) && SixByteTime(record + ar::kRestoredAt) >= lastWrite;
        if (checkedLater || restoredLater) {
            model.rows[number] = {RecordCells(record, number), uint8_t(ar::kOccurred | (flags & kTracked))};
            ++header.rowCount;
            header.firstSequence = number;
            model.rewrite = true;
        }
    } else if (found != model.rows.end()) {
        // A known alarm: its checked, restored and untraceable cells follow the record.
        CAlarmBackupFile::Row& row = found->second;
        // Only the tracked bits that differ remain: a row with 0x03 and a record with 0x07 give
        // 0x04, so just the restored cell is replaced.
        const uint8_t changed = uint8_t((row.flags ^ (ar::kOccurred | flags)) & kTracked);
        if (changed) {
            // The group and message cells of the row are left alone and keep the text they were
            // first written with.
            const QStringList cells = RecordCells(record, number);
            if (changed & ar::kChecked)
                row.cells[4] = cells[4];
            if (changed & ar::kRestored)
                row.cells[5] = cells[5];
            // An O is set but never taken back, even when the record no longer carries the flag.
            if ((changed & ar::kUntraceable) && (flags & ar::kUntraceable))
                row.cells[6] = QStringLiteral("O");
            // Derived from the cells and not copied from the record, so that the flags keep
            // matching the text, including an O that was left standing.
            row.flags = CAlarmBackupFile::CellFlags(row.cells);
            model.rewrite = true;
        }
    }
}

// Finishes the full document and goes on with an empty one. The rows must be written before the
// header is closed over them, and the document closed before _Backup moves it aside.
unsigned long CDocBuilderAlrBK::RollOver(const QString& path, CAlarmBackupFile& model, uint32_t number, bool& fresh)
{
    unsigned long result = WriteModel(model);
    if (result)
        return Abandon(model, result);
    _tagCSVHeader& header = model.header;
    if ((result = _Close(true, model.file.Release(), &header)) != 0)
        return result;
    if ((result = _Backup(path)) != 0)
        return result;
    bool isNew = false;
    if ((result = Create(path, true, model, isNew)) != 0)
        return result;
    StampNow(header);
    // A provisional value: while the new document has no rows, MergeRecord replaces it with the
    // number of the first alarm it takes.
    header.firstSequence = number;
    model.loadedLast = 0;
    model.loadedRows = 0;
    fresh = true;
    return 0;
}

unsigned long CDocBuilderAlrBK::Abandon(CAlarmBackupFile& model, unsigned long code)
{
    // WriteModel can fail with the document no longer open, in which case there is nothing to
    // close. Release hands the handle to _Close, so model does not keep it as well.
    if (model.file.IsOpen())
        _Close(false, model.file.Release(), &model.header);
    return code;
}

unsigned long CDocBuilderAlrBK::Create(const QString& path, bool createNew, CAlarmBackupFile& model, bool& isNew)
{
    HANDLE created = INVALID_HANDLE_VALUE;
    const unsigned long result = _Create(path, createNew, created, isNew, &model.header);
    // Done on failure too, so whatever handle _Create gave back belongs to model; if it gave none,
    // the invalid value leaves model.file not open.
    model.file.Reset(created);
    return result;
}
