#pragma once

#include "include/DeviceInfo.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/Graphic.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// A device of the panel's HW area (a bit, or a word of 2 bytes), not set.
inline CDeviceInfo* HwDevice(uint32_t index, uint8_t accessType)
{
    auto* device = new CDeviceInfo;
    device->m_bInternal = 1;
    device->m_Device.m_nConnection = 0;
    device->m_Device.m_nAccessType = accessType;
    device->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, index);
    device->m_Device.m_nSize = accessType == DEV_TYPE_BIT ? 1 : 2;
    return device;
}

// Device memory with the panel's internal areas: internal devices read valid,
// a PLC device that was never scanned does not.
class DeviceMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
    }
    void TearDown() override
    {
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
    }

    // A bit of the panel's HW words, set to value.
    static CDeviceInfo* HwBit(uint32_t index, uint8_t value)
    {
        auto* device = new CDeviceInfo;
        device->m_bInternal = 1;
        device->m_Device.m_nConnection = 0;
        device->m_Device.m_nAccessType = DEV_TYPE_BIT;
        device->m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, index);
        device->m_Device.m_nSize = 1;
        EXPECT_TRUE(CInternalMemory::GetInstance()->SetDevData(*device, &value, 1));
        return device;
    }
    // A PLC bit that no scan has read yet.
    static CDeviceInfo* UnreadPlcBit(uint32_t address)
    {
        auto* device = new CDeviceInfo;
        device->m_Device.m_nConnection = 0;
        device->m_Device.m_nNetwork = 0;
        device->m_Device.m_nStation = 1;
        device->m_Device.m_nAccessType = DEV_TYPE_BIT;
        device->m_Device.m_nAddress = address;
        device->m_Device.m_nSize = 1;
        return device;
    }
};

// A trigger the test sets, which counts how often it was asked (workers ask
// it at every period) and lets a test wait for the n-th question.
class CountingTrigger : public CActionTrigger {
public:
    bool IsTriggered() override
    {
        std::lock_guard lock(m_mutex);
        ++m_asked;
        m_cv.notify_all();
        return holds.load();
    }
    bool WaitAsked(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(10), [&] { return m_asked >= n; });
    }
    std::atomic<bool> holds{true};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_asked = 0;
};

// An action that records what the broker and its activator make it do.
class RecordingAction : public CObjectAction {
public:
    explicit RecordingAction(size_t slotCount = 0, int* deleted = nullptr) : m_deleted(deleted) { AddDeviceSlots(slotCount); }
    ~RecordingAction() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    void DoAction(platform::WindowId, QWidget* view) override
    {
        ++runs;
        if (CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance())
            currentWhileRunning = container->GetCurrentAction();
        _BeginPress(view);
        _EndPress();
    }
    void EndAction(QWidget* view) override
    {
        ++ends;
        _Release(view, Release::Redraw);
    }
    void AbortActivator() override
    {
        ++aborts;
        CObjectAction::AbortActivator();
    }

    int runs = 0;
    int ends = 0;
    int aborts = 0;
    CObjectAction* currentWhileRunning = nullptr;

private:
    int* m_deleted;
};

// The smallest object that follows the refresh, drawing and touch contract of
// the simple objects: shown while its trigger holds, touched only then.
class TestObject : public CGraphic {
public:
    explicit TestObject(QRect rect = QRect(10, 20, 30, 40), size_t slotCount = 0) : CGraphic(nullptr, 1)
    {
        SetOffset(rect.x(), rect.y());
        m_width = rect.width();
        m_height = rect.height();
        AddDeviceSlots(slotCount);
    }

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override
    {
        const bool changed = _UpdateVisible();
        if (addToRegion && changed)
            _AddToRegion(region);
        m_changed = changed;
        return changed;
    }
    void Draw(const QRegion*) override { ++draws; }
    void DrawDirectly(QPainter*) override { ++directDraws; }
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override
    {
        return _CommonRegionTest(region, onlyChanged, testRect);
    }
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex**,
                        bool**) override
    {
        if (!m_visible || !_IsPointIn(point))
            return 0;
        _AddTouched();
        *hit = true;
        if (GetAction())
            actions.push_back(GetAction());
        return 0;
    }
    void SetTouchMode(bool pressed) override { touchMode.push_back(pressed); }

    // One refresh and drawing pass as a screen runs it.
    void Refresh()
    {
        QRegion region;
        MakeDrawRegion(&region, true);
        if (IsRectInRegion(&region, false, true)) {
            LockElement();
            Draw(&region);
            UnlockElement();
        }
    }

    int BlinkClock() const { return m_blinkClock; }
    bool FlowAlarmChanged() const { return m_flowAlarmChanged; }
    bool RedrawAllRequested() const { return m_redrawAllRequest; }

    int draws = 0;
    int directDraws = 0;
    std::vector<bool> touchMode;
};
