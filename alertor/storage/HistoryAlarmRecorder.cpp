/*
 * Keeps the history alarms in a region of the archive: a head with signature, sync id, count,
 * front, rear and sequence, then records of fixed size. Init either loads the head and existing
 * records or starts the region again, and so sets m_front and m_rear, on which the other methods
 * rely. WriteAlarmData appends an occurrence at the rear and later stamps confirmation, repair or
 * deletion into that same record through its address. Renew rewrites the records from a list,
 * while ReadBackupImage and GetRecordsBytes copy head and records out with the head adjusted to
 * the copy.
 */
#include "alertor/storage/HistoryAlarmRecorder.h"

#include "alertor/devices/AlarmDevices.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/backup/AlarmRecordLayout.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/system/CommUtility.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Poster.h"

#include <cstring>

namespace ar = alarm_region;

namespace {

constexpr uint32_t kSyncIdAddress = CHistoryAlarmRecorder::kRegionStart + ar::kIdAt;
// The panel's alarm region, as the main window reports its layout.
constexpr uintptr_t kAlarmRegionLayout = 4;

void Put16(uint8_t* at, uint16_t value) { std::memcpy(at, &value, 2); }
void Put32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

}  // namespace

CHistoryAlarmRecorder::CHistoryAlarmRecorder()
    : m_archive(CNimArchiveManager::GetInstance(ARCHIVE_ALR, 1))
{
}

CHistoryAlarmRecorder::~CHistoryAlarmRecorder()
{
    if (m_archive)
        CNimArchiveManager::ReleaseInstance(ARCHIVE_ALR, 0);
}

// Six bytes: year, month, day, hour, minute, second. Since 2000 + 48 is a multiple of 256, the
// year byte counts from 2000: 2024 gives 2072 % 256 = 24, and ReadStamp adds the 2000 back. Years
// 2000 to 2255 survive the round trip.
void CHistoryAlarmRecorder::MakeStamp(std::time_t time, uint8_t* stamp)
{
    const platform::LocalTime t = platform::ToLocalTime(time);
    stamp[0] = static_cast<uint8_t>((t.year + 48) % 256);
    stamp[1] = static_cast<uint8_t>(t.month);
    stamp[2] = static_cast<uint8_t>(t.day);
    stamp[3] = static_cast<uint8_t>(t.hour);
    stamp[4] = static_cast<uint8_t>(t.minute);
    stamp[5] = static_cast<uint8_t>(t.second);
}

std::time_t CHistoryAlarmRecorder::ReadStamp(const uint8_t* stamp)
{
    std::array<uint8_t, 6> bytes;
    std::memcpy(bytes.data(), stamp, 6);
    CCommUtility::ValidateCTime(bytes);
    platform::LocalTime t;
    t.year = static_cast<uint16_t>(2000 + bytes[0]);
    t.month = bytes[1];
    t.day = bytes[2];
    t.hour = bytes[3];
    t.minute = bytes[4];
    t.second = bytes[5];
    return platform::FromLocalTime(t);
}

// Reuses the region only if the signature matches, a nonzero sync id is stored, no reset is asked
// and the head passes LoadHead. A nonzero syncId that differs from the stored one first clears the
// region, so records of another id are not loaded. With syncId 0 that comparison is skipped.
bool CHistoryAlarmRecorder::Init(bool reset, bool full, int maxRecords,
                                 std::list<_MEM_ALARM_INFO>* loaded, uint64_t syncId)
{
    if (!m_archive)
        return false;
    if (syncId != 0) {
        uint64_t stored = 0;
        m_archive->Read(kSyncIdAddress, &stored, 8);
        if (stored != syncId) {
            CNimArchiveManager::InitRegion(ARCHIVE_ALR, 1);
            m_archive->Write(kSyncIdAddress, &syncId, 8);
        }
    }
    uint16_t signature = 0;
    uint64_t stored = 0;
    m_archive->Read(kRegionStart + ar::kSignatureAt, &signature, 2);
    m_archive->Read(kSyncIdAddress, &stored, 8);
    if (signature == ar::kSignature && stored != 0 && !reset && LoadHead()) {
        if (loaded)
            LoadRecords(maxRecords, *loaded);
        return true;
    }
    // Without a reset this point means that the region was unusable, so the start is always full.
    // With a reset, the caller's full decides.
    return InitializeRegion(full || !reset);
}

