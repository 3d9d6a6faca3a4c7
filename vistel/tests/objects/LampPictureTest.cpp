#include "testsupport/LargestAllocation.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/tests/graphs/GraphFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The builders set an object's size; here the test does.
class SizedLamp : public CBitLampObject {
public:
    explicit SizedLamp(QPainter* dc) : CBitLampObject(dc, 1) {}
    void SetSize(int width, int height) { m_width = width, m_height = height; }
};

using LampPictureTest = graphtest::GraphTest;

}  // namespace

TEST_F(LampPictureTest, AVectorLookRendersOnlyThePartOfTheLampOnTheScreen)
{
    // The vector picture paints the left half of the lamp green. A damaged
    // record may give the lamp any size up to 65535 x 65535: its rendered
    // look is no larger than the screen, and the screen shows the same part.
    const struct {
        const char* what;
        QSize size;
        QPoint green;  // a point in the left half that lies on the screen
    } table[] = {
        {"a lamp inside the screen", {60, 40}, {20, 30}},
        {"a lamp of 65535 x 65535", {65535, 65535}, {150, 150}},
        {"a lamp as wide as the largest record", {65535, 100}, {190, 60}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        canvas.fill(graphtest::kWhite);
        auto lamp = std::make_unique<SizedLamp>(&painter);
        lamp->SetOnState(16, graphtest::kVector, 0, nullptr);
        lamp->SetOffState(16, graphtest::kVector, 0, nullptr);
        lamp->SetReadValFromDevice(false);
        lamp->SetOffset(10, 10);
        lamp->SetSize(row.size.width(), row.size.height());
        Show(*lamp);
        lamp->Open();
        testsupport::LargestAllocation largest;
        // The second draw copies the rendered look again.
        for (int draw = 0; draw < 2; ++draw) {
            Refresh(*lamp);
            lamp->Draw(nullptr);
        }
        if (testsupport::LargestAllocation::Counts())
            EXPECT_LE(largest.Bytes(), size_t(200 * 200 * 4));
        EXPECT_EQ(At(row.green.x(), row.green.y()), graphtest::Rgb(graphtest::kGreen));
        EXPECT_EQ(At(5, 5), graphtest::kWhite) << "nothing left of and above the lamp";
    }
}
