#pragma once

#include "farview/runtime/ScreenManager.h"
#include "farview/shell/MainFrame.h"
#include "farview/tests/TestApplication.h"
#include "kernit/tests/ProjectFixture.h"
#include "platform/Poster.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScreenDataWriter.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/objects/GlobalObjectContainer.h"
#include "vistel/objects/Graphic.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/windows/WindowBroker.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// The acquisition as the refresh thread sees it: the test says when the first
// scan is complete, which connections report new values and wakes the thread.
class FakeAcquisition : public CScreenManager::Acquisition {
public:
    void InsertDisplay(uint8_t, platform::Event* event) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_event = event;
        }
        if (event && onRegister)
            onRegister();
    }
    uint32_t InqureDisplayBuffer(uint8_t) override { return mask.exchange(0); }
    void SetDoMonitorEvent(uint16_t connection) override
    {
        std::lock_guard lock(m_mutex);
        requested.push_back(connection);
    }
    int GetActiveCommCount() override { return activeComms; }
    bool IsCompleteFirstMonitoring() override { return firstScanComplete; }
    // The hand-over at a screen change: every call lands in the call log and
    // pause and restart move the status as the acquisition does.
    int GetAcqStatus() override { return status; }
    void LockDevAcqControl() override { Call("lock"); }
    void UnlockDevAcqControl() override { Call("unlock"); }
    void SetBaseScreenStopStatus(bool stopped) override
    {
        baseScreenStopped = stopped;
        Call(stopped ? "stop base" : "scan base");
    }
    void Pause() override
    {
        status = ACQ_PAUSED;
        Call("pause");
    }
    void Restart() override
    {
        status = ACQ_RESTARTED;
        Call("restart");
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard lock(m_mutex);
        return calls;
    }
    void ClearCalls()
    {
        std::lock_guard lock(m_mutex);
        calls.clear();
    }

    // Wakes the refresh thread as the acquisition does after a scan.
    void Scan(uint32_t changed = 0)
    {
        mask |= changed;
        std::lock_guard lock(m_mutex);
        if (m_event)
            m_event->Set();
    }
    bool Registered()
    {
        std::lock_guard lock(m_mutex);
        return m_event != nullptr;
    }
    std::vector<uint16_t> Requested()
    {
        std::lock_guard lock(m_mutex);
        return requested;
    }

    // Runs on the refresh thread as its loop registers, before its first cycle.
    std::function<void()> onRegister;
    std::atomic<bool> firstScanComplete{true};
    std::atomic<int> activeComms{0};
    std::atomic<uint32_t> mask{0};
    std::atomic<int> status{ACQ_IDLE};
    std::atomic<bool> baseScreenStopped{false};

private:
    void Call(const char* what)
    {
        std::lock_guard lock(m_mutex);
        calls.emplace_back(what);
    }

    std::mutex m_mutex;
    std::vector<std::string> calls;
    platform::Event* m_event = nullptr;
    std::vector<uint16_t> requested;
};

using ActionLog = std::vector<std::string>;

// A switch action that writes "name:press", "name:end" and "name:abort" into
// the test's log; its activator runs it at once, or answers that a worker or
// a confirmation dialog will.
class LoggedAction : public CObjectAction {
public:
    LoggedAction(std::string name, ActionLog* log, uint16_t activatorType = ACTIVATOR_TYPE_IMMEDIATE)
        : m_name(std::move(name)), m_log(log)
    {
        SetActivator(new Activator(activatorType));
        SetTrigger(new Always);
    }
    void DoAction(platform::WindowId, QWidget*) override { m_log->push_back(m_name + ":press"); }
    void EndAction(QWidget*) override { m_log->push_back(m_name + ":end"); }
    void AbortActivator() override { m_log->push_back(m_name + ":abort"); }

private:
    class Activator : public CActionActivator {
    public:
        explicit Activator(uint16_t type) : m_type(type) {}
        uint16_t GetActivatorType() const override { return m_type; }
        uint16_t Start(platform::WindowId screen, QWidget* view) override
        {
            if (m_type == ACTIVATOR_TYPE_IMMEDIATE)
                m_pAction->DoAction(screen, view);
            return m_type;
        }

