// The sub-record parsers of the screen object data: texts with their fonts,
// vector-image plates, conditions, triggers, activators, background images
// and graph scales. Each reads only inside the span it is given.

#include "vistel/factory/GraphicFactory.h"

#include "kernit/system/EngineEnvSettings.h"
#include "platform/DebugLog.h"
#include "platform/GdiTypes.h"
#include "tagpool/access/ActionMemWrap.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "vistel/conditions/RangeTrigger.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/graphs/GraphRuler.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/Graphic.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/texts/TextDirectElem.h"
#include "vistel/texts/TextIndirectElem.h"

#include <algorithm>
#include <memory>

using platform::ByteReader;

namespace {

// A negative value cannot be taken for a length: the int parsers answer the number of bytes they
// used, and 0 is a valid answer, as for a default trigger.
constexpr int kMalformed = -1;

// Logs why a sub-record was refused and answers the failure result.
int Refuse(const char* record, const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: %1 record refused: %2").arg(QLatin1String(record), why));
    return kMalformed;
}

// Answers kMalformed, so that a parser can log and fail in a single return statement.
int RunsPast(const char* record)
{
    return Refuse(record, QStringLiteral("it runs past the end of its object record"));
}

// The same for the parsers that answer a success flag.
bool ShortRecord(const char* record)
{
    RunsPast(record);
    return false;
}

// An 8-byte device code, decoded with the given size.
bool ReadDevice(ByteReader& in, CDeviceInfo& device, int size)
{
    const std::span<const uint8_t> code = in.Take(8);
    // Ok() is tested first, so a record with fewer than 8 bytes left never gets to the decoder.
    return in.Ok() && CEngineEnvSettings::tMakeDeviceInfo(&device, code.data(), code.size(), size) != 0;
}

// The fields of a text property record; absent ones are 0.
struct TextProps {
    int16_t height = 0;
    uint8_t flags = 0;
    uint8_t blink = 0;
    int16_t width = 0;
    uint16_t margin = 0;
    uint16_t lineSpacing = 0;
    uint16_t charSpacing = 0;
    int16_t escapement = 0;
    uint32_t textColor = 0;
    uint32_t backColor = 0;
    uint8_t style = 0;
    uint8_t charSet = 0;
    // Kept apart from face, because a record can announce a face of length 0. The reference parser
    // passes a null face only when this is false.
    bool hasFace = false;
    // The face name's UTF-16 units (little-endian) where they lie in the
    // record: most texts need it only in their LOGFONTW, which takes it
    // without a string made for it.
    std::span<const uint8_t> face;

