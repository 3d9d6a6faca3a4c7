// The lamps of the screen object data: the bit lamp, the word lamp and the
// N-state lamp, each with images or drawn as one vector image recoloured per
// state. The switch builders reuse the bit and word body builders for the
// lamps of switches.

#include "vistel/factory/LampRecords.h"

#include "kernit/system/EngineEnvSettings.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/DataKind.h"
#include "vistel/conditions/Range.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/texts/TextElement.h"
#include "vistel/values/WordLampObject.h"

#include <memory>
#include <vector>

using platform::ByteReader;

namespace {

// Turns a lamp record into a configured lamp object and gives it to its screen. The dispatcher
// reads the common head, a build function per family reads the devices and creates the lamp, and a
// body builder then reads the looks and states through a LampBodyReader. The order is fixed,
// because optional fields shift what follows and each stage starts where the last one stopped. The
// build function owns the lamp until the body builder succeeds, so a refused record frees it.
// Lengths are checked as the data is read, and most refusals are logged.
constexpr uint8_t kFlagOffsetDevice = 0x01;
constexpr uint8_t kFlagScript = 0x02;
constexpr uint8_t kFlagTexts = 0x04;
// Has an effect only together with kFlagTexts; it selects the text form passed to MakeText and
// drops the alignment byte from the head.
constexpr uint8_t kFlagDirectTexts = 0x08;
constexpr uint8_t kFlagInvertOn = 0x10;
constexpr uint8_t kFlagExtension = 0x20;
constexpr uint8_t kFlagTransparent = 0x80;
// Stands in the place of the first category index, so a colour list cannot begin with category
// 255.
constexpr uint8_t kNoColors = 255;
constexpr uint8_t kVectorKind = 16;

// Returns false so that a caller can log the reason and fail in a single return statement.
bool Refuse(const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: lamp record refused: %1").arg(why));
    return false;
}

bool RunsPast(const char* what)
{
    return Refuse(QStringLiteral("its %1 runs past the end of the record").arg(QLatin1String(what)));
}

// One colour list of a vector look: none (the byte 255), or one record per
// colour category of the plate.
struct ColorList {
    bool present = false;
    std::vector<WmfColorRecord> colors;
    std::vector<uint8_t> categories;
};

}  // namespace

// The condition of a state, before its look.
static bool StateCondition(LampBodyReader& reader, CWordLampAbstractObject& lamp, bool nState,
                           std::unique_ptr<CRange>& range);
// The default look and the states of a word or N-state lamp body.
static bool ReadWordStates(LampBodyReader& reader, CWordLampAbstractObject& lamp, bool nState);
// The same for the vector forms, whose looks are colour lists of one plate.
static bool ReadWordColorStates(LampBodyReader& reader, CWordLampAbstractObject& lamp, bool nState);

// m_body and m_in cover the same bytes. That is why a position of the reader can be used to cut
// the body for the text and condition parsers. The flags are those of the record head, not part of
// the body.
LampBodyReader::LampBodyReader(CGraphicFactory& factory, std::span<const uint8_t> body, uint8_t flags)
    : m_factory(factory), m_body(body), m_in(body), m_flags(flags)
{
}

// Parses a text at the current position and moves on by the length the factory reports. Without
// kFlagTexts no bytes are consumed and the output stays as it was, which counts as success.
bool LampBodyReader::Text(std::unique_ptr<CTextElement>& out)
{
    // The position is used to cut the body below, so a reader that has already failed must stop
    // here.
    if (!m_in.Ok())
        return RunsPast("look");
    if (!(m_flags & kFlagTexts))
        return true;
    CTextElement* text = nullptr;
    const int length = m_factory.MakeText(&text, m_body.subspan(m_in.Pos()), (m_flags & kFlagDirectTexts) ? 1 : 0);
    if (length < 0)
        return RunsPast("text");
    out.reset(text);
    m_in.Skip(size_t(length));
    return true;
}

