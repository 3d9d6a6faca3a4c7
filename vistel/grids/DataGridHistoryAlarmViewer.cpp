/*
 * Ties the alarm list to devices and to a details window. A refresh first settles the group, then
 * gets its rows and carries out a pending re-selection. Touching a row publishes its alarm's value
 * and text to devices; confirm and delete commands go to the provider under the grid lock, drop
 * the selection and ask for a new fetch. OpenAlarmDetails holds at most one window ticket at a
 * time, and m_ticketPosted records whether the screen window was sent it, which decides in
 * DropTicket who disposes of it.
 */
#include "vistel/grids/DataGridHistoryAlarmViewer.h"

#include "include/DeviceInfo.h"
#include "include/UserMessages.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/project/ScreenList.h"
#include "platform/AnsiCodePage.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/grids/GridComponent.h"
#include "vistel/grids/HistoryAlarmProvider.h"
#include "vistel/grids/RecordHistoryAlertor.h"
#include "vistel/grids/RecordObj.h"
#include "vistel/windows/WindowBroker.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The screen id of a window screen.
constexpr uint32_t kWindowScreen = 0x30000;

// Writes value to the device in the device's own byte size; bytes beyond
// the 32-bit value are zero.
void WriteValue(const CDeviceInfo& device, uint32_t value)
{
    const uint16_t size = device.m_Device.GetSize();
    // At least 4 bytes are allocated so that the copy fits even for a 1- or 2-byte device. Such a
    // device gets the low bytes of the value: on a little-endian machine 0x1234 reaches a 1-byte
    // device as 0x34.
    std::vector<uint8_t> bytes(std::max<size_t>(size, sizeof value), 0);
    std::memcpy(bytes.data(), &value, sizeof value);
    CActionMemWrap::SetDevData(device, bytes.data(), size, 1, 0);
}

// The text kind of an alarm list that takes byte text.
constexpr uint8_t kByteText = 8;

// Writes an alarm's text (UTF-16, `length` bytes of it) to the alarm list's
// text device, the device taking the text's size. Byte text goes through the
// system's code page with a terminating zero. A length beyond the stored
// text is cut to the text.
void WriteAlarmText(const CDeviceInfo& device, uint8_t kind, const QByteArray& text, uint16_t length)
{
    const qsizetype size = std::min<qsizetype>(length, text.size());
    QByteArray bytes;
    if (kind == kByteText) {
        QString wide;
        // Bytes pair up low byte first, so 0x41 0x00 becomes "A". An odd last byte is left out,
        // and a zero unit ends the text early.
        for (qsizetype i = 0; i + 1 < size; i += 2) {
            const char16_t unit = char16_t(uint8_t(text[i]) | uint8_t(text[i + 1]) << 8);
            if (unit == 0)
                break;
            wide.append(QChar(unit));
        }
        bytes = platform::WideToAnsi(wide);
        bytes.append('\0');
    } else {
        bytes = text.left(size);
    }
    // The size goes out in 16 bits, and a multi-byte code page can make the text longer than its
    // UTF-16 source, so an oversized result is not written at all.
    if (bytes.isEmpty() || bytes.size() > 0xFFFF)
        return;
    // The device belongs to the alarm list, so the text's size is set on a copy, whose key is made
    // anew after the change.
    CDeviceInfo sized = device;
    sized.m_Device.m_nSize = uint16_t(bytes.size());
    sized.m_Device.MakeDeviceKey();
    CActionMemWrap::SetDevData(sized, bytes.constData(), uint16_t(bytes.size()), 1, 0);
}

// A 2- or 4-byte offset device read into 16 bits; false when it could not
// be read.
bool ReadOffset(const CDeviceInfo& device, uint16_t* offset)
{
    uint32_t value = 0;
    // The read is limited to the 4 bytes of value, whose zero start leaves the upper bytes clear
    // when a 2-byte device fills the lower ones.
    const uint16_t size = std::min<uint16_t>(device.m_Device.GetSize(), sizeof value);
    if (CGraphicMemWrap::GetDevData(device, &value, size) != 1)
        return false;
    // A 4-byte value keeps its low word.
    *offset = uint16_t(value);
    return true;
}

}  // namespace