    // Builds a new string on each call. Both accessors read through the view, so the record's
    // bytes must outlive this struct.
    QString Face() const { return ByteReader(face).ReadUtf16(face.size() / 2); }
    // Unit i lies in bytes 2i and 2i + 1, so the caller must keep i below face.size() / 2.
    char16_t FaceUnit(size_t i) const { return platform::detail::LoadLe<char16_t>(&face[2 * i]); }
};

// The stored escapement in the font's terms: the three negative right
// angles turn into their positive forms.
int16_t MapEscapement(int16_t stored)
{
    // The angles are in tenths of a degree: -900 is -90 degrees, which is the same turn as 270,
    // hence 2700. Other values, such as 450, pass through unchanged.
    switch (stored) {
    case -2700: return 900;
    case -1800: return 1800;
    case -900: return 2700;
    default: return stored;
    }
}

// Reads a direct (direct = true) or reference property record.
bool ReadTextProps(ByteReader& in, TextProps& p, bool direct)
{
    // The order of the reads is the layout. A record with no optional field takes 13 bytes: height
    // 2, flags 1, blink 1, two colours of 4 and style 1. Each flag that is set adds its field in
    // place, so moving one read shifts every field behind it.
    p.height = in.ReadI16();
    p.flags = in.ReadU8();
    // The extension word stands right behind the flags, but the escapement that its bit 0x01
    // announces comes only after the margin and the spacings.
    const uint16_t extension = (p.flags & 0x40) ? in.ReadU16() : 0;
    p.blink = in.ReadU8();
    p.width = (p.flags & 0x04) ? in.ReadI16() : 0;
    p.margin = (p.flags & 0x08) ? in.ReadU16() : 0;
    // A reference record has no spacing fields. Its bits 0x10 and 0x20 take no bytes here, so a
    // wrong value of direct would misread everything that follows.
    if (direct) {
        p.lineSpacing = (p.flags & 0x10) ? in.ReadU16() : 0;
        p.charSpacing = (p.flags & 0x20) ? in.ReadU16() : 0;
    }
    p.escapement = MapEscapement((extension & 0x01) ? in.ReadI16() : 0);
    p.textColor = in.ReadU32();
    p.backColor = in.ReadU32();
    p.style = in.ReadU8();
    // The two record forms announce the face with different style bits: 0x80 in a direct record,
    // 0x40 in a reference record.
    p.hasFace = (p.style & (direct ? 0x80 : 0x40)) != 0;
    if (p.hasFace) {
        // The byte is present in both forms and must be read to reach the face length, even though
        // a reference record then drops its value.
        p.charSet = in.ReadU8();
        if (!direct)
            p.charSet = 0;
        const uint16_t length = in.ReadU16();
        // The length counts UTF-16 units, not bytes: a length of 5 takes 10 bytes.
        p.face = in.Take(2 * size_t(length));
    }
    return in.Ok();
}

// The whole property record's length, or -1 when it runs short.
int ReadTextPropRecord(std::span<const uint8_t> record, TextProps& p, bool direct)
{
    // The reader starts at the record's first byte, so its final position is the record's length.
    ByteReader in(record);
    if (!ReadTextProps(in, p, direct))
        return RunsPast("text property");
    return int(in.Pos());
}

LOGFONTW MakeLogFont(const TextProps& p, bool antialiased)
{
    LOGFONTW font;
    font.lfHeight = p.height;
    font.lfWidth = p.width;
    // The escapement turns the line of text and the orientation turns its characters. Both get the
    // same angle, so the characters follow the line.
    font.lfEscapement = font.lfOrientation = p.escapement;
    font.lfWeight = (p.style & 0x08) ? 700 : 400;
    font.lfItalic = (p.style & 0x01) ? 1 : 0;
    font.lfUnderline = (p.style & 0x02) ? 1 : 0;
    font.lfStrikeOut = (p.style & 0x04) ? 1 : 0;
    font.lfCharSet = p.charSet;
    font.lfQuality = antialiased ? 4 : 0;
    font.lfPitchAndFamily = 0x20;
    // Longer names are cut so that the last element of lfFaceName is not written: with an
    // LF_FACESIZE of 32, a name of 40 units keeps its first 31.
    const size_t length = std::min<size_t>(p.face.size() / 2, LF_FACESIZE - 1);
    for (size_t i = 0; i < length; ++i)
        font.lfFaceName[i] = p.FaceUnit(i);
    return font;
}

// The value size of a condition's data kind.
uint16_t ValueSizeOf(uint8_t dataKind)
{
    // The result is the size with which the condition's devices are decoded. Kinds 2, 3, 5, 6 and
    // those above 12 get 4 bytes.
    switch (dataKind) {
    case 0: case 1: case 4: case 7: case 8: case 9: case 10: case 11: case 12: return 2;
    default: return 4;
    }
}

// A range trigger of the class that the value-type byte names, or null.
CActionTrigger* MakeRangeTrigger(uint8_t valueType, CDeviceInfo* device, CRange* range)
{
    // Each trigger class is a different template instance, so a generic lambda sets the range
    // while the exact type is still known and then converts to the base pointer.
    auto make = [&](auto* typed) -> CActionTrigger* {
        typed->SetCase(range);
        return typed;
    };
    // The high digit gives the width: 0x1_ are the 16-bit classes and 0x2_ the 32-bit ones.
    // _MakeTrigger decodes the device by the same digit, so a new value type must fit both places.
    switch (valueType) {
    case 0x11: return make(new CRangeTrigger<int16_t>(device, false));
    case 0x12: return make(new CRangeTrigger<uint16_t>(device, false));
    case 0x13: return make(new CRangeTrigger<uint16_t>(device, true));
    case 0x21: return make(new CRangeTrigger<int32_t>(device, false));
    case 0x22: return make(new CRangeTrigger<uint32_t>(device, false));
    case 0x23: return make(new CRangeTrigger<uint32_t>(device, true));
    case 0x24: return make(new CRangeTrigger<float>(device, false));
    // Neither the device nor the range has been handed on here, so both still belong to the
    // caller.
    default: return nullptr;
    }
}

}  // namespace