// Parses a condition record in the same way as Text, with the owner passed on to the factory. The
// caller receives the condition through the unique pointer.
bool LampBodyReader::Range(CGraphic* owner, std::unique_ptr<CRange>& out)
{
    if (!m_in.Ok())
        return RunsPast("state");
    CRange* range = nullptr;
    const int length = m_factory._MakeRange(&range, m_body.subspan(m_in.Pos()), owner);
    // Ownership is taken before the length is tested, so a condition handed back along with a
    // negative length is still freed.
    out.reset(range);
    if (length < 0)
        return RunsPast("condition");
    m_in.Skip(size_t(length));
    return true;
}

// Reads six fixed bytes, kind, 32-bit image id and blink byte, and then the optional text. Only
// the two low bits of the blink byte count: 0x07 gives blink kind 3.
bool LampBodyReader::Look(LampLook& look)
{
    look.kind = m_in.ReadU8();
    look.imageId = m_in.ReadU32();
    look.blinkKind = m_in.ReadU8() & 0x03;
    if (!m_in.Ok())
        return RunsPast("look");
    return Text(look.text);
}

// Reads the look of one state of a vector lamp: the colour list or its 255 marker, the blink byte
// and the text. The image id is not in these bytes, so callers set it themselves. Arrays returned
// through the two pointers belong to the caller, even when the result is false because a later
// part failed.
bool LampBodyReader::ColorLook(uint8_t categoryCount, LampLook& look, WmfColorRecord** colors, uint8_t** categories)
{
    const uint8_t first = m_in.ReadU8();
    look.hasColors = m_in.Ok() && first != kNoColors;
    if (look.hasColors) {
        // The byte just read was not the marker but the first category index, so it is put back
        // for the loop. With a category count of 0 it becomes the blink byte instead.
        m_in.Seek(m_in.Pos() - 1);
        // An entry takes 10 bytes: index, style and two 32-bit colours. Three categories need 30
        // bytes; checking them together lets the loop read without a test per field.
        if (!m_in.NeedItems(categoryCount, 10))
            return RunsPast("colour list");
        auto records = std::make_unique<WmfColorRecord[]>(std::max<size_t>(categoryCount, 1));
        auto indexes = std::make_unique<uint8_t[]>(std::max<size_t>(categoryCount, 1));
        for (uint8_t i = 0; i < categoryCount; ++i) {
            indexes[i] = m_in.ReadU8();
            records[i].style = m_in.ReadU8();
            records[i].color2 = m_in.ReadU32();
            records[i].color1 = m_in.ReadU32();
            records[i].kind = 10;
        }
        // The arrays go out as a pair or not at all. Without both pointers they are freed here,
        // but their bytes have been consumed, so the reader still stands at the blink byte.
        if (colors && categories) {
            *colors = records.release();
            *categories = indexes.release();
        }
    }
    look.kind = kVectorKind;
    look.blinkKind = m_in.ReadU8() & 0x03;
    if (!m_in.Ok())
        return RunsPast("look");
    return Text(look.text);
}

namespace {

// A plate of `states` states for the vector forms; the colours come per state.
std::unique_ptr<CWMFPlate> NewPlate(uint32_t imageId, uint8_t categoryCount, int states)
{
    // Init is left to the caller, which runs it once the colours of the states have been set.
    auto plate = std::make_unique<CWMFPlate>();
    plate->SetCategoryCount(categoryCount);
    plate->SetStateCount(states);
    plate->SetImageID(imageId);
    return plate;
}

// Reads the colour look of plate state `state` into the plate (when there is one).
bool PlateLook(LampBodyReader& reader, CWMFPlate* plate, uint8_t categoryCount, unsigned state, LampLook& look)
{
    // A null plate is allowed: the look is then parsed only to move the reader on and to get the
    // blink kind and text, and its colours are dropped.
    WmfColorRecord* colors = nullptr;
    uint8_t* categories = nullptr;
    const bool read = reader.ColorLook(categoryCount, look, plate ? &colors : nullptr, plate ? &categories : nullptr);
    // The colours may have been read before the look's text failed.
    std::unique_ptr<WmfColorRecord[]> ownedColors(colors);
    std::unique_ptr<uint8_t[]> ownedCategories(categories);
    if (!read)
        return false;
    // Both arrays are released to the plate together. A look with the 255 marker leaves this state
    // of the plate without a SetStateColors call.
    if (plate && ownedColors)
        plate->SetStateColors(state, ownedColors.release(), ownedCategories.release());
    return true;
}

bool HasTextWithoutImage(const LampLook& look)
{
    return look.text && look.imageId == kNoImage;
}

// The N-state condition "value = n" on the object's value.
CRange* EqualTo(uint32_t value)
{
    auto* range = new CRange(RANGE_SRC_OBJVALUE + 1, nullptr, nullptr, DATAKIND_U16, nullptr);
    range->AddConstTerm(DATAKIND_U16, CMP_EQ, value);
    return range;
}

// A lamp goes to its screen unless the caller keeps it (a switch lamp).
bool Place(CGraphic* screen, CGraphic* lamp, bool keepOut)
{
    // With keepOut the screen is not touched and may be null; the lamp stays with the caller. If
    // the screen refuses the lamp, the false result tells the caller that it still owns it.
    if (keepOut)
        return true;
    if (!screen || !screen->Add(lamp))
        return Refuse(QStringLiteral("the screen does not take it"));
    return true;
}

}  // namespace

