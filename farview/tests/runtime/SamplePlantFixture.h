#pragma once

// The sample plant running in the program's main window against the panel
// simulator: clicks arrive at the top-level window as a user's do, and the
// devices are read where the program and the panel keep them.

#include "farview/tests/runtime/RuntimeLiveFixture.h"

#include "platform/Clock.h"
#include "tagpool/memory/InternalMemory.h"
#include "testsupport/HeldWallClock.h"
#include "tools/panelsim/DeviceService.h"
#include "tools/sampleproject/SampleObjects.h"

#include <QWindow>

#include <optional>

class SamplePlantTest : public RuntimeLiveTest {
protected:
    // A press and a release at a point of the screen, sent to the window
    // that holds it, as a user's click arrives.
    void ClickOnWindow(CScreenManager* screen, QPoint at)
    {
        QWidget* viewport = screen->viewport();
        QWidget* top = viewport->window();
        QWindow* window = top->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPointF local(viewport->mapTo(top, at));
        const QPointF global(viewport->mapToGlobal(at));
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            const bool down = type == QEvent::MouseButtonPress;
            QMouseEvent event(type, local, local, global, Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(window, &event);
        }
    }

    // A word of the panel's internal memory as the program holds it; none
    // while the program holds no value for it. A word unread for a while
    // leaves the mirror's poll, and its first read after that has no value:
    // that read must not pass for a 0.
    static std::optional<uint16_t> PcWord(uint32_t word)
    {
        uint16_t value = 0;
        CInternalMemory* memory = CInternalMemory::GetInstance();
        if (!memory || !memory->GetDevData(sampleproject::HwWord(word), &value, 2))
            return std::nullopt;
        return value;
    }
    static std::optional<int> PcBit(uint32_t word, uint32_t bit)
    {
        const std::optional<uint16_t> value = PcWord(word);
        return value ? std::optional<int>(*value >> bit & 1) : std::nullopt;
    }

    // A word of the panel's internal memory as the simulator holds it.
    uint16_t PanelWord(uint32_t word) const { return panel->Devices().InternalWord(DEV_AREA_HW, word); }

    static uint32_t ShownScreen() { return CProjectProperty::GetInstance()->GetCurBaseScreen(0); }

    // Connected, with the Control Authority, so the switches act.
    CScreenManager* ConnectWithAuthority(uint8_t address)
    {
        StartPanel(address);
        if (!panel)
            return nullptr;
        CScreenManager* screen = Connect();
        if (!screen)
            return nullptr;
        frame->OnCommand(CMainFrame::ID_REQUEST_AUTHORITY);
        return frame->OnlineProject()->HasCtrlRight() ? screen : nullptr;
    }

    // Moves to a base screen with its navigation switch and lets it refresh
    // a few times, so the next press finds it in place, as a user's does.
    void GoTo(CScreenManager* screen, uint16_t target)
    {
        SCOPED_TRACE(target);
        ClickOnWindow(screen, sampleproject::NavigationRect(target).center());
        ASSERT_TRUE(testsupport::Eventually([&] { return ShownScreen() == target; },
                                            testsupport::Between::kPumpEvents))
            << ShownScreen();
        const uint32_t cycles = screen->CompletedCycles();
        ASSERT_TRUE(testsupport::Eventually([&] { return screen->CompletedCycles() >= cycles + 3; },
                                            testsupport::Between::kPumpEvents));
    }
};

// The sample's one-second loggings take their samples from a turn of a
// minute on. The wall clock stands in the middle of the present minute
// until the test turns it, once the screen that shows the samples is up: a
// turn that came while the program connected, however long that took,
// would leave the loggings waiting for the next one.
class SampleHeldMinuteTest : public SamplePlantTest {
protected:
    void TurnTheMinute() { clock.SetWallTime(clock.NextMinute()); }

    testsupport::HeldWallClock clock{platform::SystemClock().Time() / 60 * 60 + 30};
    platform::ScopedClock useClock{clock};
};