// Empties the region by moving front and rear to the first record; the old record bytes are not
// erased. Unless full is set, the sequence keeps the value held in memory, so numbering goes on.
bool CHistoryAlarmRecorder::InitializeRegion(bool full)
{
    if (!m_archive)
        return false;
    m_front = m_rear = kFirstRecord;
    m_written = 0;
    const uint16_t signature = ar::kSignature;
    bool ok = m_archive->Write(kRegionStart + ar::kSignatureAt, &signature, 2);
    if (full) {
        // The remainder keeps the tick count within 16 bits: 123456 gives 3456.
        const uint16_t stamp = static_cast<uint16_t>(platform::CurrentClock().TickCount() % 10000);
        ok = m_archive->Write(kRegionStart + ar::kHeaderWordAt, &stamp, 2) && ok;
        m_sequence = 0;
        CAlarmDevices::Current().WriteSystemBit(HS_BIT_HISTORY_ALARM_FULL, false);
    }
    // WriteHead stands first so that it runs even when an earlier write failed.
    return WriteHead() && ok;
}

bool CHistoryAlarmRecorder::WriteHead()
{
    // A picture of the head from kCountAt on. The second write takes 12 bytes from offset 12, so
    // oldest, newest and sequence must lie next to each other there, the order in which LoadHead
    // reads them back.
    uint8_t head[24] = {};
    Put16(head + 0, m_written);
    Put32(head + ar::kOldestAt - ar::kCountAt, m_front);
    Put32(head + ar::kNewestAt - ar::kCountAt, m_rear);
    Put32(head + ar::kSequenceAt - ar::kCountAt, m_sequence);
    // The count is 16 bits wide in the region; the two bytes after it stay unused.
    return m_archive->Write(kRegionStart + ar::kCountAt, head, 2) &&
           m_archive->Write(kRegionStart + ar::kOldestAt, head + 12, 12);
}

bool CHistoryAlarmRecorder::LoadHead()
{
    uint8_t head[32] = {};
    if (!m_archive->Read(kRegionStart, head, sizeof head))
        return false;
    platform::ByteReader in(head, sizeof head);
    in.Seek(ar::kCountAt);
    m_written = in.ReadU16();
    in.Seek(ar::kOldestAt);
    m_front = in.ReadU32();
    m_rear = in.ReadU32();
    m_sequence = in.ReadU32();
    return Rebase();
}

bool CHistoryAlarmRecorder::Rebase()
{
    // The region may come from the panel, whose layout puts it elsewhere. The
    // main window answers 0 when it cannot tell; the offsets then stay ours.
    const intptr_t start = platform::SendMsg(CProductInfo::GetMainWindow(), UM_GET_NVRAM_LAYOUT,
                                             kAlarmRegionLayout, 0);
    if (start != 0) {
        // Unsigned arithmetic wraps, so this moves both ways: a layout that starts 0x100 above
        // kRegionStart gives 0xFFFFFF00, and adding that lowers front and rear by 0x100.
        const uint32_t shift = kRegionStart - static_cast<uint32_t>(start);
        m_front += shift;
        m_rear += shift;
    }
    // Equal front and rear are valid and mean an empty region. The remainder test rejects a rear
    // that would cut a record in two.
    const bool inside = m_front >= kFirstRecord && m_front <= m_rear && m_rear <= kRegionEnd &&
                        (m_rear - m_front) % ar::kRecordBytes == 0;
    if (!inside) {
        platform::DebugLog(
            QStringLiteral("history alarm region: front 0x%1 and rear 0x%2 lie outside the "
                           "region; it is started again")
                .arg(m_front, 0, 16)
                .arg(m_rear, 0, 16));
    }
    return inside;
}

// Walks from the rear to the front, so loaded receives the newest record first. Hidden records are
// left out but still count towards maxRecords: with a limit of 3 and one hidden among the newest
// three, two are returned. A failed read ends the walk and keeps what was found.
void CHistoryAlarmRecorder::LoadRecords(int maxRecords, std::list<_MEM_ALARM_INFO>& loaded)
{
    int seen = 0;
    for (uint32_t at = m_rear; at >= m_front + ar::kRecordBytes && seen < maxRecords; ++seen) {
        at -= ar::kRecordBytes;
        _MEM_ALARM_INFO info;
        info.address = at;
        if (!m_archive->Read(at, info.record.data(), ar::kRecordBytes))
            break;
        if (!(info.record[ar::kFlagsAt] & ar::kHidden))
            loaded.push_back(info);
    }
}

