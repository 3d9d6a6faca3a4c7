/*
 * Drives the history alarm viewer through selection, details windows, provider commands, published
 * devices and group choice. Most tests use the fixture's viewer, whose three rows show records the
 * test can change; others build a grid with a real or a logging provider. A details command posts
 * a ticket to the screen window, and the fixture's Take plays that window by moving tickets into
 * the broker or deleting them. Take therefore has to run between two details commands whenever the
 * second depends on the window having acted on the first.
 */
#include "alertor/storage/HistoryAlarmStorage.h"
#include "include/UserMessages.h"
#include "kernit/project/AlarmInfo.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/grids/DataGridHistoryAlarmViewer.h"
#include "vistel/grids/HistoryAlarmProvider.h"
#include "vistel/grids/RecordHistoryAlertor.h"
#include "vistel/tests/grids/GridFixture.h"
#include "vistel/tests/windows/WndObjFixture.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using gridtest::TestRow;

constexpr uint32_t kListKey = 0x21;
// The kind ends up in the high word of a screen ID and the number in the low word: kind 3 with
// screen 5 is expected as 0x30005.
constexpr uint8_t kWindowKind = 3;

// A history alarm as the provider hands it to a row.
class AlarmRecord : public CRecordObj {
public:
    AlarmRecord(uint32_t alarmId, uint32_t value, uint32_t row) : m_alarmId(alarmId), m_value(value)
    {
        SetRowNo(row);
        // Alarms 1, 2 and 3 start with tags 1, 2 and 3. The tag travels with the alarm when Arrive
        // moves it to another record, so it identifies the alarm, not the row.
        SetTag(row + 1);
        SetFilled(true);
    }
    CRecordObj* Clone() const override { return new AlarmRecord(m_alarmId, m_value, GetRowNo()); }
    // A kind other than the three known here reads as 0. At most four bytes are copied, so a
    // larger buffer keeps its remaining bytes, and the result is 1 in every case.
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override
    {
        const uint32_t value = kind == CRecordHistoryAlertor::kAlarmId    ? m_alarmId
                               : kind == CRecordHistoryAlertor::kListKey  ? kListKey
                               : kind == CRecordHistoryAlertor::kAlarmValue ? m_value
                                                                           : 0;
        std::memcpy(out, &value, std::min<uint32_t>(size, 4));
        return 1;
    }
    // Writes and resets are ignored, so the alarm and its value stay as the test set them.
    void SetField(uint32_t, const void*, uint32_t, uint8_t) override {}
    void ResetData() override {}
    // The provider fills the same records again at every fetch.
    void Show(uint32_t alarmId, uint32_t tag)
    {
        m_alarmId = alarmId;
        SetTag(tag);
    }
    uint32_t AlarmId() const { return m_alarmId; }

private:
    uint32_t m_alarmId, m_value;
};

// A viewer shown on its screen.
class Shown : public CActionTrigger {
public:
    bool IsTriggered() override { return true; }
};

// Records the commands the viewer gives its provider.
class CommandLog : public CDataProvider {
public:
    explicit CommandLog(std::vector<std::string>* log) : CDataProvider(0), m_log(log) {}
    bool Open() override { return true; }
    void Close() override {}
    // Succeeds without filling anything and without a log entry, as do sorting and filtering
    // below, so a test can compare the whole log with the one command it expects.
    bool Fetch(uint32_t, uint32_t, std::vector<CRecordObj*>** records) override
    {
        *records = &m_records;
        return true;
    }
    bool SetSortOrder(uint16_t, uint8_t) override { return true; }
    void ResetSortOrder() override {}
    void SetFilter(uint16_t, uint8_t) override {}
    void ResetFilter() override {}
    bool UpdateSelected(uint16_t action) override { return Log("confirm selected " + std::to_string(action)); }
    bool UpdateOnView(uint16_t action) override { return Log("confirm page " + std::to_string(action)); }
    bool DeleteRecord(uint32_t key) override { return Log("delete key " + std::to_string(key)); }
    bool DeleteSelected() override { return Log("delete selected"); }
    bool DeleteOnView() override { return Log("delete page"); }
    void SetDataGroup(uint32_t group) override { Log("group " + std::to_string(group)); }

private:
    // Returns true so that a command can log itself and report success in one statement.
    bool Log(std::string entry)
    {
        m_log->push_back(std::move(entry));
        return true;
    }
    // Belongs to the test, which reads and clears it between commands.
    std::vector<std::string>* m_log;
};