bool CGraphicFactory::_CreateBitLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body,
                                           uint8_t flags, bool& noPicture, bool keepOut)
{
    // A lamp of another class, or a null one, ends here without a log entry.
    auto* bitLamp = dynamic_cast<CBitLampObject*>(lamp);
    if (!bitLamp)
        return false;
    LampBodyReader reader(*this, body, flags);
    LampLook on;
    LampLook off;
    // The record stores the on look before the off look, each after one byte that is skipped.
    // Swapping the two would exchange the states without any read failing.
    for (LampLook* look : {&on, &off}) {
        reader.Skip(1);
        if (!reader.Look(*look))
            return false;
    }
    // The flag is only ever raised here, so a value set by an earlier record survives.
    noPicture = noPicture || HasTextWithoutImage(on) || HasTextWithoutImage(off);
    // Both looks have been read completely by now; a record that breaks off in the off look leaves
    // the lamp's states unset.
    bitLamp->SetOnState(on.kind, on.imageId, on.blinkKind, on.text.release());
    bitLamp->SetOffState(off.kind, off.imageId, off.blinkKind, off.text.release());
    return Place(screen, lamp, keepOut);
}

// The vector form of the bit lamp: both states share one image, and each state brings its own
// colours for it. State 0 of the plate is on and state 1 is off.
bool CGraphicFactory::_CreateBitWLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body,
                                            uint8_t flags, bool& noPicture, bool keepOut)
{
    auto* bitLamp = dynamic_cast<CBitLampObject*>(lamp);
    if (!bitLamp)
        return false;
    LampBodyReader reader(*this, body, flags);
    const uint32_t imageId = reader.In().ReadU32();
    uint8_t count = 0;
    // The category count is present only when there is an image. Reading it regardless would shift
    // the rest of the body by one byte.
    if (imageId != kNoImage) {
        count = reader.In().ReadU8();
        // A stored count of 0 is read as one category, so a colour list then takes 10 bytes.
        count = count == 0 ? 1 : count;
    }
    if (!reader.In().Ok())
        return RunsPast("vector image");
    auto plate = NewPlate(imageId, count, 2);
    LampLook looks[2];
    for (unsigned state = 0; state < 2; ++state) {
        reader.Skip(1);
        if (imageId != kNoImage) {
            if (!PlateLook(reader, plate.get(), count, state, looks[state]))
                return false;
        } else if (!reader.BlinkAndText(looks[state])) {
            return false;
        }
        looks[state].kind = kVectorKind;
        // A state without colours loses the image even though the other state may show it. This
        // has to follow the look, which is what sets hasColors.
        looks[state].imageId = looks[state].hasColors ? imageId : kNoImage;
    }
    // Init runs after both states have received their colours and before the plate is released to
    // the lamp's draw image.
    plate->Init();
    lamp->GetDrawObjImage()->SetWMFPlate(plate.release());
    // Only a record without any image raises the flag; a state that merely lacks colours does not.
    noPicture = noPicture || (imageId == kNoImage && (looks[0].text || looks[1].text));
    bitLamp->SetOnState(kVectorKind, looks[0].imageId, looks[0].blinkKind, looks[0].text.release());
    bitLamp->SetOffState(kVectorKind, looks[1].imageId, looks[1].blinkKind, looks[1].text.release());
    return Place(screen, lamp, keepOut);
}