// Fills one whole record; the confirmation and repair stamps stay zero unless state carries their
// bits. The alarm number is split over two separate bytes, 0x0123 going in as 0x23 and 0x01, while
// the field at kNumberAt takes the sequence.
void CHistoryAlarmRecorder::BuildRecord(const _HISTORY_ALARM_RECORD& record, uint8_t state,
                                        uint8_t* bytes) const
{
    std::memset(bytes, 0, ar::kRecordBytes);
    Put32(bytes + ar::kGroupIdAt, record.groupId);
    Put32(bytes + ar::kListIdAt, record.listId);
    Put32(bytes + ar::kAlarmIdAt, record.alarmId);
    bytes[ar::kNumberLowAt] = static_cast<uint8_t>(record.number);
    bytes[ar::kTextGroupAt] = record.displayByte;
    Put16(bytes + ar::kTextIdAt, record.textId);
    bytes[ar::kFlagsAt] = state;
    Put16(bytes + ar::kOccurCountAt, record.occurCount);
    bytes[ar::kNumberHighAt] = static_cast<uint8_t>(record.number >> 8);
    Put32(bytes + ar::kNumberAt, record.sequence);
    MakeStamp(record.occurred, bytes + ar::kOccurredAt);
    if (state & ar::kChecked)
        MakeStamp(record.confirmTime, bytes + ar::kCheckedAt);
    if (state & ar::kRestored)
        MakeStamp(record.repairTime, bytes + ar::kRestoredAt);
}

// An occurrence is appended and gives the record its address and sequence. The other known kinds
// change the archived record in place, and an unknown kind returns kWritten without touching the
// archive.
int CHistoryAlarmRecorder::WriteAlarmData(_HISTORY_ALARM_RECORD& record, int kind)
{
    if (!m_archive)
        return kNoArchive;
    uint8_t stamp[6];
    switch (kind) {
    case kOccurrence: {
        // Records are not wrapped round to the start: once the next one would pass the region's
        // end, the caller gets kNoRoom.
        if (m_rear + ar::kRecordBytes > kRegionEnd)
            return kNoRoom;
        if (m_sequence == kExhausted) {
            CAlarmDevices::Current().WriteSystemBit(HS_BIT_HISTORY_ALARM_FULL, true);
            return kFailed;
        }
        ++m_written;
        record.sequence = ++m_sequence;
        uint8_t bytes[ar::kRecordBytes];
        BuildRecord(record, ar::kOccurred, bytes);
        if (!m_archive->Write(m_rear, bytes, ar::kRecordBytes))
            return kFailed;
        // Rear moves only after the record is written, so the head never points past bytes that
        // were not stored.
        record.address = m_rear;
        m_rear += ar::kRecordBytes;
        if (!WriteHead())
            return kFailed;
        return MarkState(record.address, ar::kOccurred);
    }
    case kConfirmation: MakeStamp(record.confirmTime, stamp); break;
    case kRepair: MakeStamp(record.repairTime, stamp); break;
    case kDeletion: MakeStamp(platform::CurrentClock().Time(), stamp); break;
    default: return kWritten;
    }
    // Catches a record that has no place in the archive, whose address is 0; otherwise the stamp
    // would land outside the records.
    if (record.address < kFirstRecord)
        return kFailed;
    // Both tables are indexed by kind, so their order must follow the values of kConfirmation,
    // kRepair and kDeletion.
    static constexpr unsigned kStampAt[] = {0, ar::kCheckedAt, ar::kRestoredAt, ar::kDeletedAt};
    static constexpr uint8_t kBit[] = {0, ar::kChecked, ar::kRestored, ar::kHidden};
    // The stamp goes in before its flag, so a failed stamp write leaves the flag unset.
    if (!m_archive->Write(record.address + kStampAt[kind], stamp, 6))
        return kFailed;
    return MarkState(record.address, kBit[kind]);
}

int CHistoryAlarmRecorder::MarkState(uint32_t address, uint8_t bit)
{
    // Read first so that the bits set earlier survive: a confirmed record that is repaired carries
    // both.
    uint8_t state = 0;
    m_archive->Read(address + ar::kFlagsAt, &state, 1);
    state |= bit;
    return m_archive->Write(address + ar::kFlagsAt, &state, 1) ? kWritten : kFailed;
}

