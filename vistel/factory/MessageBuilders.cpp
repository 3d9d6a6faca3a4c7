// The messages of the screen object data (category 5): a text of the text
// table chosen by a bit (ON and OFF texts) or by a word value (cases and a
// default), over an optional picture. The dispatcher reads the head and the
// picture and text fields and makes the message; the body builders read the
// texts (and cases) and add the message to the screen.

#include "vistel/factory/GraphicFactory.h"

#include "platform/DebugLog.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"
#include "vistel/factory/LampRecords.h"
#include "vistel/objects/BitMsgObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/texts/TextIndirectElem.h"
#include "vistel/values/WordMsgObject.h"

#include <memory>

using platform::ByteReader;

namespace {

// Bit 0 adds a second device to the record, bit 1 a script number (not in subtype 1), bit 2 a
// frame and bit 6 a trigger kind byte. A clear bit leaves the field out, so the bits decide where
// later fields begin.
constexpr uint8_t kFlagOffsetDevice = 0x01;
constexpr uint8_t kFlagScript = 0x02;
constexpr uint8_t kFlagFrame = 0x04;
constexpr uint8_t kFlagTriggerKind = 0x40;
constexpr uint8_t kTextWithId = 2;
constexpr uint8_t kVectorKind = 16;
constexpr uint32_t kNoPicture = 0xFFFFFFFFu;
// Magenta: full red and blue without green, hence the same number in RGB and BGR order.
constexpr COLORREF kMessageKey = 0xFF00FF;

bool Refuse(const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: message record refused: %1").arg(why));
    return false;
}

bool RunsPast(const char* what)
{
    return Refuse(QStringLiteral("its %1 runs past the end of the record").arg(QLatin1String(what)));
}

// The fields every message record has, and those its subtype adds.
struct MessageHead {
    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    uint8_t dataType = 0;
    uint8_t alignment = 0;
    std::unique_ptr<CActionTrigger> trigger;
    std::unique_ptr<CDeviceInfo> value;
    std::unique_ptr<CDeviceInfo> offset;
    uint8_t pictureKind = 0;
    uint32_t pictureId = kNoPicture;
    uint8_t categoryCount = 0;
    QRect picture;
    std::unique_ptr<CWMFPlate> plate;
    QRect text;
    COLORREF frameColor = 0;
    uint16_t scriptId = 0;