// A viewer of three rows showing alarms 1, 2 and 3 on a screen window with
// its broker; the recording poster stands for the screen window, which takes
// the tickets it is sent to open (Take).
class AlarmViewerTest : public WndObjTest {
protected:
    void SetUp() override
    {
        WndObjTest::SetUp();
        alarms = CAlarmInfo::Instance();
        viewer = std::make_unique<CDataGridHistoryAlarmViewer>(&painter, 0, false, false, 1, 3);
        viewer->SetNotifyWnd(kScreenWindow);
        // Shifts the viewer away from the origin, so the details test can tell its own place (100,
        // 50) from its place on the screen.
        viewer->UpdateOffset(40, 20);
        for (uint32_t i = 0; i < 3; ++i) {
            // Row i shows alarm i + 1 with the value 0x100 + i, so the third row holds alarm 3 and
            // 0x102. The fixture owns the records; the rows just point at them.
            records.push_back(std::make_unique<AlarmRecord>(i + 1, 0x100 + i, i));
            auto* row = new TestRow;
            viewer->AddComponent(row);
            row->SetData(records.back().get());
        }
    }
    void TearDown() override
    {
        // The viewer goes first, while the records its rows point at and the two singletons reset
        // below still exist.
        viewer.reset();
        CHistoryAlarmStorage::ResetForTesting();
        CAlarmInfo::ResetForTesting();
        // The screen window's part was played by Take; the broker deletes
        // the tickets it holds.
        poster.Clear();
        WndObjTest::TearDown();
    }

    // Registers the alarm with the number of its details screen; 0 stands for an alarm that has
    // none.
    void Know(uint32_t alarmId, uint16_t detailsScreen)
    {
        alarms->AddAlarmExtraInfo(alarmId, detailsScreen, false, CDeviceInfo(), nullptr, 0, {}, {}, {});
    }
    void Select(int row) { viewer->AddSelectedComp(viewer->GetCompAt(row)); }
    // A new alarm arrives on top: each record now shows the alarm of the row
    // above it.
    void Arrive(uint32_t alarmId, uint32_t tag)
    {
        // Runs from the bottom up so that each record takes what the one above showed before the
        // move; from the top down, the first row's alarm would be copied into every row. With
        // alarms 1, 2, 3, Arrive(3, 7) leaves 3, 1, 2 with the tags 7, 1, 2, and the last row's
        // alarm drops out.
        for (size_t i = records.size() - 1; i > 0; --i)
            records[i]->Show(records[i - 1]->AlarmId(), records[i - 1]->GetTag());
        records[0]->Show(alarmId, tag);
    }
    // The screen window takes the tickets it was asked to open and lets
    // go of those it was asked to close.
    void Take()
    {
        // m_taken persists between calls, so each message is acted on once while the list stays
        // complete for tests that count requests. Clearing the poster in the middle of a test
        // would leave m_taken past the end, and new messages would be skipped.
        for (; m_taken < poster.Messages().size(); ++m_taken) {
            // A copy, which stays valid even if acting on the ticket makes the message list grow.
            const platform::PostedMessage message = poster.Messages()[m_taken];
            auto* ticket = reinterpret_cast<CWindowTicket*>(message.wParam);
            // An open request for a ticket the broker already lists is a switch to another screen,
            // so it gets no second window and is not added twice.
            if (message.message == UM_OPEN_POPUP_WND && !broker->IsExistedInAlarmDetailslist(ticket)) {
                ticket->SetWndDlg(new FakeWindow(0x901));
                // From here on the broker holds the ticket, until a close request takes it out
                // again.
                broker->AddTicket(ticket, 0);
            } else if (message.message == UM_CLOSE_POPUP_WND && broker->RemoveAlarmDetailsTicket(ticket)) {
                // Once removed from the broker the ticket has no other owner here, so it is closed
                // and deleted. Pointers a test still keeps to it may be compared but no longer
                // followed.
                ticket->Close();
                delete ticket;
            }
        }
    }

    QImage image{200, 200, QImage::Format_RGB32};
    QPainter painter{&image};
    CAlarmInfo* alarms = nullptr;
    std::vector<std::unique_ptr<AlarmRecord>> records;
    std::unique_ptr<CDataGridHistoryAlarmViewer> viewer;

private:
    size_t m_taken = 0;
};