namespace {

// Gives a new element its alignment and its property record (read by
// parseProps behind a head of `head` bytes); the element goes to *out only
// when the whole text record was read.
template <class Element, class ParseProps>
int FinishText(CTextElement** out, std::unique_ptr<Element> element, uint8_t alignment, size_t head,
               ParseProps parseProps)
{
    element->SetAlignment(alignment);
    // The property parsers take a pointer to an element pointer. The unique_ptr stays the owner
    // meanwhile, so the element is freed if its properties are refused.
    Element* raw = element.get();
    const int props = parseProps(&raw);
    if (props < 0)
        return kMalformed;
    *out = element.release();
    // For a direct text of 5 units the head is 1 + 10 + 1 = 12 bytes. With a property record of 13
    // bytes the answer is 25.
    return int(head) + props;
}

}  // namespace

QString CGraphicFactory::SharedText(std::span<const uint8_t> units)
{
    // The first 16 different texts are kept and never replaced. Later ones are still returned, but
    // are built anew each time.
    constexpr size_t kKept = 16;
    const size_t count = units.size() / 2;
    const auto same = [&](const QString& text) {
        // The length is compared first, which also keeps the loop below within the known text.
        if (size_t(text.size()) != count)
            return false;
        const QChar* known = text.constData();
        for (size_t i = 0; i < count; ++i) {
            if (known[i].unicode() != platform::detail::LoadLe<char16_t>(&units[2 * i]))
                return false;
        }
        return true;
    };
    // The stored units are compared in place, so a text that is already kept needs no new string.
    // The copy returned shares its buffer through QString's implicit sharing.
    for (const QString& text : m_sharedTexts) {
        if (same(text))
            return text;
    }
    QString text = ByteReader(units).ReadUtf16(count);
    if (m_sharedTexts.size() < kKept)
        m_sharedTexts.push_back(text);
    return text;
}

int CGraphicFactory::MakeText(CTextElement** out, std::span<const uint8_t> record, int direct)
{
    ByteReader in(record);
    // A direct record holds the text itself: a count, that many UTF-16 units and the alignment.
    // Otherwise the head is always 3 bytes, a 2-byte text ID and the alignment.
    if (direct) {
        const uint8_t count = in.ReadU8();
        const std::span<const uint8_t> units = in.Take(2 * size_t(count));
        const uint8_t alignment = in.ReadU8();
        if (!in.Ok())
            return RunsPast("text");
        auto element = std::make_unique<CTextDirectElem>();
        element->SetText(SharedText(units));
        // The reader is not moved after the alignment byte, so in.Pos() is both the head's length
        // and the place where the property record starts, also inside the lambda.
        return FinishText(out, std::move(element), alignment, in.Pos(), [&](CTextDirectElem** raw) {
            return _MakeTextPropDirect(raw, record.subspan(in.Pos()), true);
        });
    }
    const uint16_t textId = in.ReadU16();
    const uint8_t alignment = in.ReadU8();
    if (!in.Ok())
        return RunsPast("text");
    auto element = std::make_unique<CTextIndirectElem>();
    element->SetTextID(textId);
    return FinishText(out, std::move(element), alignment, in.Pos(), [&](CTextIndirectElem** raw) {
        return _MakeTextPropReference(raw, record.subspan(in.Pos()), textId);
    });
}

int CGraphicFactory::_MakeTextPropDirect(CTextDirectElem** element, std::span<const uint8_t> record,
                                         bool antialiased)
{
    TextProps p;
    const int length = ReadTextPropRecord(record, p, true);
    // Without an element the record is only measured: its length is still answered, but nothing is
    // set.
    if (length < 0 || !element || !*element)
        return length;
    CTextDirectElem& text = **element;
    text.SetLogFont(MakeLogFont(p, antialiased));
    text.SetFontColor(p.textColor);
    // Flag 0x02 is passed on as it is here, while the reference parser passes its inverse to
    // SetbUseBkColor. Keep the two apart when merging code.
    text.SetBackground(p.backColor, (p.flags & 0x02) != 0);
    text.SetBlinkMode(p.blink);
    text.SetbUseXORMode((p.flags & 0x01) != 0);
    text.SetbUseTextTableProp((p.flags & 0x80) != 0);
    text.SetEtcProperties(p.margin, p.charSpacing, p.lineSpacing);
    return length;
}