    private:
        uint16_t m_type;
    };
    class Always : public CActionTrigger {
    public:
        bool IsTriggered() override { return true; }
    };

    std::string m_name;
    ActionLog* m_log;
};

// An object of a test screen: it reports a change when the test says so,
// fills its rectangle with its colour and counts the refresh calls.
class FakeObject : public CGraphic {
public:
    FakeObject(QRect rect, QColor color, uint32_t depth) : CGraphic(nullptr, depth), m_color(color)
    {
        SetOffset(rect.x(), rect.y());
        m_width = rect.width();
        m_height = rect.height();
    }
    bool MakeDrawRegion(QRegion* region, bool addToRegion) override
    {
        ++regionCalls;
        if (onRegion)
            onRegion();
        if (!changed.exchange(false))
            return false;
        if (addToRegion && region)
            *region += GetRect();
        return true;
    }
    void Draw(const QRegion*) override
    {
        ++drawCalls;
        if (QPainter* dc = GetDrawDC())
            dc->fillRect(GetRect(), color());
    }
    // A press inside the rectangle hands out the object's action.
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex**,
                        bool**) override
    {
        if (!GetAction() || !GetRect().contains(point))
            return 0;
        *hit = true;
        actions.push_back(GetAction());
        return 0;
    }
    int IsRectInRegion(const QRegion* region, bool, bool) override
    {
        return alwaysDrawn || !region || region->intersects(GetRect()) ? 1 : 0;
    }
    QColor color() const
    {
        std::lock_guard lock(m_colorLock);
        return m_color;
    }
    void SetColor(QColor color)
    {
        std::lock_guard lock(m_colorLock);
        m_color = color;
    }
    void Change(QColor next)
    {
        SetColor(next);
        changed = true;
    }

    std::atomic<bool> changed{true};
    std::atomic<int> regionCalls{0};
    std::atomic<int> drawCalls{0};
    // Objects that must be drawn after every region step whatever the region.
    bool alwaysDrawn = false;
    // Runs on the refresh thread at each region step; set under the window lock.
    std::function<void()> onRegion;

private:
    mutable std::mutex m_colorLock;
    QColor m_color;
};

// A project whose base screen 1 (320 x 240) holds the fake objects the test
// asks for, a screen manager of display 0 over it, a fake acquisition and a
// recording poster. The manager is made, initialised and shown by Show().
class ScreenManagerTest : public ProjectTest {
protected:
    static constexpr uint32_t kScreen = 0x60001;
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;
    static constexpr uint8_t kFakeCategory = OBJCAT_IO;
    static constexpr platform::WindowId kMainWindow = 0x77;

    // One fake object the factory puts on the screen: where, its colour, and
    // the logged action it carries, if any.
    struct Placed {
        Placed(QRect r, QColor c, std::string a = {}, uint16_t type = ACTIVATOR_TYPE_IMMEDIATE)
            : rect(r), color(c), action(std::move(a)), activatorType(type)
        {
        }
        QRect rect;
        QColor color;
        // A switch: the action's name and activator type.
        std::string action;
        uint16_t activatorType = ACTIVATOR_TYPE_IMMEDIATE;
    };

