#pragma once

#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Poster.h"
#include "testsupport/DebugLines.h"
#include "testsupport/SeedDump.h"
#include "testsupport/ScreenDataWriter.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/screens/BaseScreen.h"
#include "vistel/tests/objects/ObjectFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

inline std::span<const uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())};
}

// Hands screen data to the fuzz runner as a seed of its screen-data target:
// the first byte chooses the embedded walk.
inline void DumpScreenSeed(const QByteArray& list, bool embedded)
{
    const QByteArray seed = QByteArray(1, embedded ? '\x01' : '\x00') + list;
    testsupport::DumpSeed("screen_data", reinterpret_cast<const uint8_t*>(seed.constData()), size_t(seed.size()));
}

// What one builder call saw.
struct BuilderCall {
    uint8_t category = 0;
    uint8_t subtype = 0;
    QByteArray body;
    platform::WindowId hwnd = 0;
    uintptr_t context = 0;
    uint16_t extra = 0;
};

// Installs recording builders for every category while it lives. A builder
// adds a test object at the depth given by the first body byte when the body
// is not empty and that byte is non-zero.
class RecordingBuilders {
public:
    RecordingBuilders()
    {
        for (uint8_t category = 0; category < CGraphicFactory::kCategoryCount; ++category) {
            m_saved[category] = CGraphicFactory::SetBuilder(category, [this, category](CGraphicFactory&,
                                                                                        const auto& args) {
                calls.push_back({category, args.subtype,
                                 QByteArray(reinterpret_cast<const char*>(args.body.data()), qsizetype(args.body.size())),
                                 args.hwnd, args.context, args.extra});
                if (!args.body.empty() && args.body[0] != 0)
                    args.screen->Add(MakeChild(args.body[0]));
                return true;
            });
        }
    }
    ~RecordingBuilders()
    {
        for (auto& [category, builder] : m_saved)
            CGraphicFactory::SetBuilder(category, builder);
    }
    RecordingBuilders(const RecordingBuilders&) = delete;
    RecordingBuilders& operator=(const RecordingBuilders&) = delete;

    static CGraphic* MakeChild(uint32_t depth)
    {
        auto* child = new TestObject;
        child->SetDepth(depth);
        return child;
    }

    std::vector<BuilderCall> calls;

private:
    std::map<uint8_t, CGraphicFactory::Builder> m_saved;
};

// Recording builders, and a poster that catches the product filter's notices.
class BuilderTableTest : public ::testing::Test {
protected:
    static constexpr platform::WindowId kMainWindow = 0x51;

    void SetUp() override { CProductInfo::SetMainWindow(kMainWindow); }
    void TearDown() override { CProductInfo::SetMainWindow(0); }

    RecordingBuilders builders;
    std::vector<BuilderCall>& calls = builders.calls;
    platform::RecordingPoster poster;
    platform::ScopedPoster posterGuard{poster};
};