int CGraphicFactory::_MakeTextPropReference(CTextIndirectElem** element, std::span<const uint8_t> record,
                                            uint16_t textId)
{
    TextProps p;
    const int length = ReadTextPropRecord(record, p, false);
    if (length < 0 || !element || !*element)
        return length;
    CTextIndirectElem& text = **element;
    // The string is made only for a record with a face. A null pointer in the call below tells a
    // missing face from an empty name.
    const QString face = p.hasFace ? p.Face() : QString();
    text.SetTextProperties(textId, p.height, p.width, p.textColor, p.backColor, p.style & 0x01, p.style & 0x02,
                           p.style & 0x04, p.style & 0x08, p.escapement, p.hasFace ? &face : nullptr);
    text.SetBlinkMode(p.blink);
    text.SetbUseBkColor((p.flags & 0x02) == 0);
    text.SetbUseXORMode((p.flags & 0x01) != 0);
    text.SetbUseTextTableProp((p.flags & 0x80) != 0);
    // The spacings are 0 because a reference record has no such fields.
    text.SetEtcProperties(p.margin, 0, 0);
    return length;
}

int CGraphicFactory::_MakeWmfPlate(CWMFPlate** out, std::span<const uint8_t> record, bool initialise)
{
    ByteReader in(record);
    const uint32_t imageId = in.ReadU32();
    if (!in.Ok())
        return RunsPast("image plate");
    // A plate without an image consists of its ID alone. *out is left untouched while the answer
    // is a valid length, so the caller must set its pointer to null beforehand.
    if (imageId == CWMFPlate::kNoImage)
        return 4;
    const uint8_t count = in.ReadU8();
    const int16_t x = in.ReadI16();
    const int16_t y = in.ReadI16();
    const uint16_t width = in.ReadU16();
    const uint16_t height = in.ReadU16();
    // The space for all colour records is checked at once, before anything is allocated, so the
    // loop below cannot run short halfway.
    if (!in.NeedItems(count, 10))
        return RunsPast("image plate");
    auto categories = std::make_unique<uint8_t[]>(std::max<size_t>(count, 1));
    auto colors = std::make_unique<WmfColorRecord[]>(std::max<size_t>(count, 1));
    for (uint8_t i = 0; i < count; ++i) {
        categories[i] = in.ReadU8();
        colors[i].style = in.ReadU8();
        colors[i].color2 = in.ReadU32();
        colors[i].color1 = in.ReadU32();
        colors[i].kind = 10;
    }
    auto plate = std::make_unique<CWMFPlate>();
    plate->SetRect(x, y, width, height);
    plate->SetCategoryCount(count);
    plate->SetStateCount(1);
    // Both arrays are handed over to the plate here and must not be used afterwards.
    plate->SetStateColors(0, colors.release(), categories.release());
    plate->SetImageID(imageId);
    if (initialise)
        plate->Init();
    // Without out the unique_ptr frees the plate on return, and the caller gets only the length.
    if (out)
        *out = plate.release();
    // The fixed part is 4 + 1 + 4 * 2 = 13 bytes and each category takes 1 + 1 + 4 + 4 = 10, so 3
    // categories give 43.
    return 13 + 10 * count;
}

int CGraphicFactory::_MakeRange(CRange** out, std::span<const uint8_t> record, CGraphic* owner)
{
    ByteReader in(record);
    const uint8_t referenceKind = in.ReadU8();
    const uint8_t dataKind = in.ReadU8();
    // The third byte is not used, but it must be passed over to reach the term count.
    in.Skip(1);
    const uint8_t count = in.ReadU8();
    if (!in.Ok())
        return RunsPast("condition");
    const uint16_t valueSize = ValueSizeOf(dataKind);
    std::unique_ptr<CRange> range;
    // The operand behind the 4-byte head depends on the reference kind: none for 0 and 1, 8 bytes
    // for a device, 4 for a constant. The terms therefore start at 4, 12 or 8.
    if (referenceKind == 0 || referenceKind == 1) {
        range = std::make_unique<CRange>(referenceKind, nullptr, nullptr, dataKind, nullptr);
    } else if (referenceKind == RANGE_SRC_DEVICE) {
        CDeviceInfo device;
        if (!ReadDevice(in, device, valueSize))
            return RunsPast("condition");
        device.m_Device.MakeDeviceKey();
        range = std::make_unique<CRange>(referenceKind, nullptr, &device, dataKind, &CActionMemWrap::GetDevData);
    } else if (referenceKind == RANGE_SRC_CONST) {
        const int32_t constant = in.ReadI32();
        if (!in.Ok())
            return RunsPast("condition");
        range = std::make_unique<CRange>(referenceKind, &constant, nullptr, dataKind, nullptr);
    } else {
        return Refuse("condition", QStringLiteral("unknown reference kind %1").arg(referenceKind));
    }
    const size_t head = in.Pos();
    const int terms = _InsertExpressions(range.get(), record.subspan(head), dataKind, count, valueSize, owner);
    // The caller treats a bad condition as a malformed record; the range
    // keeps the terms read before the bad one.
    *out = range.release();
    // A constant reference with one constant term takes 8 + 6 = 14 bytes. When a term is refused,
    // *out is set all the same and the caller has to delete it. The earlier refusals leave *out
    // untouched, so it should start as null.
    return terms < 0 ? kMalformed : int(head) + terms;
}