bool LampBodyReader::BlinkAndText(LampLook& look)
{
    look.blinkKind = m_in.ReadU8() & 0x03;
    if (!m_in.Ok())
        return RunsPast("look");
    return Text(look.text);
}

// The looks and states of a word lamp body, raster or vector.
static CWordLampAbstractObject* ReadWordBody(CGraphicFactory& factory, CGraphic* lamp, std::span<const uint8_t> body,
                                             uint8_t flags, bool nState, bool vector)
{
    // The result is the same lamp under its word lamp type, not a new object, so ownership does
    // not move. Null means a wrong class or a body that could not be read.
    auto* wordLamp = dynamic_cast<CWordLampAbstractObject*>(lamp);
    if (!wordLamp)
        return nullptr;
    LampBodyReader reader(factory, body, flags);
    const bool read = vector ? ReadWordColorStates(reader, *wordLamp, nState)
                             : ReadWordStates(reader, *wordLamp, nState);
    return read ? wordLamp : nullptr;
}

// The unnamed flag parameter stays untouched: unlike the bit lamps, a word lamp with text but no
// image does not raise it.
bool CGraphicFactory::_CreateWordLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body,
                                            uint8_t flags, bool&, bool keepOut)
{
    return ReadWordBody(*this, lamp, body, flags, false, false) && Place(screen, lamp, keepOut);
}

// The condition of a state: "value = n" of an N-state lamp (three spare
// bytes and n), or a condition record after one spare byte.
static bool StateCondition(LampBodyReader& reader, CWordLampAbstractObject& lamp, bool nState,
                           std::unique_ptr<CRange>& range)
{
    // An N-state condition is 7 bytes in all, 3 skipped and a 32-bit value. The other form skips 1
    // byte and then has the length its condition record reports.
    reader.Skip(nState ? 3 : 1);
    if (!nState)
        return reader.Range(&lamp, range);
    const uint32_t value = reader.In().ReadU32();
    if (!reader.In().Ok())
        return RunsPast("state");
    range.reset(EqualTo(value));
    return true;
}

static bool ReadWordStates(LampBodyReader& reader, CWordLampAbstractObject& lamp, bool nState)
{
    // The default look comes first, then the state count, then a condition and a look for each
    // state.
    LampLook fallback;
    if (!reader.Look(fallback))
        return false;
    const uint8_t count = reader.In().ReadU8();
    if (!reader.In().Ok())
        return RunsPast("state count");
    // The states are collected before the lamp is changed. If the fourth of five is cut short, the
    // vector frees the texts and conditions read so far and the lamp keeps its old states.
    std::vector<std::pair<LampLook, std::unique_ptr<CRange>>> states(count);
    for (auto& [look, range] : states) {
        if (!StateCondition(reader, lamp, nState, range) || !reader.Look(look))
            return false;
    }
    lamp.SetDefaultState(fallback.kind, fallback.imageId, fallback.blinkKind, fallback.text.release(), true);
    for (size_t i = 0; i < states.size(); ++i) {
        LampLook& look = states[i].first;
        // States are numbered from 1 in record order, with the default set separately: three
        // records become states 1, 2 and 3. The condition and the text are released to the lamp
        // here.
        lamp.SetState(look.kind, look.imageId, uint16_t(i + 1), states[i].second.release(), look.blinkKind,
                      look.text.release());
    }
    return true;
}

