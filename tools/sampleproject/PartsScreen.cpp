/*
 * Builds a screen whose messages, lamps, pictures and moving parts follow the plant's ramp, toggle
 * bit and wave. PartsScreenObjects lays it out from top to bottom, with the library pictures added
 * by AddPartsPictures to the same list. The two tank parts exist in two forms: TankPartObjects
 * gives the objects of their sub screens, and SubScreenPictures draws the same content as
 * metafiles. Both forms share the part size and TankColour, so they look alike whichever one is
 * shown.
 */
#include "kernit/conditions/DataKind.h"
#include "testsupport/LampRecordWriter.h"
#include "testsupport/MetafileWriter.h"
#include "testsupport/MessageRecordWriter.h"
#include "testsupport/MoveRecordWriter.h"
#include "tools/panelsim/PlantDevices.h"
#include "tools/sampleproject/SampleObjects.h"
#include "tools/sampleproject/SampleScreens.h"
#include "tools/sampleproject/SampleTexts.h"

namespace sampleproject {

namespace {

// Parts: a word value picks a picture at a fixed point (2); a bit picks one
// of two pictures moved along a line by a word (5).
constexpr uint8_t kWordPartFixed = 2;
constexpr uint8_t kBitPartOnLine = 5;
// The part chosen by a word names its sub screen through a source and a screen number. The part
// chosen by a bit uses the two constants after this one instead.
constexpr uint8_t kSubScreenSource = 1;
constexpr uint8_t kSubScreenPicture = 0x01;
constexpr uint8_t kSubScreenKind = 2;
constexpr uint16_t kPartWidth = 200;
constexpr uint16_t kPartHeight = 60;
constexpr uint32_t kLowColour = 0x00E0E0FF;
constexpr uint32_t kMediumColour = 0x0080E0F0;
constexpr uint32_t kHighColour = 0x008080F0;

// Used for the sub screen's label and for its metafile, so a colour changed here changes in both.
uint32_t TankColour(bool full) { return full ? kOnColour : kLowColour; }

// The texts of the plant's message and lamp: at the right, centred vertically.
constexpr uint8_t kRightCentred = 0x01;

// Both ends share kLineY, so the part moves only sideways, over 520 pixels.
constexpr int kLineStartX = 40;
constexpr int kLineEndX = 560;
constexpr int kLineY = 440;

// "value < limit" or "value >= limit" on an unsigned word.
testsupport::RangeRecord Compare(uint8_t op, uint32_t limit)
{
    testsupport::RangeTerm term;
    term.op = op;
    term.constant = limit;
    testsupport::RangeRecord range;
    range.dataKind = DATAKIND_U16;
    range.terms = {term};
    return range;
}

testsupport::RangeRecord Below(uint32_t limit) { return Compare(CMP_LT, limit); }

testsupport::MessageText MessageLook(uint16_t textId, uint32_t colour)
{
    testsupport::MessageText text;
    text.textId = textId;
    text.props = Text(colour);
    return text;
}

void AddLevelMessage(ObjectList& list, const QRect& rect)
{
    testsupport::MessageRecord message;
    message.id = list.NextId();
    message.depth = message.id;
    message.dataType = kUnsigned16;
    message.alignment = kRightCentred;
    message.value = HwWord(panelsim::plant::kRampWord);
    // Picture and text share one rectangle, so the text lies on top of the message's area.
    message.picture = rect;
    message.text = rect;
    message.fallback = MessageLook(kTextHigh, kHighColour);
    // The order matters, since 20 is below both limits. 50 meets only the second condition, and 66
    // meets neither and gets the fallback. The limits repeat kGaugeLimits in PartsPictures.cpp;
    // keep them equal so that the gauge and the message change level together.
    message.cases = {{Below(33), MessageLook(kTextLow, kLowColour)},
                     {Below(66), MessageLook(kTextMedium, kMediumColour)}};
    list.Add(testsupport::MessageObject(message));
}

// The tank low or full by the ramp, at a fixed point.
void AddPartByValue(ObjectList& list, const QPoint& at)
{
    testsupport::MoveRecord part;
    part.subtype = kWordPartFixed;
    part.id = list.NextId();
    part.depth = part.id;
    part.valueType = kUnsigned16;
    part.value = HwWord(panelsim::plant::kRampWord);
    part.fixedX = int16_t(at.x());
    part.fixedY = int16_t(at.y());
    part.width = kPartWidth;
    part.height = kPartHeight;
    testsupport::WordPartCase low;
    low.range = Below(50);
    low.source = kSubScreenSource;
    low.screenNumber = kTankLowPart;
    // Copied so that the source carries over; only the condition and the screen differ. The two
    // conditions meet without a gap or an overlap: 49 is low and 50 is full. Change both limits
    // together, as no other case would catch a value between them.
    testsupport::WordPartCase full = low;
    full.range = Compare(CMP_GE, 50);
    full.screenNumber = kTankHighPart;
    part.cases = {low, full};
    list.Add(testsupport::MoveObject(part));
}

// The plant bit's picture, moved along a line by the wave.
void AddPartOnLine(ObjectList& list)
{
    testsupport::MoveRecord part;
    part.subtype = kBitPartOnLine;
    part.id = list.NextId();
    part.depth = part.id;
    part.valueType = kUnsigned16;
    part.positionType = kUnsigned16;
    // Two devices drive this part: the bit picks the picture and the wave word sets the position.
    part.value = HwBit(panelsim::plant::kToggleWord);
    part.position = HwWord(panelsim::plant::kWaveWord);
    // These limits belong to the position: 0 stands for the start of the line and 100 for its end,
    // which puts 50 at the midpoint, x 300.
    part.minimum = 0;
    part.maximum = 100;
    part.startX = kLineStartX;
    part.startY = kLineY;
    part.endX = kLineEndX;
    part.endY = kLineY;
    part.width = kPartWidth;
    part.height = kPartHeight;
    part.on = {kSubScreenPicture, kSubScreenKind, kTankHighPart};
    part.off = {kSubScreenPicture, kSubScreenKind, kTankLowPart};
    list.Add(testsupport::MoveObject(part));
}

}  // namespace

std::vector<testsupport::ObjectRecord> PartsScreenObjects()
{
    ObjectList list;
    const CDeviceInfo ramp = HwWord(panelsim::plant::kRampWord);
    AddLabel(list, ramp, kTextRampLevel, QRect(kLabelX, 24, 300, 40));
    AddLevelMessage(list, QRect(kValueX, 24, 220, 40));
    AddLabel(list, HwBit(panelsim::plant::kToggleWord), kTextPlantBit, QRect(kLabelX, 88, 300, 40));
    // Has the same size, column and alignment as the level message above it, so the two texts line
    // up.
    AddBitLamp(list, HwBit(panelsim::plant::kToggleWord), QRect(kValueX, 88, 220, 40), kTextBitOn, kTextBitOff,
               kOnColour, kRightCentred);
    AddLabel(list, ramp, kTextPartByValue, QRect(kLabelX, 162, 300, 40));
    // The part is 60 high and its label 40, so it starts 10 higher than the label: both are
    // centred on y 182.
    AddPartByValue(list, QPoint(kValueX, 152));
    AddLabel(list, HwBit(panelsim::plant::kToggleWord), kTextLibraryPictures, QRect(kLabelX, kAnimation.y(), 300, 40));
    AddPartsPictures(list);
    AddLabel(list, HwWord(panelsim::plant::kWaveWord), kTextPartMoved, QRect(kLabelX, 392, 300, 40));
    AddPartOnLine(list);
    AddNavigation(list, kPartsScreen);
    return list.Take();
}

std::vector<testsupport::ObjectRecord> TankPartObjects(bool full)
{
    ObjectList list;
    // The label fills the whole sub screen at exactly the size of the part, so no background shows
    // around it.
    AddLabel(list, HwWord(panelsim::plant::kRampWord), full ? kTextTankHigh : kTextTankLow,
             QRect(0, 0, kPartWidth, kPartHeight), TankColour(full));
    return list.Take();
}

std::vector<LibraryImage> SubScreenPictures()
{
    // The sub screen as its label draws it: its colour, its English text.
    const auto picture = [](bool full) {
        constexpr uint16_t kSolid = 0;
        constexpr uint16_t kNoPen = 5;
        constexpr uint16_t kCentredLine = 0x25;
        testsupport::MetafileWriter writer(true, {0, 0, int16_t(kPartWidth), int16_t(kPartHeight)});
        // SelectObject takes the index of an object in order of creation: pen 0, brush 1, font 2.
        // The font can be selected only after it is created, and a new object put in earlier would
        // shift the later indices. The background rectangle has to come before the text, or it
        // would cover it.
        writer.SetWindowOrg(0, 0)
            .SetWindowExt(int16_t(kPartWidth), int16_t(kPartHeight))
            .CreatePen(kNoPen, 0, 0)
            .CreateBrush(kSolid, TankColour(full))
            .SelectObject(0)
            .SelectObject(1)
            .Rectangle(0, 0, int16_t(kPartWidth), int16_t(kPartHeight))
            .CreateFont(-kTextHeight, 400, QStringLiteral("Arial"))
            .SelectObject(2)
            .SetTextColor(0)
            .DrawText(kCentredLine, 0, 0, int16_t(kPartWidth), int16_t(kPartHeight),
                      full ? QStringLiteral("Tank full") : QStringLiteral("Tank low"));
        return writer.Build();
    };
    // The flags are combined with the screen number, so a number of 5 would give the id
    // 0x80020005. The high bit keeps these ids apart from those of the library pictures in
    // PartsPictures.cpp, which all lie below 0x0200.
    constexpr uint32_t kSubScreenId = 0x20000;
    constexpr uint32_t kScreenPicture = 0x80000000u;
    constexpr uint8_t kSubScreenPictureKind = 240;
    return {
        {kScreenPicture | kSubScreenId | kTankLowPart, kSubScreenPictureKind, picture(false)},
        {kScreenPicture | kSubScreenId | kTankHighPart, kSubScreenPictureKind, picture(true)},
    };
}

}  // namespace sampleproject