int CGraphicFactory::_InsertExpressions(CRange* range, std::span<const uint8_t> terms, uint8_t dataKind,
                                        uint8_t count, uint16_t valueSize, CGraphic*)
{
    ByteReader in(terms);
    for (uint8_t i = 0; i < count; ++i) {
        // A term takes 2 bytes for kinds 0 and 1, 10 with a device and 6 with a constant. Terms
        // are added as they are read, so a refusal leaves the earlier ones in the range.
        const uint8_t kind = in.ReadU8();
        const uint8_t op = in.ReadU8();
        if (!in.Ok())
            return RunsPast("condition term");
        if (kind == 0 || kind == 1) {
            range->AddObjValueTerm(dataKind, op);
        } else if (kind == RANGE_SRC_DEVICE) {
            CDeviceInfo device;
            if (!ReadDevice(in, device, valueSize))
                return RunsPast("condition term");
            range->AddDeviceTerm(dataKind, op, device, &CActionMemWrap::GetDevData);
        } else if (kind == RANGE_SRC_CONST) {
            const uint32_t constant = in.ReadU32();
            if (!in.Ok())
                return RunsPast("condition term");
            range->AddConstTerm(dataKind, op, constant);
        } else {
            return Refuse("condition term", QStringLiteral("unknown term kind %1").arg(kind));
        }
    }
    return int(in.Pos());
}

int CGraphicFactory::_MakeTrigger(CActionTrigger** out, uint8_t kind, std::span<const uint8_t> record)
{
    ByteReader in(record);
    if (kind == TRIGGER_BIT) {
        const uint8_t level = in.ReadU8();
        CDeviceInfo device;
        if (!ReadDevice(in, device, 1))
            return RunsPast("bit trigger");
        *out = new CBitTrigger(level != 0, new CDeviceInfo(device));
        // One level byte and the 8-byte device code.
        return 9;
    }
    if (kind == TRIGGER_MULTIBIT) {
        const uint8_t count = in.ReadU8();
        const uint8_t combine = in.ReadU8();
        // Each bit takes 9 bytes, a level and a device code. Checking them together means that the
        // loop stays inside the record.
        if (!in.NeedItems(count, 9))
            return RunsPast("multi-bit trigger");
        // A combine byte of 0 selects the AND mode, and every other value gives mode 0.
        auto trigger = std::make_unique<CMultiBitTrigger>(combine == 0 ? CMultiBitTrigger::kModeAnd : 0);
        for (uint8_t i = 0; i < count; ++i) {
            const uint8_t level = in.ReadU8();
            CDeviceInfo device;
            ReadDevice(in, device, 1);
            trigger->AddBit(new CDeviceInfo(device), level != 0);
        }
        *out = trigger.release();
        return 2 + 9 * count;
    }
    if (kind == TRIGGER_RANGE) {
        const uint8_t valueType = in.ReadU8();
        CDeviceInfo device;
        // A value type of 0x13 has the high digit 1 and decodes a 2-byte device, while 0x21
        // decodes a 4-byte one.
        if (!ReadDevice(in, device, (valueType >> 4) == 1 ? 2 : 4))
            return RunsPast("range trigger");
        device.m_Device.MakeDeviceKey();
        CRange* range = nullptr;
        // The condition follows the value type and the device code, 1 + 8 = 9 bytes in.
        const int length = _MakeRange(&range, record.subspan(9), nullptr);
        if (length < 0) {
            // A refused condition fails the record instead of consuming a
            // length that is no length.
            delete range;
            return kMalformed;
        }
        // The trigger takes a pointer, so the local device is copied to the heap. The unique_ptr
        // frees the copy when no trigger is made and gives it up when one is.
        auto owned = std::make_unique<CDeviceInfo>(device);
        *out = MakeRangeTrigger(valueType, owned.get(), range);
        if (*out) {
            owned.release();
        } else {
            delete range;
            platform::DebugLog(QStringLiteral("Screen data: range trigger with value type 0x%1 makes no trigger")
                                   .arg(valueType, 2, 16, QLatin1Char('0')));
        }
        // An unknown value type still answers the full length, so the caller can step over the
        // record, but *out is then null.
        return 9 + length;
    }
    *out = new CDefaultTrigger;
    // The default trigger, made for any other kind, has no data in the record.
    return 0;
}