static bool ReadWordColorStates(LampBodyReader& reader, CWordLampAbstractObject& lamp, bool nState)
{
    ByteReader& in = reader.In();
    const uint32_t imageId = in.ReadU32();
    // The category count is read here even when there is no image, and a 0 is kept as it is. Both
    // differ from the vector bit lamp.
    const uint8_t count = in.ReadU8();
    if (!in.Ok())
        return RunsPast("vector image");
    // The colours of state 0 (the default look) are read before the state
    // count is known; the plate grows as the states come.
    std::unique_ptr<CWMFPlate> plate = imageId != kNoImage ? NewPlate(imageId, count, 1) : nullptr;
    LampLook fallback;
    if (!PlateLook(reader, plate.get(), count, 0, fallback))
        return false;
    const uint8_t stateCount = in.ReadU8();
    if (!in.Ok())
        return RunsPast("state count");
    // Slot 0 belongs to the default look, so three states need four slots and record i fills slot
    // i + 1. The plate must be enlarged before the loop sets those colours.
    if (plate)
        plate->SetStateCount(1 + stateCount);
    std::vector<std::pair<LampLook, std::unique_ptr<CRange>>> states(stateCount);
    for (unsigned i = 0; i < stateCount; ++i) {
        auto& [look, range] = states[i];
        // With a null plate the colour lists are still parsed, which keeps the reader in step for
        // the next condition.
        if (!StateCondition(reader, lamp, nState, range) || !PlateLook(reader, plate.get(), count, i + 1, look))
            return false;
    }
    if (plate) {
        plate->Init();
        lamp.GetDrawObjImage()->SetWMFPlate(plate.release());
    }
    // The default drops the image only if it has no colours and there are no states at all. With
    // one or more states it keeps the image id, and the missing colours are reported by the last
    // argument of SetDefaultState.
    const uint32_t fallbackImage = (!fallback.hasColors && stateCount == 0) ? kNoImage : imageId;
    lamp.SetDefaultState(kVectorKind, fallbackImage, fallback.blinkKind, fallback.text.release(),
                         fallback.hasColors);
    for (size_t i = 0; i < states.size(); ++i) {
        LampLook& look = states[i].first;
        lamp.SetState(kVectorKind, look.hasColors ? imageId : kNoImage, uint16_t(i + 1), states[i].second.release(),
                      look.blinkKind, look.text.release());
    }
    return true;
}

bool CGraphicFactory::_CreateWordWLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body,
                                             uint8_t flags, bool&, bool keepOut)
{
    return ReadWordBody(*this, lamp, body, flags, false, true) && Place(screen, lamp, keepOut);
}

// Besides the ordinary path to the screen, this raster form has a second destination for hardware
// lamps. In both cases true tells the caller to give up its ownership.
bool CGraphicFactory::_CreateNStateLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body,
                                              uint8_t flags, bool&)
{
    CWordLampAbstractObject* wordLamp = ReadWordBody(*this, lamp, body, flags, true, false);
    if (!wordLamp)
        return false;
    if (!wordLamp->IsHardwareLamp())
        return Place(screen, lamp, false);
    // The panel's lamp hardware shows it; the hardware-switch manager keeps it.
    CHWSwitchManager* manager = CHWSwitchManager::GetInstance();
    if (!manager)
        return Refuse(QStringLiteral("a hardware lamp needs the hardware-switch manager"));
    // Bits 8 to 15 of the default image id identify the hardware lamp: 0x0312 gives 3. The default
    // look must therefore have been read first, which ReadWordBody has done.
    manager->RegisterHWLamp((wordLamp->GetDefaultImage() >> 8) & 0xFF, lamp);
    return true;
}

// The vector form has no hardware branch; it goes to the screen whatever the lamp reports.
bool CGraphicFactory::_CreateNStateWLampObject(CGraphic* screen, CGraphic* lamp, std::span<const uint8_t> body,
                                               uint8_t flags, bool&)
{
    return ReadWordBody(*this, lamp, body, flags, true, true) && Place(screen, lamp, false);
}

// Takes 9 bytes for size 255 and 8 bytes for other sizes. The caller owns the device; null means
// the code was cut short or did not decode.
std::unique_ptr<CDeviceInfo> ReadDeviceCode(ByteReader& in, int size)
{
    const size_t length = size == 255 ? 9 : 8;
    const std::span<const uint8_t> code = in.Take(length);
    if (!in.Ok())
        return nullptr;
    auto device = std::make_unique<CDeviceInfo>();
    if (CEngineEnvSettings::tMakeDeviceInfo(device.get(), code.data(), code.size(), size) == 0) {
        // Marks the reader as failed although the bytes were there. Callers rely on this for the
        // optional offset device, where null alone also means that none was stored.
        in.Fail();
        platform::DebugLog(QStringLiteral("Screen data: a device code of an object record does not decode"));
        return nullptr;
    }
    device->m_Device.MakeDeviceKey();
    return device;
}