TEST_F(AlarmViewerTest, DetailsCommandOpensClosesAndFollowsTheSelectedAlarm)
{
    // Two screens, one for each alarm, so that a switch shows in the screen number.
    AddScreen(kWindowKind, 5, 100, 80);
    AddScreen(kWindowKind, 6, 100, 80);
    Know(1, 5);
    Know(2, 6);

    Select(0);
    viewer->OpenAlarmDetails(kScreenWindow);
    ASSERT_EQ(Requests().size(), 1u);
    CWindowTicket* ticket = Requests()[0].second;
    EXPECT_EQ(Requests()[0].first, UM_OPEN_POPUP_WND);
    EXPECT_EQ(ticket->GetTicketType(), TICKET_TYPE_ALARM_DETAILS);
    EXPECT_EQ(ticket->GetScreenID(), 0x30005u);
    EXPECT_EQ(ticket->GetPosition(), QPoint(100, 50)) << "the viewer's own place, not its screen offset";
    Take();

    viewer->OpenAlarmDetails(kScreenWindow);
    // Requests() keeps the earlier entries, so the count rises by one with each command and the
    // newest request has the highest index.
    ASSERT_EQ(Requests().size(), 2u);
    EXPECT_EQ(Requests()[1], std::make_pair(UM_CLOSE_POPUP_WND, ticket)) << "a second touch closes";
    EXPECT_EQ(viewer->GetDetailsTicket(), nullptr);
    Take();

    // The closed alarm has been forgotten, so the same selection opens a window again instead of
    // being taken for a repeated touch.
    viewer->OpenAlarmDetails(kScreenWindow);
    ASSERT_EQ(Requests().size(), 3u);
    ticket = Requests()[2].second;
    EXPECT_EQ(Requests()[2].first, UM_OPEN_POPUP_WND);
    Take();

    Select(1);
    viewer->OpenAlarmDetails(kScreenWindow);
    ASSERT_EQ(Requests().size(), 4u);
    // The switch reuses the ticket and posts an open request for it, with no close request in
    // between.
    EXPECT_EQ(Requests()[3], std::make_pair(UM_OPEN_POPUP_WND, ticket)) << "another alarm switches the window";
    EXPECT_TRUE(ticket->IsUpdatedScreenID());
    // The new screen stays pending, as IsUpdatedScreenID tells, until ChangeTicket makes it the
    // ticket's screen: 0x30005 becomes 0x30006.
    ticket->ChangeTicket();
    EXPECT_EQ(ticket->GetScreenID(), 0x30006u);
    Take();

    // The user closes the window: the viewer lets its ticket go.
    ticket->HideWindow();
    EXPECT_EQ(viewer->GetDetailsTicket(), nullptr);
    EXPECT_EQ(poster.Messages().back().message, UM_CLOSE_ALARM_DETAILS);
    EXPECT_EQ(poster.Messages().back().wParam, reinterpret_cast<uintptr_t>(ticket));
}

// The details command tells a repeated touch from a new choice by the alarm
// (its history record's key), not by the record that shows it: new alarms
// push the list down between two touches.
TEST_F(AlarmViewerTest, DetailsTellTheAlarmByItsKeyWhileTheListMoves)
{
    AddScreen(kWindowKind, 5, 100, 80);
    Know(1, 5);
    Know(3, 5);
    // The one request a details command sends, once the screen window took it.
    const auto details = [this] {
        // Requests add up over the test, so the new one is found by comparing the count before and
        // after the command.
        const size_t before = Requests().size();
        viewer->OpenAlarmDetails(kScreenWindow);
        const auto requests = Requests();
        EXPECT_EQ(requests.size(), before + 1);
        Take();
        // After a close request Take has deleted the ticket, so the returned pointer serves for
        // comparison alone. The empty pair stands in when nothing was sent, which fails the
        // caller's checks instead of reading an old request.
        return requests.size() > before ? requests.back() : std::pair<uint32_t, CWindowTicket*>{};
    };

    Select(0);
    const auto opened = details();
    ASSERT_EQ(opened.first, UM_OPEN_POPUP_WND);
    // The selection follows the alarm into the second row's record.
    Arrive(3, 7);
    // The rows now show alarms 3, 1 and 2. Alarm 1 kept its tag 1 but sits in another record, so
    // comparing records would take it for a new choice.
    Select(1);
    EXPECT_EQ(details(), std::make_pair(UM_CLOSE_POPUP_WND, opened.second))
        << "the same alarm again closes";
    EXPECT_EQ(viewer->GetDetailsTicket(), nullptr);

    const auto reopened = details();
    ASSERT_EQ(reopened.first, UM_OPEN_POPUP_WND);
    // Another alarm now shows in the record the last command saw; the user
    // touches it.
    Arrive(3, 8);
    // The rows now show alarm 3 with tag 8, alarm 3 with tag 7 and alarm 1. The second record is
    // the one used for the reopening, yet it holds a different alarm, so comparing records would
    // close the window here.
    viewer->ClearSelectedList();
    Select(1);
    EXPECT_EQ(details(), std::make_pair(UM_OPEN_POPUP_WND, reopened.second))
        << "another alarm switches";
    EXPECT_TRUE(reopened.second->IsUpdatedScreenID());
    EXPECT_EQ(viewer->GetDetailsTicket(), reopened.second);
}

