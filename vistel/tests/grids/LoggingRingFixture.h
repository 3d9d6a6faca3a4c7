#pragma once

#include "diarist/recorder/BitLoggingRecorder.h"
#include "diarist/recorder/WordLoggingRecorder.h"
#include "diarist/tests/LoggingFixture.h"
#include "vistel/grids/DataProvider.h"
#include "vistel/grids/RecordDiarist.h"

#include <memory>
#include <vector>

namespace gridtest {

// Logging rings in the battery-backed memory, registered in the logging
// registry by number the way the logging factory does.
class LoggingRingTest : public LoggingTest {
protected:
    void TearDown() override
    {
        m_rings.clear();
        LoggingTest::TearDown();
    }

    // A ring of `slotCount` slotCount (one stays free) of `entries` word samples of
    // `width` bytes, or of bit samples when width is 1; registered as `number`.
    CLoggingRecorder& MakeRing(uint8_t number, uint32_t slotCount, uint8_t entries, uint8_t width, bool loop = true)
    {
        namespace lg = logging_region;
        const uint32_t recordBytes = width == 1 ? 24 : 16 + entries * width;
        const uint32_t fields[6] = {m_nextRingStart, recordBytes * slotCount, 0, 0, 0, 0};
        m_nextRingStart += recordBytes * slotCount;
        CNVRAMManager::GetInstance()->Write(lg::DescriptorOffset(number), fields, sizeof fields);
        std::unique_ptr<CLoggingRecorder> ring;
        if (width == 1)
            ring = std::make_unique<CBitLoggingRecorder>(true, lg::DescriptorOffset(number), number, entries, loop,
                                                         false, false, true, 0);
        else
            ring = std::make_unique<CWordLoggingRecorder>(true, lg::DescriptorOffset(number), number, entries, loop,
                                                          false, false, true, 0, width);
        CLoggingInfo::Instance()->AddLoggingRecorderObj(number, ring.get());
        m_rings.push_back(std::move(ring));
        return *m_rings.back();
    }

    // Writes one record: entry k gets base + k (bit rings: bit k of base).
    void Put(CLoggingRecorder& ring, uint32_t base)
    {
        for (unsigned k = 0; k < ring.GetEntryCount(); ++k) {
            const uint32_t value = ring.GetValueWidth() == 1 ? (base >> k & 1) : base + k;
            ring.WriteSample(k, true, reinterpret_cast<const uint8_t*>(&value), ring.GetValueWidth());
        }
        ring.WriteLoggingDataHeader();
        ASSERT_TRUE(ring.MoveNext());
        clock.Advance(1000);
    }

    // Records 1..n holding 100 * log number + entry.
    void PutLogs(CLoggingRecorder& ring, uint32_t n)
    {
        for (uint32_t log = 1; log <= n; ++log)
            Put(ring, 100 * log);
    }

    // Installs `rows` logging records in a provider's page.
    static void InstallRecords(CDataProvider& provider, uint32_t rows)
    {
        for (uint32_t i = 0; i < rows; ++i)
            provider.SetRecord(i, new CRecordDiarist);
    }

    // Kind 1 of a row: its log number and entry.
    static uint32_t LogNumber(CRecordObj* record)
    {
        uint32_t number = 0;
        record->GetField(CRecordDiarist::kLogNumber, &number, 4);
        return number;
    }

private:
    std::vector<std::unique_ptr<CLoggingRecorder>> m_rings;
    uint32_t m_nextRingStart = 0;
};

}  // namespace gridtest