    void SetUp() override
    {
        EnsureApplication();
        ProjectTest::SetUp();
        // A frame test before this one may have left the screens fitted to its frame.
        CMainFrame::ResetScreenSizeModeForTesting();
        CProductInfo::SetMainWindow(kMainWindow);
        CGlobalObjectContainer::Instance();
        CScreenManager::SetAcquisitionForTesting(&acquisition);
        CScreenManager::SetControlAuthoritySource([this] { return authority.load(); });
        CScreenManager::ResetOffThreadWidgetCalls();
        m_savedBuilder = CGraphicFactory::SetBuilder(kFakeCategory, [this](CGraphicFactory&, const auto& args) {
            const size_t index = args.body.empty() ? 0 : args.body[0];
            if (index >= placed.size())
                return false;
            const Placed& plan = placed[index];
            auto* object = new FakeObject(plan.rect, plan.color, uint32_t(index + 1));
            if (!plan.action.empty())
                object->SetAction(new LoggedAction(plan.action, &log, plan.activatorType));
            if (!args.screen->Add(object)) {
                delete object;
                return false;
            }
            objects.push_back(object);
            return true;
        });
    }
    void TearDown() override
    {
        manager.reset();
        CGraphicFactory::SetBuilder(kFakeCategory, m_savedBuilder);
        CScreenManager::SetAcquisitionForTesting(nullptr);
        CScreenManager::SetControlAuthoritySource({});
        CHWSwitchManager::ResetForTesting();
        CWindowBroker::ResetForTesting();
        CGlobalObjectContainer::ResetForTesting();
        CDeviceAcq::ResetForTesting();
        CProductInfo::SetMainWindow(0);
        ProjectTest::TearDown();
    }

    // A fixture's last word on the project before it is written.
    virtual void ShapeProject(testsupport::Project&) {}

    // Writes the project with one fake object per entry of `placed` on each
    // base screen of `screenNumbers`.
    void WriteScreen()
    {
        testsupport::Project project = projectBase;
        project.baseScreens.screens.clear();
        std::vector<testsupport::ObjectRecord> records;
        for (size_t i = 0; i < placed.size(); ++i)
            records.push_back({kFakeCategory, 1, QByteArray(1, char(i))});
        for (uint16_t number : screenNumbers) {
            testsupport::ScreenRecord screen;
            screen.number = number;
            screen.width = kWidth;
            screen.height = kHeight;
            screen.bgColors = {{0x000000, 0x000000}};
            screen.colorMode = 1;
            screen.objects = testsupport::WriteObjectList(records);
            project.baseScreens.screens.push_back(screen);
        }
        ShapeProject(project);
        WriteProject(project);
        CScreenList* list = CScreenList::Instance();
        list->Init();
        _tagDispDevInfo display;
        display.width = kWidth;
        display.height = kHeight;
        list->InsertDisplayInfo(&display);
    }

    // The window, initialised, with screen 1 shown and its refresh running.
    void Show()
    {
        WriteScreen();
        manager = std::make_unique<CScreenManager>();
        manager->resize(kWidth, kHeight);
        manager->show();
        manager->SetDisplay(0);
        manager->Init();
        manager->CreateBackBuffer();
        ASSERT_EQ(manager->ShowScreen(kScreen), 0);
        ASSERT_NE(manager->GetCurrentScreen(), nullptr);
    }

    // Wakes the refresh thread and waits until it has run the cycle.
    bool ScanAndWait(uint32_t changed = 0)
    {
        uint32_t before = 0;
        {
            // Under the window lock no cycle is half done: the cycle that
            // ends the wait starts after this, and sees every change made
            // before the call.
            std::lock_guard lock(manager->WindowLock());
            before = manager->CompletedCycles();
            acquisition.Scan(changed);
        }
        return testsupport::Eventually([&] { return manager->CompletedCycles() > before; });
    }

    QRgb PixelAt(QPoint point) { return manager->PresentedImage().pixel(point); }

    FakeAcquisition acquisition;
    // What the project holds besides its base screens, and their numbers.
    testsupport::Project projectBase;
    std::vector<uint16_t> screenNumbers{1};
    platform::RecordingPoster poster;
    platform::ScopedPoster posterGuard{poster};
    std::atomic<bool> authority{true};
    std::vector<Placed> placed;
    std::vector<FakeObject*> objects;
    ActionLog log;
    std::unique_ptr<CScreenManager> manager;

private:
    CGraphicFactory::Builder m_savedBuilder;
};