CDataGridHistoryAlarmViewer::CDataGridHistoryAlarmViewer(QPainter* drawDC, uint32_t depth, bool multiSelect,
                                                         bool enumerate, uint16_t columnCount, uint16_t rowCount)
    : CDataGridObj(drawDC, depth, multiSelect, enumerate, columnCount, rowCount)
{
    m_objType = kObjType;
}

CDataGridHistoryAlarmViewer::~CDataGridHistoryAlarmViewer()
{
    DropTicket(m_notifyWindow, UM_CLOSE_ALARM_DETAILS);
}

void CDataGridHistoryAlarmViewer::SetDetailsPosition(const uint16_t* x, const uint16_t* y)
{
    // A null pointer leaves that offset at its present value.
    if (x)
        m_detailsX = *x;
    if (y)
        m_detailsY = *y;
}

void CDataGridHistoryAlarmViewer::SetDetailsPosDevices(CDeviceInfo* x, CDeviceInfo* y)
{
    m_pOffsetDevX.reset(x);
    m_pOffsetDevY.reset(y);
}

bool CDataGridHistoryAlarmViewer::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    RefreshVariant variant;
    variant.activeStateToo = true;
    variant.pullUp = true;
    variant.wholeGrid = true;
    variant.scrolledRegions = true;
    return _RefreshCycle(region, addToRegion, variant);
}

void CDataGridHistoryAlarmViewer::_PrepareRefresh()
{
    if (!m_groupResolved) {
        // The builder set the group number shown first; all groups are 0 to
        // the provider.
        m_groupResolved = true;
        if (m_dataGroup == kAllGroups) {
            m_dataGroup = 0;
        } else {
            // Without alarm info the list falls back to 0, which shows all groups.
            CAlarmInfo* alarms = CAlarmInfo::GetInstance();
            m_dataGroup = alarms ? alarms->GetAlarmGroupID(uint16_t(m_dataGroup)) : 0;
        }
        // The result is dropped: the call is there so that the assignment just made is not taken
        // for a new group at the next cycle.
        IsDataGroupChanged();
        if (m_pProvider)
            m_pProvider->SetDataGroup(m_dataGroup);
        return;
    }
    if (!IsDataGroupChanged())
        return;
    std::lock_guard lock(_GridLock());
    if (m_pProvider)
        m_pProvider->SetDataGroup(m_dataGroup);
    // The selection belongs to the old group, so it goes, and the page returns to the start: with
    // 10 rows, records 0 to 9. A row count of 0 is treated apart because subtracting 1 would wrap.
    ClearSelectedList();
    m_stateChanged = true;
    m_pageFirst = 0;
    m_pageLast = m_rowCount ? m_rowCount - 1u : 0u;
}

void CDataGridHistoryAlarmViewer::_AfterRowsAsked()
{
    if (!m_reselectAny)
        return;
    // With both flags set, the front row is selected first and the step to the next row follows.
    // Each flag is cleared after use, so a request is served once.
    if (m_reselectFront) {
        SelectFrontComp(false);
        m_reselectFront = false;
    }
    if (m_reselectNext) {
        SelectNextComp(false);
        m_reselectNext = false;
    }
    m_reselectAny = false;
}

void CDataGridHistoryAlarmViewer::Open()
{
    CDataGridObj::Open();
    std::vector<CDeviceInfo*> devices;
    if (CAlarmInfo* alarms = CAlarmInfo::GetInstance())
        alarms->GetAllSelectedAlarmDev(devices);
    for (CDeviceInfo* device : devices) {
        if (device)
            WriteValue(*device, 0);
    }
}

void CDataGridHistoryAlarmViewer::AddSelectedComp(CGraphic* component)
{
    CDataGridObj::AddSelectedComp(component);
    // Published whether the touch selected the row or took it off.
    auto* row = dynamic_cast<CGridComponent*>(component);
    if (!row || std::find(m_rows.begin(), m_rows.end(), row) == m_rows.end())
        return;
    // The refresh cycle sets the row's record under the grid lock.
    std::lock_guard lock(_GridLock());
    CRecordObj* record = nullptr;
    row->GetRecord(&record);
    if (record)
        PublishSelected(record);
}