// The key was made when the code was read, so it is made again after the size changes. Setting
// m_nSize alone would leave the old key in place.
void ResizeDevice(CDeviceInfo& device, uint16_t size)
{
    device.m_Device.m_nSize = size;
    device.m_Device.MakeDeviceKey();
}

namespace {

// The common head of a lamp record, up to the devices.
struct LampHead {
    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    uint16_t extension = 0;
    uint8_t dataType = 0;
    uint8_t alignment = 0;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    std::unique_ptr<CActionTrigger> trigger;
};

// Word lamps (2 and 4) and N-state lamps (5 and 6) store a data type byte; the bit lamps (1 and 3)
// do not, and reading one would shift their position fields.
bool HasDataType(uint8_t subtype)
{
    return subtype == 2 || subtype == 4 || subtype == 5 || subtype == 6;
}

// Reads the head in record order and leaves the reader on the first byte after the trigger. The
// reader must start at the beginning of the same body, because its position is used to cut that
// body.
bool ReadLampHead(CGraphicFactory& factory, std::span<const uint8_t> body, uint8_t subtype, ByteReader& in,
                  LampHead& head)
{
    head.id = in.ReadU16();
    head.depth = in.ReadU16();
    head.flags = in.ReadU8();
    // Optional fields make the head vary in length. Flags 0x24 on subtype 2 add two extension
    // bytes, a data type and an alignment to the 13 fixed bytes, so 17 come before the trigger.
    head.extension = (head.flags & kFlagExtension) ? in.ReadU16() : 0;
    head.dataType = HasDataType(subtype) ? in.ReadU8() : 0;
    head.alignment = ((head.flags & kFlagTexts) && !(head.flags & kFlagDirectTexts)) ? in.ReadU8() : 0;
    head.x = in.ReadI16();
    head.y = in.ReadI16();
    head.width = in.ReadU16();
    head.height = in.ReadU16();
    // The trigger kind is stored only if bit 0 of the extension word is set. Without an extension
    // that word is 0, so the default kind applies, but a trigger record is still parsed.
    const uint8_t triggerKind = (head.extension & 0x01) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return RunsPast("head");
    CActionTrigger* trigger = nullptr;
    const int length = factory._MakeTrigger(&trigger, triggerKind, body.subspan(in.Pos()));
    head.trigger.reset(trigger);
    // A null trigger is refused even when the length is valid, so a head that was read
    // successfully has one.
    if (length < 0 || !head.trigger)
        return RunsPast("trigger");
    in.Skip(size_t(length));
    return true;
}

// The value type a word or N-state lamp takes for its data type, or 0 when
// the lamp is not built for it.
enum class LampValue { None, Short, UShort, Int, ULong, Float };

// The high nibble of the data type gives the width and the low nibble the kind. So 0x31 is Short,
// 0x22 is ULong, and 0x24 is Float where floats are allowed and None otherwise. BCD, kind 3,
// shares the unsigned types.
LampValue LampValueOf(uint8_t dataType, bool allowFloat, bool allowBcd = true)
{
    const uint8_t width = dataType & 0xF0;
    const uint8_t kind = dataType & 0x0F;
    if (width == 0x10 || width == 0x30 || width == 0x40) {
        if (kind == 1)
            return LampValue::Short;
        return (kind == 2 || (kind == 3 && allowBcd)) ? LampValue::UShort : LampValue::None;
    }
    if (width == 0x20) {
        if (kind == 1)
            return LampValue::Int;
        if (kind == 2 || (kind == 3 && allowBcd))
            return LampValue::ULong;
        return (kind == 4 && allowFloat) ? LampValue::Float : LampValue::None;
    }
    return LampValue::None;
}

// The trigger, alignment, position and transparency every lamp takes.
template <class Lamp>
void ConfigureLamp(Lamp& lamp, LampHead& head)
{
    // Call this once per head: the trigger is released to the lamp below, and a second lamp would
    // receive null.
    lamp.SetObjectID(head.id);
    lamp.SetTrigger(head.trigger.release());
    lamp.SetTextAlign(head.alignment);
    lamp.SetPosition(head.x, head.y, head.width, head.height);
    const bool transparent = (head.flags & kFlagTransparent) != 0;
    lamp.SetTransparent(transparent, transparent ? kKeyColor : 0);
}

// One lamp record on its way to its screen.
struct LampBuild {
    CGraphicFactory& factory;
    CGraphic* screen;
    std::span<const uint8_t> body;
    uint8_t subtype;
    bool& noPicture;