int CGraphicFactory::_MakeActivator(CActionActivator** out, uint8_t kind, uint16_t time, int x, int y)
{
    switch (kind) {
    // The stored time is multiplied by 100 for kinds 2 and 4, so 15 becomes 1500, while kind 5
    // passes it on unscaled. The product is unsigned and cannot overflow, being at most 6553500.
    case 2: *out = new CDelayActivator(time * 100u); break;
    case 4: *out = new CDialogActivator(x, y, time * 100u); break;
    case 5: *out = new CContinuityActivator(time); break;
    default: *out = new CDefaultActivator; break;
    }
    // An activator is made from the arguments alone, so no record bytes are used.
    return 0;
}

bool CGraphicFactory::_MakeBackgroundImage(CGraphic* graph, std::span<const uint8_t> record, unsigned int& position,
                                           int mode, uint8_t& kind, uint32_t& imageId, int16_t& x, int16_t& y,
                                           uint16_t& width, uint16_t& height)
{
    // A position behind the record's end gives an empty reader, whose first read fails, instead of
    // an invalid subspan.
    ByteReader in(record.subspan(std::min<size_t>(position, record.size())));
    if (mode != 1) {
        kind = in.ReadU8();
        imageId = in.ReadU32();
        x = in.ReadI16();
        y = in.ReadI16();
        width = in.ReadU16();
        height = in.ReadU16();
        // The output fields have already been overwritten when this fails. Only position keeps its
        // value, so the caller must go by the return value.
        if (!in.Ok())
            return ShortRecord("background image");
        position += 13;
        return true;
    }
    const uint32_t first = in.ReadU32();
    if (!in.Ok())
        return ShortRecord("background image");
    // This layout has no kind byte, so the kind is fixed.
    kind = 16;
    // Here a record without an image still has its rectangle, 4 + 8 = 12 bytes, whereas
    // _MakeWmfPlate would stop after the ID and make no plate. Handling it first also ensures that
    // plate is set after a successful call below.
    if (first == CWMFPlate::kNoImage) {
        imageId = first;
        x = in.ReadI16();
        y = in.ReadI16();
        width = in.ReadU16();
        height = in.ReadU16();
        if (!in.Ok())
            return ShortRecord("background image");
        position += 12;
        return true;
    }
    CWMFPlate* plate = nullptr;
    // The plate parser starts at position again and reads the image ID a second time, so the
    // length it answers covers the whole plate record.
    const int length = _MakeWmfPlate(&plate, record.subspan(position), true);
    if (length < 0)
        return false;
    imageId = plate->GetImageID();
    x = static_cast<int16_t>(plate->GetX());
    y = static_cast<int16_t>(plate->GetY());
    width = static_cast<uint16_t>(plate->GetWidth());
    height = static_cast<uint16_t>(plate->GetHeight());
    // The image object takes the plate over. Without one the plate is deleted, which is why its
    // values are copied out before this.
    if (graph && graph->GetDrawObjImage())
        graph->GetDrawObjImage()->SetWMFPlate(plate);
    else
        delete plate;
    position += static_cast<unsigned>(length);
    return true;
}

