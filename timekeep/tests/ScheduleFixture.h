#pragma once

#include "platform/Clock.h"
#include "scriven/machine/STKMC.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "testsupport/DeviceCodeWriter.h"
#include "testsupport/ScopedTimeZone.h"
#include "testsupport/ScriptAssembler.h"
#include "testsupport/ScriptFileServer.h"
#include "timekeep/exec/ScheduleExecWorker.h"

#include <gtest/gtest.h>

#include <ctime>

// Schedules on a fake clock in a pinned time zone, over the panel's internal
// device areas, where the actions' writes can be read back.
class ScheduleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CSharedMemory::Instance()->Init();
        CInternalMemory::Instance();
    }
    void TearDown() override
    {
        CScheduleExecWorker::ResetForTesting();
        STKMC::SetScriptLoader({});
        STKMC::DeleteGlobalData();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
    }

    // Seconds since 1970 of a local time in the pinned zone.
    static std::time_t At(int year, int month, int day, int hour, int minute, int second)
    {
        platform::LocalTime t;
        t.year = uint16_t(year);
        t.month = uint16_t(month);
        t.day = uint16_t(day);
        t.hour = uint16_t(hour);
        t.minute = uint16_t(minute);
        t.second = uint16_t(second);
        return platform::FromLocalTime(t);
    }

    // A word or a bit of the panel's HW area.
    static CDeviceInfo HwWord(uint32_t word, uint16_t size = 2)
    {
        return testsupport::MakeDevice(0, 0xFF, 0xFF, DEV_TYPE_WORD,
                                       MakeInternalAddress(DEV_AREA_HW, word), size, true);
    }
    static CDeviceInfo HwBit(uint32_t index)
    {
        return testsupport::MakeDevice(0, 0xFF, 0xFF, DEV_TYPE_BIT,
                                       MakeInternalAddress(DEV_AREA_HW, index), 1, true);
    }
    static uint32_t Read(const CDeviceInfo& device, int length)
    {
        uint32_t value = 0xEEEEEEEE;
        EXPECT_TRUE(CInternalMemory::GetInstance()->GetDevData(device, &value, length));
        return length == 4 ? value : length == 2 ? value & 0xFFFF : value & 0xFF;
    }
    static void Write(const CDeviceInfo& device, uint32_t value, int length)
    {
        EXPECT_TRUE(CInternalMemory::GetInstance()->SetDevData(device, &value, length));
    }

    // The script machines run this script file.
    void LoadScripts(const testsupport::ScriptAssembler& code)
    {
        m_scripts = code.Build();
        ASSERT_FALSE(m_scripts.isEmpty());
        testsupport::ServeScriptFile(m_scripts);
    }

    testsupport::ScopedTimeZone zone{"UTC0"};
    platform::FakeClock clock;
    platform::ScopedClock useClock{clock};

private:
    QByteArray m_scripts;
};