    QPainter* DC() const { return screen ? screen->GetDrawDC() : nullptr; }
    // Starts at the reader's current position, so take it only after the devices have been read.
    std::span<const uint8_t> Rest(const ByteReader& in) const { return body.subspan(in.Pos()); }
};

bool BuildBitLamp(const LampBuild& build, ByteReader& in, LampHead& head, CGraphic** out)
{
    std::unique_ptr<CDeviceInfo> bit = ReadDeviceCode(in, 1);
    std::unique_ptr<CDeviceInfo> offset = (head.flags & kFlagOffsetDevice) ? ReadDeviceCode(in, 2) : nullptr;
    // Testing the bit device alone would miss a broken offset device, whose null looks the same as
    // an absent one. The state of the reader tells them apart.
    if (!in.Ok() || !bit)
        return RunsPast("devices");
    auto lamp = std::make_unique<CBitLampObject>(build.DC(), head.depth);
    ConfigureLamp(*lamp, head);
    lamp->SetDevices(bit.release(), offset.release());
    lamp->SetInvertWhenOn((head.flags & kFlagInvertOn) != 0);
    const bool built = build.subtype == 1
                           ? build.factory._CreateBitLampObject(build.screen, lamp.get(), build.Rest(in), head.flags,
                                                                build.noPicture, false)
                           : build.factory._CreateBitWLampObject(build.screen, lamp.get(), build.Rest(in),
                                                                 head.flags, build.noPicture, false);
    if (!built)
        return false;
    // The screen has accepted the lamp, so it is released rather than freed. The pointer in out is
    // a plain view of it and is set only for the raster form, subtype 1.
    CGraphic* placed = lamp.release();
    if (out && build.subtype == 1)
        *out = placed;
    return true;
}

bool BuildWordLamp(const LampBuild& build, ByteReader& in, LampHead& head)
{
    // Only width 0x20 reads a 4-byte value. The byte widths 0x30 and 0x40 read the whole 2-byte
    // word and pick their half through the mask.
    const uint16_t size = (head.dataType & 0xF0) == 0x20 ? 4 : 2;
    std::unique_ptr<CDeviceInfo> value = ReadDeviceCode(in, size);
    std::unique_ptr<CDeviceInfo> offset = (head.flags & kFlagOffsetDevice) ? ReadDeviceCode(in, 2) : nullptr;
    const uint16_t scriptId = (head.flags & kFlagScript) ? in.ReadU16() : 0;
    if (!in.Ok() || !value)
        return RunsPast("devices");
    // Floats are allowed for subtype 2 only, so data type 0x24 is refused for the vector form.
    std::unique_ptr<CWordLampAbstractObject> lamp(
        MakeWordLamp(build.DC(), head.depth, head.dataType, false, 0, build.subtype == 2));
    if (!lamp)
        return Refuse(QStringLiteral("word lamp data type 0x%1 is not known").arg(head.dataType, 2, 16, QLatin1Char('0')));
    const bool useScript = (head.flags & kFlagScript) != 0;
    // The raster form is told explicitly when there is no script; the vector form is called only
    // if there is one.
    if (build.subtype == 2 || useScript)
        lamp->SetScriptID(useScript, scriptId);
    SetByteMask(*lamp, head.dataType);
    ConfigureLamp(*lamp, head);
    lamp->SetDevices(value.release(), offset.release());
    const bool built = build.subtype == 2
                           ? build.factory._CreateWordLampObject(build.screen, lamp.get(), build.Rest(in), head.flags,
                                                                 build.noPicture, false)
                           : build.factory._CreateWordWLampObject(build.screen, lamp.get(), build.Rest(in),
                                                                  head.flags, build.noPicture, false);
    if (built)
        lamp.release();
    return built;
}

bool BuildNStateLamp(const LampBuild& build, ByteReader& in, LampHead& head)
{
    // An N-state record has a mode byte and a list of bit devices here. The offset device and
    // script flags are not consulted, so setting them adds no bytes.
    const uint8_t mode = in.ReadU8();
    const uint8_t count = in.ReadU8();
    // Size 1 codes take 8 bytes each, so a count of 4 needs 32. A wrong count is caught before a
    // lamp is created.
    if (!in.NeedItems(count, 8))
        return RunsPast("bit devices");
    // Floats are not allowed here, so data type 0x24 is refused in both the raster and the vector
    // form.
    if (LampValueOf(head.dataType, false) == LampValue::None)
        return Refuse(QStringLiteral("N-state lamp data type 0x%1 is not known").arg(head.dataType, 2, 16, QLatin1Char('0')));
    std::unique_ptr<CWordLampAbstractObject> lamp(MakeWordLamp(build.DC(), head.depth, head.dataType, true, mode, false));
    for (uint8_t i = 0; i < count; ++i) {
        std::unique_ptr<CDeviceInfo> bit = ReadDeviceCode(in, 1);
        if (!bit)
            return RunsPast("bit devices");
        lamp->SetBitDevice(count, i, bit.release());
    }
    ConfigureLamp(*lamp, head);
    const bool built = build.subtype == 5
                           ? build.factory._CreateNStateLampObject(build.screen, lamp.get(), build.Rest(in),
                                                                   head.flags, build.noPicture)
                           : build.factory._CreateNStateWLampObject(build.screen, lamp.get(), build.Rest(in),
                                                                    head.flags, build.noPicture);
    if (built)
        lamp.release();
    return built;
}

}  // namespace