// The caller holds the grid lock, as a refresh may change the row's record. The list key leads to
// two independent outputs, a device for the alarm's value and one for its text; lacking the first
// does not stop the second.
void CDataGridHistoryAlarmViewer::PublishSelected(CRecordObj* record)
{
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    if (!alarms)
        return;
    uint32_t listKey = 0, value = 0;
    record->GetField(CRecordHistoryAlertor::kListKey, &listKey, sizeof listKey);
    record->GetField(CRecordHistoryAlertor::kAlarmValue, &value, sizeof value);
    CDeviceInfo* device = nullptr;
    if (alarms->GetSelectedAlarmDev(listKey, device) && device)
        WriteValue(*device, value);

    // The list's text device shows the selected alarm's text.
    _ALARM_LIST_INFO list;
    if (!alarms->GetAlarmListInfo(listKey, &list) || !list.data)
        return;
    uint32_t alarmId = 0;
    record->GetField(CRecordHistoryAlertor::kAlarmId, &alarmId, sizeof alarmId);
    const _ALARM_EXTRA_INFO* extra = alarms->GetAlarmInfo(alarmId);
    // Here options is the text's length in bytes and extraData the text itself. The low four bits
    // of list.value choose the text form: 0x18, for example, gives 8 and thus byte text.
    if (extra && extra->options != 0 && !extra->extraData.isEmpty())
        WriteAlarmText(*static_cast<const CDeviceInfo*>(list.data.get()), uint8_t(list.value & 0x0F),
                       extra->extraData, extra->options);
}

// The command runs before the selection is cleared, so one that works on selected records still
// finds them. The selection is cleared even without a provider.
template <class Command>
void CDataGridHistoryAlarmViewer::RunAndRefetch(Command command)
{
    std::lock_guard lock(_GridLock());
    if (m_pProvider)
        command(*m_pProvider);
    ClearSelectedList();
    m_stateChanged = true;
}

void CDataGridHistoryAlarmViewer::ConfirmSelected()
{
    RunAndRefetch([](CDataProvider& provider) { provider.UpdateSelected(kConfirm); });
}

void CDataGridHistoryAlarmViewer::ConfirmOnView()
{
    RunAndRefetch([](CDataProvider& provider) { provider.UpdateOnView(kConfirm); });
}

// Unlike the confirm and delete commands, this one keeps the selection and does not mark the grid
// for a new fetch. A provider of another kind is left alone.
void CDataGridHistoryAlarmViewer::ResetOccurCount(bool all)
{
    std::lock_guard lock(_GridLock());
    if (auto* provider = dynamic_cast<CHistoryAlarmProvider*>(m_pProvider.get()))
        provider->ResetOccurCounter(all);
}

void CDataGridHistoryAlarmViewer::DeleteSelectedRecs()
{
    // RunAndRefetch takes the same lock again, so the nesting needs a lock that one thread may
    // take twice. The rows are blanked first because m_selection is emptied there.
    std::lock_guard lock(_GridLock());
    for (CGridComponent* row : m_selection)
        row->SetEmptyComponent(true);
    RunAndRefetch([](CDataProvider& provider) { provider.DeleteSelected(); });
}

void CDataGridHistoryAlarmViewer::DeleteAllRecs()
{
    RunAndRefetch([](CDataProvider& provider) { provider.DeleteRecord(0xFFFFFFFF); });
}

void CDataGridHistoryAlarmViewer::DeleteAllRecsOnView()
{
    RunAndRefetch([](CDataProvider& provider) { provider.DeleteOnView(); });
}

