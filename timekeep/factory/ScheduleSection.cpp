/*
 * Loads a section's schedules by giving the factory the unread bytes and moving on by the length
 * it reports. Schedules and the script devices they need are appended to the caller's lists, so
 * entries already there stay.
 */
#include "timekeep/factory/ScheduleSection.h"

#include "kernit/project/ScreenList.h"
#include "platform/DebugLog.h"
#include "timekeep/factory/ScheduleFactory.h"
#include "timekeep/filter/ScheduleFilter.h"

void LoadScheduleSection(uint16_t count, platform::ByteReader& body, platform::Event* stopEvent,
                         std::vector<std::unique_ptr<CScheduleFilter>>& filters,
                         std::vector<CDeviceInfo>& scriptDevices)
{
    CScheduleFactory factory;
    const CScreenList* screens = CScreenList::GetInstance();
    for (uint16_t i = 0; i < count; ++i) {
        const size_t start = body.Pos();
        // A record's length is known only after parsing, so the factory gets everything left. The
        // Seek below then sets the reader just behind the record: start 20 and 12 bytes used give
        // 32.
        const std::span<const uint8_t> rest = body.Take(body.Remaining());
        CScheduleFilter* filter = nullptr;
        uint16_t scriptKey = 0;
        // The host polls schedules, yet they are made as thread watchers.
        const uint32_t used =
            factory.CreateScriptFilter(&filter, WT_THREAD, stopEvent, rest, &scriptKey);
        if (used == 0) {
            platform::DebugLog(QStringLiteral("schedule section: record %1 of %2 cannot be read; "
                                              "the records after it are dropped")
                                   .arg(i + 1)
                                   .arg(count));
            // With no length for this record, the start of the next one is unknown, so loading
            // cannot resume.
            body.Fail();
            return;
        }
        body.Seek(start + used);
        // The vector's unique_ptr takes over the schedule from here.
        filters.emplace_back(filter);
        if (screens)
            screens->GetScriptMonitorDevs(scriptKey, scriptDevices);
    }
}
