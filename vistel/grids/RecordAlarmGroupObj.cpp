/*
 * Stores a row's number, level and group id as raw 32-bit values and works out its text and group
 * word when they are read. Both come from the CAlarmInfo singleton, looked up by the stored id, so
 * the row keeps no copy of the project's group data. Copies stop at the smaller of the caller's
 * size and the field's.
 */
#include "vistel/grids/RecordAlarmGroupObj.h"

#include "kernit/project/AlarmInfo.h"

#include <QString>

#include <algorithm>
#include <cstring>

void CRecordAlarmGroupObj::SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid)
{
    // Taken even when source is null, so the flag can change while the values stay.
    m_valid = valid;
    if (!source)
        return;
    switch (kind) {
    case kRowNumber: std::memcpy(&m_rowNumber, source, std::min<uint32_t>(size, 4)); break;
    case kDepth: std::memcpy(&m_depth, source, std::min<uint32_t>(size, 4)); break;
    case kGroupId: std::memcpy(&m_groupId, source, std::min<uint32_t>(size, 4)); break;
    default: break;
    }
}

uint32_t CRecordAlarmGroupObj::GetField(uint32_t kind, void* out, uint32_t size)
{
    if (!out)
        return m_valid;
    const CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    const _ALARM_GROUP_INFO* group = alarms ? alarms->GetGroupTextInfo(m_groupId) : nullptr;
    switch (kind) {
    case kRowNumber: std::memcpy(out, &m_rowNumber, std::min<uint32_t>(size, 4)); break;
    case kDepth: std::memcpy(out, &m_depth, std::min<uint32_t>(size, 4)); break;
    case kGroupId: std::memcpy(out, &m_groupId, std::min<uint32_t>(size, 4)); break;
    case kGroupWordAndDepth: {
        // A group the project gives no text still has its level: without it
        // the row would read as the "ALL" row.
        const uint32_t pair[2] = {group ? group->options : 0, m_depth};
        std::memcpy(out, pair, std::min<uint32_t>(size, sizeof pair));
        break;
    }
    // Level 2 with a group named "Oven" reads as "--Oven", copied without a terminator.
    case kText: {
        QString text =
            m_depth == 0 ? QStringLiteral("ALL") : QString(int(m_depth), QLatin1Char('-'));
        if (group)
            text += group->name;
        const uint32_t bytes = uint32_t(text.size()) * uint32_t(sizeof(char16_t));
        std::memcpy(out, text.utf16(), std::min(size, bytes));
        break;
    }
    default: break;
    }
    return m_valid;
}