    bool HasPicture() const { return pictureId != kNoPicture; }
    // A message with a picture takes the picture's rectangle as its own; one of text alone takes
    // the text rectangle.
    QRect Position() const { return HasPicture() ? picture : text; }
};

// Reads up to the devices and leaves the reader at the picture fields. Subtypes 3 and 4 are the
// word messages and have a data type byte; the bit messages, 1 and 2, keep 0 there.
bool ReadHead(CGraphicFactory& factory, std::span<const uint8_t> record, uint8_t subtype, ByteReader& in,
              MessageHead& head)
{
    head.id = in.ReadU16();
    head.depth = in.ReadU16();
    head.flags = in.ReadU8();
    head.dataType = (subtype == 3 || subtype == 4) ? in.ReadU8() : 0;
    head.alignment = in.ReadU8();
    const uint8_t triggerKind = (head.flags & kFlagTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return RunsPast("head");
    CActionTrigger* trigger = nullptr;
    const int length = factory._MakeTrigger(&trigger, triggerKind, record.subspan(in.Pos()));
    head.trigger.reset(trigger);
    if (length < 0 || !head.trigger)
        return RunsPast("trigger");
    in.Skip(size_t(length));
    // A bit message has data type 0 and so reads its device with size 1; 0x11 gives 2 and 0x21
    // gives 4. None of these is 255, so the code takes 8 bytes without a size byte.
    const int size = (head.dataType & 0x10) ? 2 : (head.dataType & 0x20) ? 4 : 1;
    head.value = ReadDeviceCode(in, size);
    if (head.flags & kFlagOffsetDevice)
        head.offset = ReadDeviceCode(in, 2);
    // A null value device is refused even if all bytes were there, because ReadDeviceCode also
    // gives null for a code that does not decode. The offset device is demanded only when its flag
    // is set.
    if (!in.Ok() || !head.value || ((head.flags & kFlagOffsetDevice) && !head.offset))
        return RunsPast("devices");
    // Brings the device to the width of the value type that MakeWordMessage picks: 2 bytes when
    // the high half of the data type is 1, otherwise 4. ResizeDevice keeps the map key in step.
    if (subtype == 3 || subtype == 4)
        ResizeDevice(*head.value, (head.dataType & 0xF0) == 0x10 ? 2 : 4);
    return true;
}

// The bytes FF FF as x mean -1 with a signed origin and 65535 without. Text rectangles use the
// first form, pictures the second.
QRect ReadRect(ByteReader& in, bool signedOrigin)
{
    const int x = signedOrigin ? in.ReadI16() : in.ReadU16();
    const int y = signedOrigin ? in.ReadI16() : in.ReadU16();
    const int width = in.ReadU16();
    const int height = in.ReadU16();
    return QRect(x, y, width, height);
}

// The picture fields of subtypes 1, 2 and 4.
void ReadPicture(ByteReader& in, uint8_t subtype, MessageHead& head)
{
    // Subtype 1 stores no kind, and the dispatcher sets the vector kind for it; subtypes 2 and 4
    // name theirs here.
    if (subtype != 1)
        head.pictureKind = in.ReadU8();
    head.pictureId = in.ReadU32();
    // An id of all ones ends the picture fields: neither category count nor rectangle follows, and
    // the text fields begin at once.
    if (head.HasPicture()) {
        if (subtype == 1)
            head.categoryCount = in.ReadU8();
        head.picture = ReadRect(in, false);
    }
}

bool ReadPlate(CGraphicFactory& factory, std::span<const uint8_t> record, ByteReader& in, MessageHead& head)
{
    CWMFPlate* raw = nullptr;
    const int length = in.Ok() ? factory._MakeWmfPlate(&raw, record.subspan(in.Pos()), false) : -1;
    head.plate.reset(raw);
    if (length < 0)
        return RunsPast("picture plate");
    in.Skip(size_t(length));
    // A valid length without a plate means a message of text alone. With a plate, its values are
    // copied into the head so that HasPicture and Position answer as they do for the other
    // subtypes.
    if (head.plate) {
        head.pictureKind = kVectorKind;
        head.pictureId = head.plate->GetImageID();
        head.categoryCount = head.plate->GetCategoryCount();
        head.picture = QRect(head.plate->GetX(), head.plate->GetY(), head.plate->GetWidth(),
                             head.plate->GetHeight());
    }
    return true;
}

// The text rectangle, the frame and the script number after the picture.
bool ReadTextFields(ByteReader& in, uint8_t subtype, MessageHead& head)
{
    head.text = ReadRect(in, true);
    if (head.flags & kFlagFrame) {
        in.Skip(2);
        head.frameColor = in.ReadU32();
    }
    // The number is read for subtype 2 as well, although the bit message is given no script id,
    // because the body begins right after it.
    if (subtype != 1 && (head.flags & kFlagScript))
        head.scriptId = in.ReadU16();
    return in.Ok() || RunsPast("text fields");
}

// One text of a body: the text-table element with its alignment.
struct BodyText {
    std::unique_ptr<CTextIndirectElem> element;
    uint16_t id = 0;
    bool hasId = false;
};

// The caller sets text.id first, since it is passed on here. raw only lends the element to the
// call; the unique_ptr keeps it and moves it into text on success, so a failure leaves
// text.element empty.
bool ReadTextProps(CGraphicFactory& factory, std::span<const uint8_t> body, ByteReader& in, uint8_t alignment,
                   BodyText& text)
{
    auto element = std::make_unique<CTextIndirectElem>();
    CTextIndirectElem* raw = element.get();
    const int length = in.Ok() ? factory._MakeTextPropReference(&raw, body.subspan(in.Pos()), text.id) : -1;
    if (length < 0)
        return RunsPast("text properties");
    in.Skip(size_t(length));
    element->SetAlignment(alignment);
    text.element = std::move(element);
    return true;
}

// Colour records of one plate state; without a plate they are skipped.
bool ReadStateColors(ByteReader& in, CWMFPlate* plate, uint8_t count, unsigned state)
{
    // One record is 10 bytes: category, style and two colours of 4 bytes, color2 before color1.
    // The whole list is checked before the arrays are made.
    if (!in.NeedItems(count, 10))
        return RunsPast("colour records");
    // At least one entry is allocated, so a count of 0 still gives an array that can be handed
    // over.
    auto categories = std::make_unique<uint8_t[]>(std::max<size_t>(count, 1));
    auto colors = std::make_unique<WmfColorRecord[]>(std::max<size_t>(count, 1));
    for (uint8_t i = 0; i < count; ++i) {
        categories[i] = in.ReadU8();
        colors[i].style = in.ReadU8();
        colors[i].color2 = in.ReadU32();
        colors[i].color1 = in.ReadU32();
        colors[i].kind = 10;
    }
    if (plate)
        plate->SetStateColors(state, colors.release(), categories.release());
    return true;
}

// A text of a word-message body: kind, optional id, alignment, properties.
bool ReadCaseText(CGraphicFactory& factory, std::span<const uint8_t> body, ByteReader& in, BodyText& text)
{
    const uint8_t kind = in.ReadU8();
    // Only kind 2 stores an id. For another kind the alignment byte follows at once and the id is
    // 0, with hasId telling that none was stored.
    text.hasId = kind == kTextWithId;
    text.id = text.hasId ? in.ReadU16() : 0;
    const uint8_t alignment = in.ReadU8();
    if (!in.Ok())
        return RunsPast("text");
    return ReadTextProps(factory, body, in, alignment, text);
}

// A text of a bit-message body: reserved byte, id, alignment, [colours], properties.
bool ReadBitText(CGraphicFactory& factory, std::span<const uint8_t> body, ByteReader& in, CWMFPlate* plate,
                 uint8_t categoryCount, unsigned state, BodyText& text)
{
    in.Skip(1);
    text.id = in.ReadU16();
    text.hasId = true;
    const uint8_t alignment = in.ReadU8();
    if (!in.Ok())
        return RunsPast("text");
    // The colours stand between alignment and properties, and are read only when there is a plate;
    // without one the properties follow directly.
    if (plate && !ReadStateColors(in, plate, categoryCount, state))
        return false;
    return ReadTextProps(factory, body, in, alignment, text);
}

bool Place(CGraphic* screen, CGraphic* object)
{
    if (!screen || !screen->Add(object))
        return Refuse(QStringLiteral("the screen does not take it"));
    return true;
}

// The plate is borrowed, not owned. On failure the message may already hold the default text and
// some cases; the dispatcher then deletes it as a whole.
bool ReadWordBody(CGraphicFactory& factory, std::span<const uint8_t> body, CAbstractWordMsgObject& message,
                  CWMFPlate* plate)
{
    ByteReader in(body);
    BodyText fallback;
    if (!ReadCaseText(factory, body, in, fallback))
        return false;
    message.SetDefaultText(fallback.element.release(), fallback.id, fallback.hasId);
    const uint8_t count = in.ReadU8();
    if (!in.Ok())
        return RunsPast("case count");
    const uint8_t categoryCount = plate ? plate->GetCategoryCount() : 0;
    // Adds one state per case to those the plate already has: from 1 state, 3 cases give 4, and
    // case 3 then colours state 3.
    if (plate)
        plate->SetStateCount(plate->GetStateCount() + count);
    // An int, because count can be 255 and a one-byte counter would wrap to 0 without passing it.
    // Starting at 1 leaves state 0 to the default.
    for (int number = 1; number <= count; ++number) {
        in.Skip(1);
        CRange* raw = nullptr;
        const int length = in.Ok() ? factory._MakeRange(&raw, body.subspan(in.Pos()), &message) : -1;
        // Owned before the length is judged, so a condition left by a failing call is freed.
        std::unique_ptr<CRange> condition(raw);
        if (length < 0)
            return RunsPast("case condition");
        in.Skip(size_t(length));
        if (plate && !ReadStateColors(in, plate, categoryCount, unsigned(number)))
            return false;
        BodyText text;
        if (!ReadCaseText(factory, body, in, text))
            return false;
        message.AddCase(condition.release(), number, text.element.release(), text.id, text.hasId);
    }
    // Comes after the loop, when the state count and the colours of all cases are set.
    if (plate)
        plate->Init();
    return true;
}

// The message of a data type: the value type and whether the device holds BCD.
CAbstractWordMsgObject* MakeWordMessage(QPainter* dc, uint16_t depth, uint8_t dataType, uint8_t alignment)
{
    // 0x11 gives int16_t, 0x13 uint16_t with BCD, 0x23 uint32_t with BCD and 0x24 float. Float
    // exists only in the 32-bit branch: 0x14 ends as a plain uint16_t.
    const bool word16 = (dataType & 0xF0) == 0x10;
    const uint8_t kind = dataType & 0x0F;
    const bool bcd = kind == 3;
    if (word16)
        return kind == 1 ? static_cast<CAbstractWordMsgObject*>(new CWordMsgObject<int16_t>(dc, depth, false, alignment))
                         : new CWordMsgObject<uint16_t>(dc, depth, bcd, alignment);
    if (kind == 1)
        return new CWordMsgObject<int32_t>(dc, depth, false, alignment);
    if (kind == 4)
        return new CWordMsgObject<float>(dc, depth, false, alignment);
    return new CWordMsgObject<uint32_t>(dc, depth, bcd, alignment);
}

// Releases the trigger and the devices from the head, so one head serves one message. It has to
// run before the body builder, which ends by adding the message to the screen.
void Configure(CAbstractWordMsgObject& message, MessageHead& head)
{
    message.SetScriptID((head.flags & kFlagScript) != 0, head.scriptId);
    message.SetTransparent(true, kMessageKey);
    message.SetObjectID(head.id);
    message.SetTrigger(head.trigger.release());
    message.SetDevices(head.value.release(), head.offset.release());
    message.SetTextRect(head.text.x(), head.text.y(), head.text.width(), head.text.height());
    message.SetFrame((head.flags & kFlagFrame) != 0, head.frameColor, 1);
    const QRect position = head.Position();
    message.SetPosition(position.x(), position.y(), position.width(), position.height());
}

// The same transfer for a bit message, without a script id. Transparency is asked for by subtype 1
// alone.
void Configure(CBitMsgObject& message, MessageHead& head, bool transparent)
{
    if (transparent)
        message.SetTransparent(true, kMessageKey);
    message.SetObjectID(head.id);
    message.SetTrigger(head.trigger.release());
    message.SetBaseDevice(head.value.release());
    message.SetOffsetDevice(head.offset.release());
    message.SetTextRect(head.text.x(), head.text.y(), head.text.width(), head.text.height());
    message.SetFrame((head.flags & kFlagFrame) != 0, head.frameColor, 1);
    const QRect position = head.Position();
    message.SetPosition(position.x(), position.y(), position.width(), position.height());
}

}  // namespace

bool CGraphicFactory::_CreateBitMsgObject(CGraphic* screen, std::span<const uint8_t> body, CGraphic* object,
                                          int categoryCount, uint32_t pictureId)
{
    // A null object or one of another class fails here without a log line.
    auto* message = dynamic_cast<CBitMsgObject*>(object);
    if (!message)
        return false;
    std::unique_ptr<CWMFPlate> plate;
    // Two states, 0 for the ON text and 1 for the OFF text, each with its own colours. Without a
    // picture there is no plate, and ReadBitText then expects no colour records in the body.
    if (pictureId != kNoPicture) {
        plate = std::make_unique<CWMFPlate>();
        plate->SetCategoryCount(uint8_t(categoryCount));
        plate->SetStateCount(2);
        plate->SetImageID(pictureId);
    }
    ByteReader in(body);
    BodyText on;
    BodyText off;
    if (!ReadBitText(*this, body, in, plate.get(), uint8_t(categoryCount), 0, on) ||
        !ReadBitText(*this, body, in, plate.get(), uint8_t(categoryCount), 1, off))
        return false;
    if (plate)
        plate->Init();
    // If the message has no image object, the plate stays with the unique_ptr and is freed on
    // return. For a message without a picture the pointer passed is null.
    if (CDrawObjImage* image = message->GetDrawObjImage())
        image->SetWMFPlate(plate.release());
    message->SetOnText(on.element.release(), on.id);
    message->SetOffText(off.element.release(), off.id);
    return Place(screen, message);
}

bool CGraphicFactory::_CreateBitMsgObjectRaster(CGraphic* screen, std::span<const uint8_t> body, CGraphic* object)
{
    auto* message = dynamic_cast<CBitMsgObject*>(object);
    if (!message)
        return false;
    ByteReader in(body);
    BodyText on;
    BodyText off;
    if (!ReadBitText(*this, body, in, nullptr, 0, 0, on) || !ReadBitText(*this, body, in, nullptr, 0, 1, off))
        return false;
    message->SetOnText(on.element.release(), on.id);
    message->SetOffText(off.element.release(), off.id);
    return Place(screen, message);
}

bool CGraphicFactory::_CreateWordMsgObject(CGraphic* screen, std::span<const uint8_t> body, CGraphic* object,
                                           CWMFPlate* plate)
{
    auto* message = dynamic_cast<CAbstractWordMsgObject*>(object);
    if (!message || !ReadWordBody(*this, body, *message, plate))
        return false;
    return Place(screen, message);
}

bool CGraphicFactory::_CreateWordMsgObjectRaster(CGraphic* screen, std::span<const uint8_t> body, CGraphic* object)
{
    auto* message = dynamic_cast<CAbstractWordMsgObject*>(object);
    if (!message || !ReadWordBody(*this, body, *message, nullptr))
        return false;
    return Place(screen, message);
}

// noPicture is set to true for a message without a picture and is not touched otherwise, so the
// caller must give it a start value.
bool CGraphicFactory::_CreateIndirectMsgObject(CGraphic* screen, std::span<const uint8_t> record, uint8_t subtype,
                                               bool& noPicture)
{
    if (subtype < 1 || subtype > 4)
        return Refuse(QStringLiteral("message subtype %1 is not known").arg(subtype));
    ByteReader in(record);
    MessageHead head;
    if (!ReadHead(*this, record, subtype, in, head))
        return false;
    if (subtype == 3) {
        if (!ReadPlate(*this, record, in, head))
            return false;
    } else {
        ReadPicture(in, subtype, head);
    }
    if (!ReadTextFields(in, subtype, head))
        return false;
    if (!head.HasPicture())
        noPicture = true;
    // A null screen does not stop the reading; Place refuses the finished message at the end.
    QPainter* dc = screen ? screen->GetDrawDC() : nullptr;
    const std::span<const uint8_t> body = record.subspan(in.Pos());
    if (subtype == 1 || subtype == 2) {
        auto message = std::make_unique<CBitMsgObject>(dc, head.depth, head.alignment);
        message->SetImage(subtype == 1 ? kVectorKind : head.pictureKind, head.pictureId);
        Configure(*message, head, subtype == 1);
        const bool built = subtype == 1
                               ? _CreateBitMsgObject(screen, body, message.get(), head.categoryCount, head.pictureId)
                               : _CreateBitMsgObjectRaster(screen, body, message.get());
        if (built)
            message.release();
        return built;
    }
    std::unique_ptr<CAbstractWordMsgObject> message(MakeWordMessage(dc, head.depth, head.dataType, head.alignment));
    Configure(*message, head);
    message->SetImage(subtype == 3 ? kVectorKind : head.pictureKind, head.pictureId);
    // Taken before the release below, because the body builder still has to fill in the plate's
    // states. Without an image object the plate stays in head.plate, which lives until this method
    // returns.
    CWMFPlate* plate = head.plate.get();
    if (subtype == 3 && message->GetDrawObjImage())
        message->GetDrawObjImage()->SetWMFPlate(head.plate.release());
    const bool built = subtype == 3 ? _CreateWordMsgObject(screen, body, message.get(), plate)
                                    : _CreateWordMsgObjectRaster(screen, body, message.get());
    // After success the screen holds the message and the unique_ptr must let go of it; after a
    // failure the unique_ptr deletes it.
    if (built)
        message.release();
    return built;
}

void CGraphicFactory::AddMessageRows(BuilderTable& table)
{
    // The flag is optional in the arguments, so a local variable receives the answer when the
    // caller gives none.
    table[OBJCAT_MESSAGE] = [](CGraphicFactory& factory, const RecordArgs& args) {
        bool ignored = false;
        return factory._CreateIndirectMsgObject(args.screen, args.body, args.subtype,
                                                args.walkFlag ? *args.walkFlag : ignored);
    };
}
