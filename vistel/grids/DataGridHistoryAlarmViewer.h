#pragma once

#include "vistel/actions/ViewerTargets.h"
#include "vistel/grids/DataGridObj.h"
#include "vistel/windows/WindowTicket.h"

#include <cstdint>
#include <memory>
#include <optional>

struct CDeviceInfo;
class CWindowTicket;

// The list of the project's history alarms, page by page through a history
// alarm provider. Besides what every grid does it confirms, deletes and
// resets alarms, publishes the selected alarm to the alarm list's devices and
// opens or closes the selected alarm's details window through a window
// ticket handed to the screen window.
class CDataGridHistoryAlarmViewer : public CDataGridObj, public CAlarmViewerTarget, public CAlarmDetailsIssuer {
public:
    static constexpr uint32_t kObjType = 0x0D030000;
    // A details offset at or beyond this places the window nowhere: the
    // ticket is issued but no window is opened.
    static constexpr uint16_t kNoPosition = 10000;
    // The builder's group number that lists every group.
    static constexpr uint32_t kAllGroups = 0xFFFFFFFF;

    CDataGridHistoryAlarmViewer(QPainter* drawDC, uint32_t depth, bool multiSelect, bool enumerate,
                                uint16_t columnCount, uint16_t rowCount);
    ~CDataGridHistoryAlarmViewer() override;

    // Builder setters. The devices, when both are set, replace the fixed
    // offsets at each opening; the viewer owns them.
    void SetNotifyWnd(platform::WindowId window) { m_notifyWindow = window; }
    void SetDetailsPosition(const uint16_t* x, const uint16_t* y);
    void SetDetailsPosDevices(CDeviceInfo* x, CDeviceInfo* y);

    // The shared refresh cycle, with the viewer's group handling before the
    // fetch and its pending re-select after the rows.
    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    // Clears what the viewer published for the selected alarm.
    void Open() override;
    void AddSelectedComp(CGraphic* component) override;
    void RequestFiltering(uint16_t kind, uint8_t value) override { CDataGridObj::RequestFiltering(kind, value); }
    void DeleteSelectedRecs() override;
    void DeleteAllRecs() override;
    void DeleteAllRecsOnView() override;

    // CAlarmViewerTarget
    void OpenAlarmDetails(platform::WindowId screenWindow) override;
    void ResetOccurCount(bool all) override;
    void ConfirmSelected() override;
    void ConfirmOnView() override;

    // CAlarmDetailsIssuer: the user closed the details window.
    void ClosePopupWindow() override;

    CWindowTicket* GetDetailsTicket() const { return m_pTicket; }

protected:
    void _PrepareRefresh() override;
    void _AfterRowsAsked() override;

private:
    // The confirm action of the history alarm storage.
    static constexpr uint16_t kConfirm = 2;

    // Runs a provider command under the grid lock, then starts over with no
    // selection and a new fetch.
    template <class Command>
    void RunAndRefetch(Command command);
    // Lets go of the held ticket: a ticket whose window was never asked for
    // is deleted here, as no screen window ever took it; another is closed
    // by the screen window, told with `message`.
    void DropTicket(platform::WindowId window, uint32_t message);
    void PublishSelected(CRecordObj* record);
    // What tells one alarm's row from another's: in the list each
    // occurrence is a row of its own, known by its history record's key; in
    // the statistics an alarm has one row, whose record carries no key.
    uint32_t AlarmOfRecord(CRecordObj& record) const;

    // The builder's group number was turned into its group id.
    bool m_groupResolved = false;
    CWindowTicket* m_pTicket = nullptr;
    // Whether the screen window was sent the held ticket.
    bool m_ticketPosted = false;
    platform::WindowId m_notifyWindow = 0;
    // The alarm chosen at the last details command (AlarmOfRecord): the
    // page's records are refilled at every fetch, so when new alarms push
    // the list down the same alarm shows in another record, and a record
    // shows another alarm.
    std::optional<uint32_t> m_lastAlarm;
    uint16_t m_detailsX = 100, m_detailsY = 50;
    std::unique_ptr<CDeviceInfo> m_pOffsetDevX, m_pOffsetDevY;
};
