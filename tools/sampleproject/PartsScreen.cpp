#include "kernit/conditions/DataKind.h"
#include "testsupport/LampRecordWriter.h"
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
constexpr uint8_t kSubScreenSource = 1;
constexpr uint8_t kSubScreenPicture = 0x01;
constexpr uint8_t kSubScreenKind = 2;
constexpr uint16_t kPartWidth = 200;
constexpr uint16_t kPartHeight = 60;
constexpr uint32_t kLowColour = 0x00E0E0FF;
constexpr uint32_t kMediumColour = 0x0080E0F0;
constexpr uint32_t kHighColour = 0x008080F0;

constexpr int kLineStartX = 40;
constexpr int kLineEndX = 560;
constexpr int kLineY = 380;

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
    message.value = HwWord(panelsim::plant::kRampWord);
    message.picture = rect;
    message.text = rect;
    message.fallback = MessageLook(kTextHigh, kHighColour);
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
    part.value = HwBit(panelsim::plant::kToggleWord);
    part.position = HwWord(panelsim::plant::kWaveWord);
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
    AddBitLamp(list, HwBit(panelsim::plant::kToggleWord), QRect(kValueX, 88, 220, 40), kTextBitOn, kTextBitOff);
    AddLabel(list, ramp, kTextPartByValue, QRect(kLabelX, 162, 300, 40));
    AddPartByValue(list, QPoint(kValueX, 152));
    AddLabel(list, HwWord(panelsim::plant::kWaveWord), kTextPartMoved, QRect(kLabelX, 300, 300, 40));
    AddPartOnLine(list);
    AddNavigation(list, kPartsScreen);
    return list.Take();
}

std::vector<testsupport::ObjectRecord> TankPartObjects(bool full)
{
    ObjectList list;
    AddLabel(list, HwWord(panelsim::plant::kRampWord), full ? kTextTankHigh : kTextTankLow,
             QRect(0, 0, kPartWidth, kPartHeight), full ? kOnColour : kLowColour);
    return list.Take();
}

}  // namespace sampleproject
