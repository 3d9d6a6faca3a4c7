#pragma once

#include "include/UserMessages.h"
#include "kernit/project/ScreenInfo.h"
#include "kernit/tests/ProjectFixture.h"
#include "platform/ByteWriter.h"
#include "platform/Poster.h"
#include "tagpool/memory/InternalMemory.h"
#include "tagpool/memory/SharedMemory.h"
#include "testsupport/ScreenDataWriter.h"
#include "vistel/conditions/Range.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/Graphic.h"
#include "vistel/windows/WindowBroker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A window that reports its deletion.
class FakeWindow : public CTicketWindow {
public:
    FakeWindow(platform::WindowId id, int* deleted = nullptr) : m_id(id), m_deleted(deleted) {}
    ~FakeWindow() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    platform::WindowId GetId() const override { return m_id; }

private:
    platform::WindowId m_id;
    int* m_deleted;
};

// Window objects over a project whose screens have records, device memory
// with the panel's internal areas, and a recording poster that stands for
// the screen window: Deliver plays the screen window's side of the popup
// requests posted so far (its broker takes an opened ticket and deletes a
// closed one, an unknown ticket is ignored).
class WndObjTest : public ProjectTest {
protected:
    static constexpr platform::WindowId kScreenWindow = 0x700;
    static constexpr uint32_t kHwBits = 100 * 16;

    void SetUp() override
    {
        ProjectTest::SetUp();
        CSharedMemory::Instance()->Init();
        CGlobalObjectContainer::Instance();
        CScreenList::Instance();
        broker = CWindowBroker::Instance(kScreenWindow);
    }
    void TearDown() override
    {
        Deliver();
        CWindowBroker::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
        CSharedMemory::ResetForTesting();
        CInternalMemory::ResetForTesting();
        ProjectTest::TearDown();
    }

    // A screen record of the size given.
    static void AddScreen(uint8_t kind, uint16_t number, uint16_t width, uint16_t height)
    {
        CScreenInfo* screen = CScreenList::GetInstance()->AddScreenInfoObj(kind, number);
        screen->SetWidth(width);
        screen->SetHeight(height);
    }

    // A device of the panel's HW area: a bit, or a word of `size` bytes.
    static CDeviceInfo HwDevice(uint8_t accessType, uint32_t index, uint16_t size)
    {
        CDeviceInfo device;
        device.m_bInternal = 1;
        device.m_Device.m_nConnection = 0;
        device.m_Device.m_nAccessType = accessType;
        device.m_Device.m_nAddress = MakeInternalAddress(DEV_AREA_HW, index);
        device.m_Device.m_nSize = size;
        return device;
    }
    static CDeviceInfo HwBit(uint32_t n) { return HwDevice(DEV_TYPE_BIT, kHwBits + n, 1); }
    // A PLC device that no scan has read: every read of it fails.
    static CDeviceInfo UnreadPlcDevice(uint16_t size)
    {
        CDeviceInfo device;
        device.m_Device.m_nStation = 1;
        device.m_Device.m_nAccessType = size == 1 ? DEV_TYPE_BIT : DEV_TYPE_WORD;
        device.m_Device.m_nAddress = 0x1234;
        device.m_Device.m_nSize = size;
        return device;
    }
    template <class T>
    static void Set(const CDeviceInfo& device, T value)
    {
        ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(device, &value, int(sizeof(T))));
    }
    static uint8_t ReadBit(const CDeviceInfo& device)
    {
        uint8_t value = 0xEE;
        CInternalMemory::GetInstance()->GetDevData(device, &value, 1);
        return value;
    }

    // A condition on the object's value as the factory parses it.
    static std::unique_ptr<CRange> Condition(const testsupport::RangeRecord& record)
    {
        platform::ByteWriter out;
        testsupport::WriteRange(out, record);
        CRange* range = nullptr;
        CGraphicFactory()._MakeRange(&range, out.Bytes(), nullptr);
        return std::unique_ptr<CRange>(range);
    }
    // "value < limit" on a value of the data kind.
    static testsupport::RangeRecord Below(uint32_t limit, uint8_t dataKind = DATAKIND_U16)
    {
        testsupport::RangeRecord range;
        range.dataKind = dataKind;
        testsupport::RangeTerm term;
        term.kind = 11;
        term.op = CMP_LT;
        term.constant = limit;
        range.terms = {term};
        return range;
    }

    // One refresh as the host runs it; the region it asked to redraw.
    static QRegion Refresh(CGraphic& object, bool* changed = nullptr)
    {
        QRegion region;
        const bool result = object.MakeDrawRegion(&region, true);
        if (changed)
            *changed = result;
        return region;
    }

    // The screen window's side of the popup requests posted since the last call.
    void Deliver()
    {
        const std::vector<platform::PostedMessage> messages = poster.Messages();
        for (; m_delivered < messages.size(); ++m_delivered) {
            const platform::PostedMessage& message = messages[m_delivered];
            auto* ticket = reinterpret_cast<CWindowTicket*>(message.wParam);
            CWindowBroker* held = CWindowBroker::GetInstance(message.window);
            if (!held)
                continue;
            if (message.message == UM_OPEN_POPUP_WND)
                Open(*held, ticket);
            else if (message.message == UM_CLOSE_POPUP_WND && held->RemoveObjectTicket(ticket)) {
                ticket->Close();
                delete ticket;
            }
        }
    }
    // The popup requests posted so far: (message, ticket).
    std::vector<std::pair<uint32_t, CWindowTicket*>> Requests() const
    {
        std::vector<std::pair<uint32_t, CWindowTicket*>> requests;
        for (const platform::PostedMessage& message : poster.Messages())
            if (message.message == UM_OPEN_POPUP_WND || message.message == UM_CLOSE_POPUP_WND)
                requests.emplace_back(message.message, reinterpret_cast<CWindowTicket*>(message.wParam));
        return requests;
    }
    size_t Opens() const { return poster.Count(UM_OPEN_POPUP_WND); }
    size_t Closes() const { return poster.Count(UM_CLOSE_POPUP_WND); }

    platform::RecordingPoster poster;
    platform::ScopedPoster scopedPoster{poster};
    CWindowBroker* broker = nullptr;

private:
    void Open(CWindowBroker& held, CWindowTicket* ticket)
    {
        if (held.IsExistedInObjList(ticket)) {
            if (ticket->IsUpdatedScreenID())
                ticket->ChangeTicket();
        } else {
            ticket->SetWndDlg(new FakeWindow(++m_lastWindow));
            held.AddTicket(ticket, 0);
        }
        ticket->SetHideMode(false);
    }

    size_t m_delivered = 0;
    platform::WindowId m_lastWindow = 0x900;
};
