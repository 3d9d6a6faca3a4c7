/*
 * Holds one alarm row as fixed-size values and hands them out by field kind, with each copy
 * limited to the smaller of the caller's size and the member's. Setting a group resolves its id
 * through CAlarmInfo at once, so the row keeps the resulting word or name and not the id.
 * Reference devices are kept in three parts, the values, their statuses and a borrowed display
 * list, which GetFieldEx joins into one entry per slot. The display list belongs to the caller and
 * has to outlive the row and its clones.
 */
#include "vistel/grids/RecordHistoryAlertor.h"

#include "kernit/project/AlarmInfo.h"

#include <algorithm>
#include <cstring>

namespace {

void CopyIn(void* member, uint32_t memberSize, const void* source, uint32_t size)
{
    std::memcpy(member, source, std::min(size, memberSize));
}

void CopyOut(void* out, uint32_t size, const void* member, uint32_t memberSize)
{
    std::memcpy(out, member, std::min(size, memberSize));
}

// A display entry whose first byte is 255 is not shown.
constexpr uint8_t kNotShown = 255;

}  // namespace

// make_unique zeroes the array, so the name reads as empty until a group is set.
CRecordHistoryAlertor::CRecordHistoryAlertor() : m_groupName(std::make_unique<char16_t[]>(kGroupNameChars)) {}

CRecordHistoryAlertor::~CRecordHistoryAlertor() = default;

// The group name gets its own array, since each row frees its own; the display list pointer is
// shared with the source row.
CRecordHistoryAlertor::CRecordHistoryAlertor(const CRecordHistoryAlertor& other)
    : CRecordObj(other),
      m_listKey(other.m_listKey),
      m_alarmId(other.m_alarmId),
      m_alarmValue(other.m_alarmValue),
      m_messageText(other.m_messageText),
      m_groupWord(other.m_groupWord),
      m_occurCount(other.m_occurCount),
      m_groupName(std::make_unique<char16_t[]>(kGroupNameChars)),
      m_groupNameUsed(other.m_groupNameUsed),
      m_refStatuses(other.m_refStatuses),
      m_refValues(other.m_refValues),
      m_refDisplay(other.m_refDisplay)
{
    std::memcpy(m_occurred, other.m_occurred, sizeof m_occurred);
    std::memcpy(m_repaired, other.m_repaired, sizeof m_repaired);
    std::memcpy(m_confirmed, other.m_confirmed, sizeof m_confirmed);
    std::memcpy(m_groupName.get(), other.m_groupName.get(), kGroupNameChars * sizeof(char16_t));
    std::memcpy(m_deviceText, other.m_deviceText, sizeof m_deviceText);
}

CRecordObj* CRecordHistoryAlertor::Clone() const
{
    return new CRecordHistoryAlertor(*this);
}

void CRecordHistoryAlertor::SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid)
{
    // Set before the null check, so a call without data still updates the row's flag.
    m_valid = valid;
    // Null clears the reference display list; every other kind needs data.
    if (kind == kRefDisplay) {
        // Here source is the list itself and not bytes to copy: the pointer is kept and size is
        // ignored.
        m_refDisplay = static_cast<const std::vector<_DEVDISP_INFO>*>(source);
        return;
    }
    if (!source)
        return;
    switch (kind) {
    case kOccurred: CopyIn(m_occurred, sizeof m_occurred, source, size); break;
    case kRepaired: CopyIn(m_repaired, sizeof m_repaired, source, size); break;
    case kConfirmed: CopyIn(m_confirmed, sizeof m_confirmed, source, size); break;
    case kMessageText: CopyIn(&m_messageText, 4, source, size); break;
    case kTag: CopyIn(&m_tag, 4, source, size); break;
    case kAlarmValue: CopyIn(&m_alarmValue, 4, source, size); break;
    case kListKey: CopyIn(&m_listKey, 4, source, size); break;
    case kAlarmId: CopyIn(&m_alarmId, 4, source, size); break;
    case kOccurCount: CopyIn(&m_occurCount, 2, source, size); break;
    case kRowNumber: CopyIn(&m_rowNumber, 4, source, size); break;
    case kGroup: {
        // The row shows the group's word, or its name when the word is 0.
        uint32_t groupId = 0;
        CopyIn(&groupId, 4, source, size);
        const CAlarmInfo* alarms = CAlarmInfo::GetInstance();
        const _ALARM_GROUP_INFO* group = alarms ? alarms->GetGroupTextInfo(groupId) : nullptr;
        // An unknown group leaves the former word and name in place.
        if (!group)
            break;
        m_groupWord = group->options;
        std::fill_n(m_groupName.get(), kGroupNameChars, u'\0');
        // A group with word 0 and name "Oven" stores the name and sets the flag to 1. With any
        // other word the name stays empty and the flag is 0.
        m_groupNameUsed = m_groupWord == 0 ? 1 : 0;
        if (m_groupNameUsed) {
            // One place is held back for the terminator, so at most 200 characters are kept.
            const qsizetype chars = std::min<qsizetype>(group->name.size(), kGroupNameChars - 1);
            std::memcpy(m_groupName.get(), group->name.utf16(), size_t(chars) * sizeof(char16_t));
        }
        break;
    }
    case kDeviceText:
        // Cleared first so that a shorter text does not keep the tail of the longer one before it.
        std::fill(std::begin(m_deviceText), std::end(m_deviceText), u'\0');
        // The last character stays a terminator.
        CopyIn(m_deviceText, sizeof m_deviceText - sizeof(char16_t), source, size);
        break;
    // The caller's size is not used for the reference arrays: the source must hold all ten slots,
    // 40 bytes of values here and 10 bytes of statuses below.
    case kRefValues: CopyIn(m_refValues.data(), sizeof m_refValues, source, sizeof m_refValues); break;
    case kRefStatuses: CopyIn(m_refStatuses.data(), sizeof m_refStatuses, source, sizeof m_refStatuses); break;
    default: break;
    }
}