bool CGraphicFactory::_MakeStraightRuler(CGraphRuler** vertical, CGraphRuler** horizontal,
                                         std::span<const uint8_t> record, int& position)
{
    ByteReader in(record.subspan(std::min<size_t>(size_t(std::max(position, 0)), record.size())));
    const uint8_t flags = in.ReadU8();
    const uint8_t kind = in.ReadU8();
    const uint16_t horizontalCount = in.ReadU16();
    const uint16_t verticalCount = in.ReadU16();
    const uint8_t subDivision = (flags & 0x08) ? 1 : 0;
    uint8_t period = 0;
    // The period and an unused byte are present only with flag 0x08. Without it the blocks start 2
    // bytes earlier.
    if (subDivision) {
        period = in.ReadU8();
        in.Skip(1);
    }
    struct Block {
        uint16_t left, top;
        int16_t width, height;
        uint32_t scaleColor, fillColor, frameColor;
    };
    // Horizontal first; a count of 0 has no block.
    Block blocks[2] = {};
    for (int i = 0; i < 2; ++i) {
        if ((i == 0 ? horizontalCount : verticalCount) == 0)
            continue;
        // The members of a braced list are evaluated from left to right, so the reads follow the
        // record's order. Each block takes 4 * 2 + 3 * 4 = 20 bytes.
        blocks[i] = {in.ReadU16(), in.ReadU16(), in.ReadI16(), in.ReadI16(), in.ReadU32(), in.ReadU32(), in.ReadU32()};
    }
    // One check covers all reads above, and no ruler has been made yet, so nothing needs freeing.
    // Both rulers with a period take 6 + 2 + 40 = 48 bytes.
    if (!in.Ok())
        return ShortRecord("straight ruler");
    position += int(in.Pos());

    const auto finish = [&](CGraphRuler* ruler, const Block& block) {
        ruler->SetFramePen((flags & 0x04) != 0, PenFromLogPen({PS_SOLID, 1, block.frameColor}));
        const FillRecord fill{block.fillColor, 1, block.fillColor};
        ruler->SetFill((flags & 0x02) != 0, &fill);
        ruler->SetScalePen(PenFromLogPen({PS_SOLID, 1, block.scaleColor}));
        return ruler;
    };
    CGraphRuler* made[2] = {};
    // A count of 0 leaves the entry null, so the caller's pointer is cleared for a ruler the
    // record does not have.
    if (horizontalCount) {
        const Block& b = blocks[0];
        made[0] = finish(new CHLineRuler(b.left, b.top, b.width, b.height, kind, (flags & 0x20) ? 1 : 0,
                                         subDivision, period, horizontalCount),
                         b);
    }
    if (verticalCount) {
        const Block& b = blocks[1];
        made[1] = finish(new CVLineRuler(b.left, b.top, b.width, b.height, kind, (flags & 0x10) ? 1 : 0,
                                         subDivision, period, verticalCount),
                         b);
    }
    // A caller that keeps no scale gets none.
    if (horizontal)
        *horizontal = made[0];
    else
        delete made[0];
    if (vertical)
        *vertical = made[1];
    else
        delete made[1];
    return true;
}

bool CGraphicFactory::_MakeCircularRuler(CGraphRuler** out, int16_t x, int16_t y, uint16_t width,
                                         uint16_t height, int startAngle, int endAngle,
                                         std::span<const uint8_t> record, int& position)
{
    ByteReader in(record.subspan(std::min<size_t>(size_t(std::max(position, 0)), record.size())));
    const uint8_t flags = in.ReadU8();
    const uint8_t kind = in.ReadU8();
    const uint8_t count = in.ReadU8();
    const uint32_t color = in.ReadU32();
    const int16_t length = in.ReadI16();
    if (!in.Ok())
        return ShortRecord("circular ruler");
    // 1 + 1 + 1 + 4 + 2 bytes, added only after a complete read.
    position += 9;
    // A scale whose kind says counter-clockwise runs with increasing angle;
    // every other kind from the start angle down.
    const uint8_t direction = (kind & 0x0F) == 4 ? 0 : 1;
    // The straight rulers pass a period from the record at the place of the 5. The circular record
    // holds none, so the value is fixed.
    auto* ruler = new CCircleRuler(x, y, width, height, startAngle, endAngle, length, direction,
                                   (flags & 0x08) ? 1 : 0, 5, count);
    ruler->SetScalePen(PenFromLogPen({PS_SOLID, 1, color}));
    if (out)
        *out = ruler;
    else
        delete ruler;
    return true;
}
