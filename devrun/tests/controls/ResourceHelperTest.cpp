/*
 * Checks that a CResourceHelper makes a resource module current and puts the former one back when
 * its scope ends, also when helpers are nested or copied.
 */
#include "devrun/controls/ResourceHelper.h"

#include <gtest/gtest.h>

namespace {

TEST(ResourceHelper, MakesTheModuleCurrentForItsLifetime)
{
    SetProgramResourceModuleForTesting({});
    const ResourceModule program = GetProgramResourceModule();
    const ResourceModule language{QStringLiteral("/tmp/lang/ENG")};
    EXPECT_EQ(GetCurrentResourceModule(), program);
    {
        CResourceHelper collector(GetCollectorResourceModule());
        EXPECT_EQ(GetCurrentResourceModule(), GetCollectorResourceModule());
        {
            CResourceHelper inner(language);
            EXPECT_EQ(GetCurrentResourceModule(), language);
            // A copy saved what the original saved.
            CResourceHelper copy(inner);
            // Both helpers put back the collector's module, the copy first and then inner, so this
            // change does not outlive the block.
            SetCurrentResourceModule(program);
        }
        EXPECT_EQ(GetCurrentResourceModule(), GetCollectorResourceModule());
    }
    EXPECT_EQ(GetCurrentResourceModule(), program);
    EXPECT_EQ(BitmapResourcePath(GetCollectorResourceModule(), 136), ":/devrun/bitmaps/136.bmp");
}

}  // namespace