// Details on the history alarm storage's rows in the list and in the
// statistics, whose rows carry no history key: the alarm chosen again
// closes the window, another alarm switches it, also one that shares the
// details window and also when a new alarm moved the rows between the two
// touches.
TEST_F(AlarmViewerTest, DetailsAgainClosesAndAnotherAlarmSwitchesInBothModes)
{
    AddScreen(kWindowKind, 5, 100, 80);
    AddScreen(kWindowKind, 6, 100, 80);
    constexpr uint32_t kGroup = 0x01000000;
    constexpr uint8_t kList = 0, kStatistics = CHistoryAlarmProvider::kStatisticsMode;
    // Alarms 1 and 2 show their details in one window, alarm 3 in its own.
    const uint16_t detailsScreen[] = {0, 5, 5, 6};
    // The first touch is on alarm 2 in each case; second names the alarm touched after the rows
    // have moved, and closes tells whether that touch ends the window or switches it.
    const struct {
        const char* what;
        uint8_t mode;
        uint32_t second;
        bool closes;
    } cases[] = {
        {"list, the same alarm", kList, 2, true},
        {"list, another alarm of the same window", kList, 1, false},
        {"list, another alarm with its own window", kList, 3, false},
        {"statistics, the same alarm", kStatistics, 2, true},
        {"statistics, another alarm of the same window", kStatistics, 1, false},
        {"statistics, another alarm with its own window", kStatistics, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CHistoryAlarmStorage* store = CHistoryAlarmStorage::Instance();
        for (uint32_t id = 1; id <= 3; ++id)
            Know(id, detailsScreen[id]);
        // Alarm 1 is held back and arrives between the two touches. It has to be registered
        // already, since its details screen is looked up when it is touched.
        for (uint32_t id : {2u, 3u})
            store->Insert(kListKey, id, uint16_t(id), kGroup, 1000 + id, 1, uint16_t(id),
                          QString());

        CDataGridHistoryAlarmViewer grid(&painter, 0, false, false, 1, 3);
        grid.SetTrigger(new Shown);
        grid.SetNotifyWnd(kScreenWindow);
        grid.SetDefaultDataGroup(CDataGridHistoryAlarmViewer::kAllGroups);
        auto* provider = new CHistoryAlarmProvider(c.mode, 3);
        for (uint32_t i = 0; i < 3; ++i) {
            // One record for each of the three rows, to be filled from the storage when the page
            // is fetched.
            provider->SetRecord(i, new CRecordHistoryAlertor);
            grid.AddComponent(new TestRow);
        }
        // The list shows the newest first, so a new alarm moves every row.
        provider->SetSortOrder(CHistoryAlarmProvider::kOccurredKey, 1);
        grid.SetDataProvider(provider);
        grid.Open();
        // Draws when there is something to draw. It runs after opening and again after the new
        // alarm, so that the rows show the current storage before they are searched.
        const auto refresh = [&] {
            QRegion region;
            if (grid.MakeDrawRegion(&region, true))
                grid.Draw(&region);
        };
        // The user touches the row that shows the alarm, unless it shows
        // selected already, and then Details.
        const auto details = [&](uint32_t alarmId) {
            for (int row = 0; row < 3; ++row) {
                CRecordObj* record = nullptr;
                grid.GetCompAt(row)->GetRecord(&record);
                uint32_t shown = 0;
                // Before alarm 1 arrives there are two alarms for three rows, so a row may be
                // empty. It leaves shown at 0, which matches none of the alarm IDs.
                if (record && record->IsFilled())
                    record->GetField(CRecordHistoryAlertor::kAlarmId, &shown, sizeof shown);
                const auto& selection = grid.GetSelectedComp();
                if (shown == alarmId && std::find(selection.begin(), selection.end(),
                                                  grid.GetCompAt(row)) == selection.end())
                    grid.AddSelectedComp(grid.GetCompAt(row));
            }
            const size_t before = Requests().size();
            grid.OpenAlarmDetails(kScreenWindow);
            const auto requests = Requests();
            Take();
            // Exactly one new request counts. None, or more than one, gives the empty pair, which
            // matches neither an open nor a close request.
            return requests.size() == before + 1 ? requests.back()
                                                 : std::pair<uint32_t, CWindowTicket*>{};
        };

        refresh();
        const auto opened = details(2);
        ASSERT_EQ(opened.first, UM_OPEN_POPUP_WND);
        ASSERT_EQ(opened.second->GetScreenID(), 0x30005u);
        // Being the latest at 1010, alarm 1 turns the list from 3, 2 into 1, 3, 2, so alarm 2
        // moves from the second row to the third.
        store->Insert(kListKey, 1, 1, kGroup, 1010, 1, 1, QString());
        refresh();

        const auto second = details(c.second);
        if (c.closes) {
            EXPECT_EQ(second, std::make_pair(UM_CLOSE_POPUP_WND, opened.second));
            EXPECT_EQ(grid.GetDetailsTicket(), nullptr);
        } else {
            ASSERT_EQ(second, std::make_pair(UM_OPEN_POPUP_WND, opened.second));
            // Holds for alarm 1 as well, although it shares screen 5 with alarm 2: a switch is
            // marked even when the screen number stays 0x30005.
            ASSERT_TRUE(opened.second->IsUpdatedScreenID());
            opened.second->ChangeTicket();
            EXPECT_EQ(opened.second->GetScreenID(), 0x30000u | detailsScreen[c.second]);
            EXPECT_EQ(grid.GetDetailsTicket(), opened.second);
        }
        // The grid is closed before the storage is reset. The next case then starts with empty
        // singletons, and the fixture's pointer must be fetched again because the old instance is
        // gone.
        grid.Close();
        CHistoryAlarmStorage::ResetForTesting();
        CAlarmInfo::ResetForTesting();
        alarms = CAlarmInfo::Instance();
    }
}

TEST_F(AlarmViewerTest, NothingOpensWithoutADetailsScreenOrASelection)
{
    AddScreen(kWindowKind, 5, 100, 80);
    Know(1, 0);
    // Screen 7 was not added above, so the alarm names a screen that cannot be found.
    Know(2, 7);
    // Alarm 3 has a screen that exists, so the last case opens nothing for want of a selection
    // alone.
    Know(3, 5);
    const struct {
        const char* what;
        int row;
    } cases[] = {
        {"no details screen", 0},
        {"details screen without a record", 1},
        {"nothing selected", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        viewer->ClearSelectedList();
        if (c.row >= 0)
            Select(c.row);
        viewer->OpenAlarmDetails(kScreenWindow);
        EXPECT_EQ(viewer->GetDetailsTicket(), nullptr);
        EXPECT_EQ(poster.Messages().size(), 0u);
    }
}

// A ticket placed nowhere never reaches the screen window, so only the
// viewer can let it go: the leak check fails the run when it does not.
TEST_F(AlarmViewerTest, TicketPlacedNowhereIsNeverPostedAndIsDeletedWhenDropped)
{
    AddScreen(kWindowKind, 5, 100, 80);
    Know(1, 5);
    Know(2, 5);
    // One coordinate without a position is enough to place the ticket nowhere, even though the
    // other is a valid 10.
    const uint16_t far = CDataGridHistoryAlarmViewer::kNoPosition, near = 10;
    viewer->SetDetailsPosition(&far, &near);

    Select(0);
    viewer->OpenAlarmDetails(kScreenWindow);
    // The viewer does hold a ticket, although no request was posted for it.
    ASSERT_NE(viewer->GetDetailsTicket(), nullptr);
    viewer->OpenAlarmDetails(kScreenWindow);
    EXPECT_EQ(viewer->GetDetailsTicket(), nullptr) << "the same alarm again lets it go";

    Select(1);
    viewer->OpenAlarmDetails(kScreenWindow);
    ASSERT_NE(viewer->GetDetailsTicket(), nullptr);
    // Destroying the viewer covers the second way of letting such a ticket go; the repeated
    // command above covered the first.
    viewer.reset();
    EXPECT_EQ(poster.Messages().size(), 0u) << "no message names a ticket the screen window never had";
}

TEST_F(AlarmViewerTest, OffsetDevicesPlaceTheDetailsAndAFailedReadOpensNothing)
{
    AddScreen(kWindowKind, 5, 100, 80);
    Know(1, 5);
    const CDeviceInfo x = HwDevice(DEV_TYPE_WORD, 10, 2), y = HwDevice(DEV_TYPE_WORD, 11, 4);
    Set<uint16_t>(x, 30);
    Set<uint32_t>(y, 0x10007);
    Select(0);

    // The first device reads as 30 but the second cannot be read, and one failed read is enough to
    // keep the details closed.
    viewer->SetDetailsPosDevices(new CDeviceInfo(x), new CDeviceInfo(UnreadPlcDevice(2)));
    viewer->OpenAlarmDetails(kScreenWindow);
    EXPECT_EQ(viewer->GetDetailsTicket(), nullptr);

    // Replaces both devices. The second holds 0x10007 in four bytes, of which the low word 7
    // becomes the vertical position.
    viewer->SetDetailsPosDevices(new CDeviceInfo(x), new CDeviceInfo(y));
    viewer->OpenAlarmDetails(kScreenWindow);
    ASSERT_NE(viewer->GetDetailsTicket(), nullptr);
    EXPECT_EQ(viewer->GetDetailsTicket()->GetPosition(), QPoint(30, 7)) << "a 4-byte offset keeps its low word";
    Take();
}

TEST_F(AlarmViewerTest, CommandsReachTheProviderAndStartOverWithoutASelection)
{
    std::vector<std::string> log;
    // Each command is paired with the single entry it should leave. Deleting everything goes
    // through DeleteRecord with the key 4294967295, the largest 32-bit value, rather than through
    // a call of its own.
    const struct {
        void (CDataGridHistoryAlarmViewer::*command)();
        const char* logged;
    } cases[] = {
        {&CDataGridHistoryAlarmViewer::ConfirmSelected, "confirm selected 2"},
        {&CDataGridHistoryAlarmViewer::ConfirmOnView, "confirm page 2"},
        {&CDataGridHistoryAlarmViewer::DeleteSelectedRecs, "delete selected"},
        {&CDataGridHistoryAlarmViewer::DeleteAllRecs, "delete key 4294967295"},
        {&CDataGridHistoryAlarmViewer::DeleteAllRecsOnView, "delete page"},
    };
    // The round without a provider comes first because the provider set in the second stays with
    // the viewer. Even without one, a command must drop the selection and ask for a new page.
    for (bool withProvider : {false, true}) {
        if (withProvider)
            viewer->SetDataProvider(new CommandLog(&log));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.logged) + (withProvider ? " with a provider" : " without a provider"));
            log.clear();
            Select(1);
            // Takes up the change that selecting may have left, so that the later true comes from
            // the command itself.
            viewer->IsGridStateChanged();
            (viewer.get()->*c.command)();
            EXPECT_TRUE(viewer->GetSelectedComp().empty());
            EXPECT_TRUE(viewer->IsGridStateChanged()) << "the page is fetched again";
            EXPECT_EQ(log, withProvider ? std::vector<std::string>{c.logged} : std::vector<std::string>{});
        }
    }
}

