#pragma once

#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Poster.h"
#include "testsupport/DebugLines.h"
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

// What one builder call saw.
struct BuilderCall {
    uint8_t category = 0;
    uint8_t subtype = 0;
    QByteArray body;
    platform::WindowId hwnd = 0;
    uintptr_t context = 0;
    uint16_t extra = 0;
};

// Installs recording builders for categories and restores the table after.
// A builder adds a test object at the depth given by the first body byte
// when the body is not empty and that byte is non-zero.
class BuilderTableTest : public ::testing::Test {
protected:
    static constexpr platform::WindowId kMainWindow = 0x51;

    void SetUp() override
    {
        CProductInfo::SetMainWindow(kMainWindow);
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
    void TearDown() override
    {
        for (auto& [category, builder] : m_saved)
            CGraphicFactory::SetBuilder(category, builder);
        CProductInfo::SetMainWindow(0);
    }

    static CGraphic* MakeChild(uint32_t depth)
    {
        auto* child = new TestObject;
        child->SetDepth(depth);
        return child;
    }

    std::vector<BuilderCall> calls;
    platform::RecordingPoster poster;
    platform::ScopedPoster posterGuard{poster};

private:
    std::map<uint8_t, CGraphicFactory::Builder> m_saved;
};