uint32_t CRecordHistoryAlertor::GetField(uint32_t kind, void* out, uint32_t size)
{
    if (!out)
        return m_valid;
    switch (kind) {
    case kOccurred: CopyOut(out, size, m_occurred, 6); break;
    case kRepaired: CopyOut(out, size, m_repaired, 6); break;
    case kConfirmed: CopyOut(out, size, m_confirmed, 6); break;
    case kMessageText: CopyOut(out, size, &m_messageText, 4); break;
    case kTag: CopyOut(out, size, &m_tag, 4); break;
    case kGroup: CopyOut(out, size, &m_groupWord, 4); break;
    case kAlarmValue: CopyOut(out, size, &m_alarmValue, 4); break;
    case kListKey: CopyOut(out, size, &m_listKey, 4); break;
    case kAlarmId: CopyOut(out, size, &m_alarmId, 4); break;
    case kRowNumber: CopyOut(out, size, &m_rowNumber, 4); break;
    case kOccurCount: {
        // The count is held in 16 bits; widening it gives a 4-byte reader a zero upper half
        // instead of bytes from the next member.
        const uint32_t count = m_occurCount;
        CopyOut(out, size, &count, 4);
        break;
    }
    case kDeviceText: {
        // The text without its terminator; a reader with room gets one too.
        const uint32_t bytes = uint32_t(std::char_traits<char16_t>::length(m_deviceText) * sizeof(char16_t));
        CopyOut(out, size, m_deviceText, bytes + sizeof(char16_t));
        break;
    }
    case kGroupName: {
        // Cleared storage and the 200-character limit guarantee a terminator for this search. A
        // name of 4 characters offers 10 bytes, terminator included.
        const uint32_t chars = uint32_t(std::char_traits<char16_t>::length(m_groupName.get()));
        CopyOut(out, size, m_groupName.get(), (chars + 1) * uint32_t(sizeof(char16_t)));
        break;
    }
    case kGroupNameUsed: CopyOut(out, size, &m_groupNameUsed, 1); break;
    case kRefValues: CopyOut(out, size, m_refValues.data(), sizeof m_refValues); break;
    case kRefStatuses: CopyOut(out, size, m_refStatuses.data(), sizeof m_refStatuses); break;
    default: break;
    }
    return m_valid;
}

bool CRecordHistoryAlertor::GetFieldEx(uint32_t kind, void* out, bool* valid, uint32_t size)
{
    // Stays true except for a shown reference slot whose status is 0; the row's own flag goes out
    // as the return value.
    if (valid)
        *valid = true;
    // Kinds 240 to 249 are single slots here, so 240 means slot 0, whereas GetField answers 240
    // with all ten raw values.
    if (kind < kRefValues || kind >= kRefValues + kRefSlots)
        return (GetField(kind, out, size) & 0xFF) != 0;
    if (!out || size == 0)
        return m_valid != 0;
    auto* bytes = static_cast<uint8_t*>(out);
    const unsigned n = kind - kRefValues;
    // With no list, or a list shorter than the slot number, the slot reads as not shown: just the
    // first byte is written and the rest of out is untouched.
    if (!m_refDisplay || n >= m_refDisplay->size()) {
        bytes[0] = kNotShown;
        return m_valid != 0;
    }
    const _DEVDISP_INFO& shown = (*m_refDisplay)[n];
    // The result is the display entry followed directly by the 4-byte device value. A caller needs
    // room for sizeof(_DEVDISP_INFO) + 4 bytes, since a smaller size cuts the value off first.
    uint8_t entry[sizeof(_DEVDISP_INFO) + 4] = {};
    std::memcpy(entry, &shown, sizeof shown);
    if (entry[0] == kNotShown) {
        bytes[0] = kNotShown;
        return m_valid != 0;
    }
    std::memcpy(entry + sizeof shown, &m_refValues[n], 4);
    CopyOut(out, size, entry, sizeof entry);
    // Kind 243 takes display entry, value and status from index 3, so the display list has to be
    // in the same order as the two arrays.
    if (valid)
        *valid = m_refStatuses[n] != 0;
    return m_valid != 0;
}