// Selects one byte of a 16-bit value: for 0x1234, width 0x30 stands for the high byte 0x12 and
// width 0x40 for the low byte 0x34. Other widths leave the mask alone.
void SetByteMask(CWordLampAbstractObject& lamp, uint8_t dataType)
{
    if ((dataType & 0xF0) == 0x30)
        lamp.SetMask(0xFF00, 8);
    else if ((dataType & 0xF0) == 0x40)
        lamp.SetMask(0x00FF, 0);
}

// The caller owns the new lamp and must be ready for null, which is returned when the data type
// does not fit the allowed kinds.
CWordLampAbstractObject* MakeWordLamp(QPainter* dc, uint16_t depth, uint8_t dataType, bool nState, uint8_t mode,
                                      bool allowFloat, bool allowBcd)
{
    switch (LampValueOf(dataType, allowFloat, allowBcd)) {
    case LampValue::Short: return new CWordLampObject<int16_t>(dc, depth, dataType, nState, mode);
    case LampValue::UShort: return new CWordLampObject<uint16_t>(dc, depth, dataType, nState, mode);
    case LampValue::Int: return new CWordLampObject<int32_t>(dc, depth, dataType, nState, mode);
    case LampValue::ULong: return new CWordLampObject<uint32_t>(dc, depth, dataType, nState, mode);
    case LampValue::Float: return new CWordLampObject<float>(dc, depth, dataType, nState, mode);
    case LampValue::None: break;
    }
    return nullptr;
}

// Odd and even do not separate the forms: 1, 2 and 5 are raster, 3, 4 and 6 are vector. The out
// pointer may be null and is written only for a bit lamp of subtype 1 that was placed.
bool CGraphicFactory::_CreateIndirectLampObject(CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype,
                                                bool& noPicture, CGraphic** out)
{
    if (subtype < 1 || subtype > 6)
        return Refuse(QStringLiteral("lamp subtype %1 is not known").arg(subtype));
    ByteReader in(body);
    LampHead head;
    if (!ReadLampHead(*this, body, subtype, in, head))
        return false;
    const LampBuild build{*this, screen, body, subtype, noPicture};
    if (subtype == 1 || subtype == 3)
        return BuildBitLamp(build, in, head, out);
    if (subtype == 2 || subtype == 4)
        return BuildWordLamp(build, in, head);
    return BuildNStateLamp(build, in, head);
}

void CGraphicFactory::AddLampRows(BuilderTable& table)
{
    table[OBJCAT_LAMP] = [](CGraphicFactory& factory, const RecordArgs& args) {
        // Takes the flag when the caller did not supply one, since the builders need a reference
        // to write to.
        bool ignored = false;
        return factory._CreateIndirectLampObject(args.screen, args.body, args.subtype,
                                                 args.walkFlag ? *args.walkFlag : ignored, nullptr);
    };
}