// Writes the list to the region from the first record on, in list order, and gives each written
// record its new address. Sequence numbers are taken from the records, not issued again. It stops
// at the first record that does not fit or cannot be written.
void CHistoryAlarmRecorder::Renew(const std::list<std::unique_ptr<_HISTORY_ALARM_RECORD>>& records)
{
    if (!InitializeRegion(false))
        return;
    for (const auto& record : records) {
        if (m_rear + ar::kRecordBytes > kRegionEnd)
            break;
        uint8_t state = ar::kOccurred;
        if (record->confirmed)
            state |= ar::kChecked;
        if (record->repaired)
            state |= ar::kRestored;
        uint8_t bytes[ar::kRecordBytes];
        BuildRecord(*record, state, bytes);
        if (!m_archive->Write(m_rear, bytes, ar::kRecordBytes))
            break;
        record->address = m_rear;
        m_rear += ar::kRecordBytes;
        ++m_written;
    }
    m_archive->Write(kRegionStart + ar::kCountAt, &m_written, 2);
}

// Builds head plus records without a gap, even when m_front lies beyond the first record. Three
// records give kRingStart + 3 * kRecordBytes bytes; an empty region gives the head alone and skips
// the second read.
bool CHistoryAlarmRecorder::ReadUsed(QByteArray& image)
{
    if (!m_archive || m_rear < m_front)
        return false;
    image.resize(static_cast<qsizetype>(m_rear - m_front + ar::kRingStart));
    if (!m_archive->Read(kRegionStart, image.data(), ar::kRingStart))
        return false;
    return m_rear == m_front ||
           m_archive->Read(m_front, image.data() + ar::kRingStart, m_rear - m_front);
}

bool CHistoryAlarmRecorder::ReadBackupImage(QByteArray& image)
{
    if (!ReadUsed(image))
        return false;
    // Archive addresses mean nothing inside the copy, so oldest becomes 0 and newest the length of
    // the record data. The 32-bit count also overwrites the two unused bytes after the 16-bit one.
    auto* head = reinterpret_cast<uint8_t*>(image.data());
    Put32(head + ar::kCountAt, m_written);
    Put32(head + ar::kOldestAt, 0);
    Put32(head + ar::kNewestAt, m_rear - m_front);
    return true;
}

// A mask of zero or less copies the used region whole. Otherwise only records whose group holds
// every bit of the mask are taken: mask 6 accepts group 7 but not group 4. Hidden records are not
// filtered out here.
bool CHistoryAlarmRecorder::GetRecordsBytes(int groupMask, int headMode, QByteArray& image)
{
    if (groupMask <= 0) {
        if (!ReadUsed(image))
            return false;
        auto* head = reinterpret_cast<uint8_t*>(image.data());
        Put32(head + ar::kCountAt, m_written);
        Put32(head + ar::kOldestAt, m_front - kFirstRecord);
        return true;
    }
    QByteArray used;
    if (!ReadUsed(used))
        return false;
    const qsizetype headSize = headMode == 1 ? 24 : ar::kRingStart;
    image = used.left(headSize);
    // Even a short head is first grown to full size, so the head fields can be set at their usual
    // offsets. The surplus is cut at the end, which moves the records down to byte 24.
    image.resize(ar::kRingStart);
    uint32_t copied = 0;
    const auto mask = static_cast<uint32_t>(groupMask);
    for (qsizetype at = ar::kRingStart; at + ar::kRecordBytes <= used.size();
         at += ar::kRecordBytes) {
        uint32_t group = 0;
        std::memcpy(&group, used.constData() + at + ar::kGroupIdAt, 4);
        if ((group & mask) != mask)
            continue;
        image.append(used.constData() + at, ar::kRecordBytes);
        ++copied;
    }
    auto* head = reinterpret_cast<uint8_t*>(image.data());
    Put32(head + ar::kCountAt, copied);
    Put32(head + ar::kOldestAt, m_front - kFirstRecord);
    Put32(head + ar::kNewestAt, copied * ar::kRecordBytes);
    // A short head carries no more than its 24 bytes.
    if (headSize < ar::kRingStart)
        image.remove(headSize, ar::kRingStart - headSize);
    return true;
}
