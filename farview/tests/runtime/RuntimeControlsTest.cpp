/*
 * Checks small runtime parts one at a time: an object that deletes itself with its last reference,
 * the monitor list on a platform with one screen, the background of the static text and the
 * button, and the starting values and byte layout of some records. The tests share no objects;
 * those that need a screen or widgets make sure of the application first.
 */
#include "farview/runtime/HMIButton.h"
#include "farview/runtime/HMIStatic.h"
#include "farview/runtime/Monitors.h"
#include "farview/runtime/ReferenceCount.h"
#include "farview/tests/TestApplication.h"
#include "include/DeviceInfo.h"
#include "kernit/project/ProjectProperty.h"
#include "outside/boardkit/Boardkit.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

class Counted : public CReferenceCount {
public:
    // Holds a reference to the test's own flag, which can still be read once the object is gone.
    explicit Counted(bool& deleted) : m_deleted(deleted) {}
    ~Counted() override { m_deleted = true; }

private:
    bool& m_deleted;
};

}  // namespace

TEST(ReferenceCount, TheObjectGoesWithTheLastReferenceOnly)
{
    bool deleted = false;
    auto* object = new Counted(deleted);
    object->AddRef();
    object->AddRef();
    object->Release();
    EXPECT_FALSE(deleted);
    // Two AddRef calls and one Release leave 1, so a new object starts at 0 and not at 1.
    EXPECT_EQ(object->GetCount(), 1);
    object->Release();  // 1 -> 0
    EXPECT_TRUE(deleted);
}

TEST(Monitors, OneMonitorReportsThePrimaryScreensWholeRectangle)
{
    EnsureApplication();
    CMonitors monitors;
    ASSERT_EQ(monitors.GetCount(), 1) << "the offscreen platform has one screen";
    QRect rect;
    ASSERT_TRUE(monitors.GetMonitor(0).GetMonitorRect(&rect));
    EXPECT_EQ(rect, QGuiApplication::primaryScreen()->geometry());
    EXPECT_TRUE(CMonitors::FindMonitor(monitors.GetMonitor(0).GetHandle()));

    QRect untouched(1, 2, 3, 4);
    // An index past the last monitor still gives an object to ask; it answers false and leaves the
    // caller's rectangle as it was.
    EXPECT_FALSE(monitors.GetMonitor(1).GetMonitorRect(&untouched)) << "no second monitor";
    EXPECT_EQ(untouched, QRect(1, 2, 3, 4));
    EXPECT_FALSE(CMonitors::FindMonitor(nullptr));
}

TEST(RuntimeStatics, StaticAndButtonPaintOnTheWindowColour)
{
    EnsureApplication();
    CHMIStatic text;
    text.setText(QStringLiteral("V2.10"));
    text.resize(80, 20);
    CHMIButton button;
    button.resize(80, 20);
    for (QWidget* w : {static_cast<QWidget*>(&text), static_cast<QWidget*>(&button)}) {
        const QImage image = w->grab().toImage();
        EXPECT_EQ(image.pixelColor(0, 0), w->palette().color(QPalette::Base)) << w->metaObject()->className();
    }
}

TEST(RecordDefaults, DevicesPcRuntimeBlockAndModelStartAsTheSystemExpects)
{
    const CDeviceInfo info;
    EXPECT_EQ(info.m_bInternal, 0);
    const CDevice& d = info.m_Device;
    EXPECT_EQ(d.m_nConnection, 0xFF);
    EXPECT_EQ(d.m_nNetwork, 0xFF);
    EXPECT_EQ(d.m_nStation, 0xFF);
    EXPECT_EQ(d.m_nAccessType, 0xFF);
    EXPECT_EQ(d.m_nAddress, 0xFFFFFFFFu);
    EXPECT_EQ(d.GetSize(), 0x00FF);
    EXPECT_EQ(d.m_nKey, 0u);
    CDevice sized;
    sized.SetSize(0x1234);
    EXPECT_EQ(sized.GetSize(), 0x1234);

    const auto block = std::make_unique<_tagNIMWIN_INFO>();
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.get());
    EXPECT_EQ(offsetof(_tagNIMWIN_INFO, name), 2100u);
    EXPECT_EQ(QString::fromUtf16(block->name), QStringLiteral("Nim-Win"));
    // "Nim-Win" fills places 0 to 6, so everything from 7 on has to be zero.
    for (size_t i = 7; i < _tagNIMWIN_INFO::kChars; ++i)
        ASSERT_EQ(block->name[i], u'\0') << i;
    uint32_t counters[2];
    std::memcpy(counters, bytes + 12, sizeof counters);
    EXPECT_EQ(counters[0], 0u);
    EXPECT_EQ(counters[1], 0u);
    // Unlike a newly made block, a cleared one is zero in every byte, its name included.
    const _tagNIMWIN_INFO cleared = _tagNIMWIN_INFO::Cleared();
    const auto* clearedBytes = reinterpret_cast<const uint8_t*>(&cleared);
    EXPECT_TRUE(std::all_of(clearedBytes, clearedBytes + sizeof cleared, [](uint8_t b) { return b == 0; }));

    EXPECT_EQ(_tagMODEL_INFO{}.dwModelCode, 4u);
}