// Picks one selected alarm, looks up the number of its details window and then acts on the held
// ticket. Without a ticket it issues one; for the same alarm in a window that is not hidden it
// closes the details; otherwise it moves the ticket to the alarm's screen.
void CDataGridHistoryAlarmViewer::OpenAlarmDetails(platform::WindowId window)
{
    CRecordObj* chosen = nullptr;
    bool selectionChanged = false;
    {
        std::lock_guard lock(_GridLock());
        for (CGridComponent* row : m_selection) {
            CRecordObj* record = nullptr;
            row->GetRecord(&record);
            if (!record)
                continue;
            const uint32_t alarm = AlarmOfRecord(*record);
            // An empty m_lastAlarm differs from every id, so the first selected record counts as a
            // change even when its id is 0.
            if (alarm != m_lastAlarm) {
                m_lastAlarm = alarm;
                selectionChanged = true;
            }
            // Of several selected rows the one with the smallest row number wins: 7, 3 and 5 give
            // 3.
            if (!chosen || record->GetRowNo() < chosen->GetRowNo())
                chosen = record;
        }
    }
    if (m_pOffsetDevX && m_pOffsetDevY) {
        if (!ReadOffset(*m_pOffsetDevX, &m_detailsX) || !ReadOffset(*m_pOffsetDevY, &m_detailsY))
            return;
    }
    if (!chosen)
        return;
    uint32_t alarmId = 0;
    chosen->GetField(CRecordHistoryAlertor::kAlarmId, &alarmId, sizeof alarmId);
    CAlarmInfo* alarms = CAlarmInfo::GetInstance();
    const uint16_t number = alarms ? alarms->GetAlarmDetailsWnd(alarmId) : 0;
    if (number == 0)
        return;
    // The number has 16 bits and cannot touch those of kWindowScreen: 12 gives 0x3000C.
    const uint32_t screenId = kWindowScreen | number;

    if (!m_pTicket) {
        CScreenList* screens = CScreenList::GetInstance();
        if (!screens || !screens->GetScreenInfoObj(screenId))
            return;
        CWindowBroker* broker = CWindowBroker::GetInstance(window);
        if (!broker)
            return;
        m_pTicket = broker->IssueTicketToAlarmViewer(this);
        if (!m_pTicket)
            return;
        // Cleared before the returns below, so that DropTicket deletes a ticket that was never
        // sent.
        m_ticketPosted = false;
        m_pTicket->SetScreenID(screenId);
        // The screen windows share one coordinate space here, so the point
        // is the same whichever window is told.
        m_pTicket->SetPosition(m_originX + m_detailsX, m_originY + m_detailsY);
        if (m_detailsX >= kNoPosition || m_detailsY >= kNoPosition)
            return;
        m_ticketPosted = platform::PostMsg(window, UM_OPEN_POPUP_WND, reinterpret_cast<uintptr_t>(m_pTicket), 0);
        return;
    }
    // The screen id alone is not enough, because two alarms may share one details window; a newly
    // chosen alarm must then open it again instead of closing it.
    if (m_pTicket->GetScreenID() == screenId && !m_pTicket->GetHideMode() && !selectionChanged) {
        // A second touch on the same alarm closes its details.
        DropTicket(window, UM_CLOSE_POPUP_WND);
        return;
    }
    if (!m_ticketPosted) {
        // A ticket placed nowhere has no window to switch: it only follows
        // the alarm, until a touch on the same alarm lets it go.
        m_pTicket->SetScreenID(screenId);
        return;
    }
    // The position is not set again, so offsets read above take effect with the next new ticket.
    m_pTicket->UpdateScreenID(screenId);
    platform::PostMsg(window, UM_OPEN_POPUP_WND, reinterpret_cast<uintptr_t>(m_pTicket), 0);
}

uint32_t CDataGridHistoryAlarmViewer::AlarmOfRecord(CRecordObj& record) const
{
    // The cast gives null for another kind of provider, whose rows are then told apart by tag.
    const auto* provider = dynamic_cast<const CHistoryAlarmProvider*>(m_pProvider.get());
    if (!provider || provider->GetMode() != CHistoryAlarmProvider::kStatisticsMode)
        return record.GetTag();
    uint32_t alarmId = 0;
    record.GetField(CRecordHistoryAlertor::kAlarmId, &alarmId, sizeof alarmId);
    return alarmId;
}

void CDataGridHistoryAlarmViewer::ClosePopupWindow()
{
    DropTicket(m_notifyWindow, UM_CLOSE_ALARM_DETAILS);
}

void CDataGridHistoryAlarmViewer::DropTicket(platform::WindowId window, uint32_t message)
{
    CWindowTicket* ticket = m_pTicket;
    // The member is cleared first, so a later call, from the destructor for instance, finds
    // nothing to drop. Once posted, the ticket must not be used here any more.
    m_pTicket = nullptr;
    if (!ticket)
        return;
    if (!m_ticketPosted) {
        delete ticket;
        return;
    }
    m_ticketPosted = false;
    platform::PostMsg(window, message, reinterpret_cast<uintptr_t>(ticket), 0);
}