TEST_F(AlarmViewerTest, SelectedAlarmIsPublishedAndOpeningClearsIt)
{
    const CDeviceInfo device = HwDevice(DEV_TYPE_WORD, 20, 4);
    // Registered under the list key that every record of the fixture returns, which is how the
    // viewer finds the device for a selected alarm.
    _ALARM_LIST_INFO list;
    list.selectedDevice = std::make_shared<CDeviceInfo>(device);
    alarms->AddAlarmListInfo(kListKey, &list);
    auto read = [&] {
        // A start value that neither check expects, so a read that delivers nothing cannot pass
        // for a result.
        uint32_t value = 0xEEEEEEEE;
        CInternalMemory::GetInstance()->GetDevData(device, &value, 4);
        return value;
    };

    // The third row's value is 0x100 + 2 = 0x102.
    Select(2);
    EXPECT_EQ(read(), 0x102u);
    viewer->Open();
    EXPECT_EQ(read(), 0u);
}

TEST_F(AlarmViewerTest, SelectedAlarmTextGoesToTheListsTextDeviceInItsKind)
{
    // "Pump é" as the project stores an alarm's text: UTF-16, with its
    // terminator.
    const QString text = QStringLiteral("Pump \u00e9\u4e2d");
    // Seven UTF-16 units make 14 bytes, and the terminator brings the stored text to 16.
    QByteArray stored(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    stored.append(2, '\0');
    const CDeviceInfo device = HwDevice(DEV_TYPE_WORD, 40, 2);
    // The length counts bytes of the stored UTF-16 text. Kinds with bit 0x08 set get byte text
    // with a terminator: length 4 is two characters, written as "Pu" and a zero, and the character
    // the code page lacks becomes a question mark. Without that bit the bytes go out as stored:
    // length 6 gives three units and no terminator, and 200 is cut to the 16 there are.
    const struct {
        const char* what;
        uint8_t kind;
        uint16_t length;
        QByteArray written;
    } cases[] = {
        {"byte text through the code page", 0x08, uint16_t(stored.size()), QByteArray("Pump \xe9?\0", 8)},
        {"byte text of a kind with other high bits", 0x18, 4, QByteArray("Pu\0", 3)},
        {"wide text as stored", 0x00, 6, stored.left(6)},
        {"a length beyond the stored text", 0x00, 200, stored},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAlarmInfo::ResetForTesting();
        alarms = CAlarmInfo::Instance();
        _ALARM_LIST_INFO list;
        list.value = c.kind;
        list.data = std::make_shared<CDeviceInfo>(device);
        alarms->AddAlarmListInfo(kListKey, &list);
        alarms->AddAlarmExtraInfo(2, 0, false, CDeviceInfo(), nullptr, c.length, stored, {}, {});
        // Fills 40 bytes from the device's address with a pattern, so that whatever is written
        // past the expected text shows up afterwards.
        QByteArray before(40, '\x55');
        CDeviceInfo wide = device;
        wide.m_Device.m_nSize = uint16_t(before.size());
        ASSERT_TRUE(CInternalMemory::GetInstance()->SetDevData(wide, before.constData(), int(before.size())));

        // The second row shows alarm 2, the one whose text was registered above.
        Select(1);
        QByteArray after(40, '\0');
        CInternalMemory::GetInstance()->GetDevData(wide, after.data(), int(after.size()));
        EXPECT_EQ(after.left(c.written.size()), c.written);
        EXPECT_EQ(after.mid(c.written.size()), QByteArray(40 - c.written.size(), '\x55')) << "nothing beyond it";
        // Leaves nothing selected, so the next case's Select is a new choice that publishes its
        // text again.
        viewer->ClearSelectedList();
    }
}

TEST_F(AlarmViewerTest, FirstRefreshGivesTheProviderTheGroupIdOrAllGroups)
{
    // Ties the builder's group number 2 to the group ID 0x02000000, which is what the provider
    // must be given.
    alarms->SetGroupInfo(2, 0x02000000, 0, 0, "Pumps");
    const struct {
        uint32_t builderGroup;
        uint32_t shown;
    } cases[] = {
        {CDataGridHistoryAlarmViewer::kAllGroups, 0},
        {2, 0x02000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.builderGroup);
        // Declared before the grid so that it outlives the grid and the provider writing to it.
        std::vector<std::string> log;
        CDataGridHistoryAlarmViewer grid(&painter, 0, false, false, 1, 3);
        grid.SetTrigger(new Shown);
        grid.SetDataProvider(new CommandLog(&log));
        grid.SetDefaultDataGroup(c.builderGroup);
        grid.Open();
        // The group goes to the provider during a refresh. The second refresh shows that an
        // unchanged group is not sent again.
        Refresh(grid);
        Refresh(grid);
        EXPECT_EQ(grid.GetDataGroup(), c.shown);
        EXPECT_EQ(log, std::vector<std::string>{"group " + std::to_string(c.shown)}) << "given once";

        grid.SetDataGroup(0x02000000);
        Refresh(grid);
        ASSERT_FALSE(log.empty());
        // 33554432 is 0x02000000 in decimal, as the log writes it.
        EXPECT_EQ(log.back(), "group 33554432") << "a switched group reaches the provider";
        grid.Close();
    }
}

}  // namespace
