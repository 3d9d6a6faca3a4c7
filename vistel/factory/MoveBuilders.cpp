// The parts of the screen object data (category 4): a part (a picture chosen
// by a bit or a word value) at a fixed point, on a line, at X and Y device
// values or at route points. The dispatcher reads the head and the movement
// fields and makes the mover; the part builders read the part body into the
// part display and hand it to the mover.

#include "vistel/factory/GraphicFactory.h"

#include "kernit/project/ScreenInfo.h"
#include "kernit/project/ScreenList.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/conditions/Range.h"
#include "vistel/factory/LampRecords.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/PartDispObj.h"
#include "vistel/objects/PartImage.h"
#include "vistel/objects/PartMoveObj.h"
#include "vistel/screens/Screen.h"
#include "vistel/values/ValuePartMoveObj.h"
#include "vistel/values/WordPartDispObj.h"

#include <memory>
#include <vector>

using platform::ByteReader;

namespace {

// Turns one record into a mover with a part display on it and adds the mover to the screen.
// _CreateIndirectMoveObject works in record order: head, trigger and device codes, then the
// movement fields, then the remaining bytes as the part body. Odd subtypes show a bit and even
// ones a word, while the pairs 1-2, 3-4, 5-6 and 7-8 stand for fixed, route, line and X/Y
// movement. The devices stay with MoveHead until a part builder returns true, so a refused record
// frees what it made.
constexpr uint8_t kFlagOffsetDevice = 0x01;
constexpr uint8_t kFlagScript = 0x02;
constexpr uint8_t kFlagIndirect = 0x04;
constexpr uint8_t kFlagStretch = 0x08;
constexpr uint8_t kFlagUsbStorage = 0x10;
constexpr uint8_t kFlagScroll = 0x20;
constexpr uint8_t kFlagTriggerKind = 0x40;
constexpr uint8_t kFlagOptions = 0x80;
constexpr uint8_t kSubScreenSource = 1;
// Lies in the upper half of the picture type byte, so it is also passed on as part of the options:
// type 0x41 is a sub screen with options 4 that takes the current part size instead of the
// screen's own.
constexpr uint8_t kNoScreenSize = 0x40;
[[maybe_unused]] constexpr uint32_t kSubScreenKind = 0x20000;

bool Refuse(const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: part record refused: %1").arg(why));
    return false;
}

bool RunsPast(const char* what)
{
    return Refuse(QStringLiteral("its %1 runs past the end of the record").arg(QLatin1String(what)));
}

// The value types of a word part and of a mover's position.
enum class PartValue { Short, UShort, Int, ULong, Float };

// The high half of the type gives the width and the low half the kind: 0x11 is Short, 0x21 Int and
// 0x24 Float. There is no 16-bit float, so 0x14 falls through to UShort. BCD kinds travel as
// unsigned values.
PartValue WordPartValueOf(uint8_t dataType)
{
    const bool word16 = (dataType & 0xF0) == 0x10;
    const uint8_t kind = dataType & 0x0F;
    if (kind == 1)
        return word16 ? PartValue::Short : PartValue::Int;
    if (!word16 && kind == 4)
        return PartValue::Float;
    return word16 ? PartValue::UShort : PartValue::ULong;
}

// Works like WordPartValueOf without the float case, so 0x24 gives ULong here. MakeMoveObject
// relies on this, as its default arm stands for ULong alone.
PartValue PositionValueOf(uint8_t dataType)
{
    const bool word16 = (dataType & 0xF0) == 0x10;
    if ((dataType & 0x0F) == 1)
        return word16 ? PartValue::Short : PartValue::Int;
    return word16 ? PartValue::UShort : PartValue::ULong;
}

uint16_t PositionSize(uint8_t dataType)
{
    switch (dataType & 0xF0) {
    case 0x10: return 2;
    case 0x20: return 4;
    default: return 0;
    }
}

bool IsBcd(uint8_t dataType) { return (dataType & 0x0F) == 3; }

// The fields of the record head that the part builders take.
struct MoveHead {
    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    uint64_t options = 0;
    uint8_t valueType = 0;
    uint8_t positionType = 0;
    uint8_t anchor = 0;
    // The trigger goes to the mover and the two devices to the part display; whatever is still
    // held when the head goes out of scope is freed.
    std::unique_ptr<CActionTrigger> trigger;
    std::unique_ptr<CDeviceInfo> value;
    std::unique_ptr<CDeviceInfo> offset;
};

// Leaves the reader on the first movement field. The reader must run over the same record, because
// the trigger is parsed from record at the reader's position. On false the head may be partly
// filled.
bool ReadMoveHead(CGraphicFactory& factory, std::span<const uint8_t> record, uint8_t subtype, ByteReader& in,
                  MoveHead& head)
{
    head.id = in.ReadU16();
    head.depth = in.ReadU16();
    head.flags = in.ReadU8();
    // Optional fields shift what follows. With flags 0 the fields up to the trigger take 7 bytes;
    // with flags 0xC0 they take 16, as 8 bytes of options come before the value type and a trigger
    // kind after the position type.
    head.options = (head.flags & kFlagOptions) ? in.ReadU64() : 0;
    head.valueType = in.ReadU8();
    head.positionType = in.ReadU8();
    const uint8_t triggerKind = (head.flags & kFlagTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return RunsPast("head");
    CActionTrigger* trigger = nullptr;
    const int length = factory._MakeTrigger(&trigger, triggerKind, record.subspan(in.Pos()));
    // Taken over before the result is tested, so a trigger that came with a failing length is
    // freed as well.
    head.trigger.reset(trigger);
    if (length < 0 || !head.trigger)
        return RunsPast("trigger");
    in.Skip(size_t(length));
    // A bit part reads its value device with size 1 whatever the value type says. Value type 0x21
    // gives 4 for subtype 4 but 1 for subtype 3.
    int size = 1;
    if (subtype % 2 == 0 && (head.valueType & 0xF0) == 0x10)
        size = 2;
    else if (subtype % 2 == 0 && (head.valueType & 0xF0) == 0x20)
        size = 4;
    head.value = ReadDeviceCode(in, size);
    if (head.flags & kFlagOffsetDevice)
        head.offset = ReadDeviceCode(in, 2);
    head.anchor = in.ReadU8();
    if (!in.Ok() || !head.value || ((head.flags & kFlagOffsetDevice) && !head.offset))
        return RunsPast("devices");
    return true;
}

// Owns position from the call on: it is deleted here when the fields run short and otherwise goes
// to the mover. The record gives the minimum before the maximum. For int16_t a minimum of
// 0xFFFFFFF6 keeps 0xFFF6, which is -10.
template <class T>
CPartMoveObj* MakeLine(QPainter* dc, const MoveHead& head, ByteReader& in, CDeviceInfo* position)
{
    const uint32_t minimum = in.ReadU32();
    const uint32_t maximum = in.ReadU32();
    const int startX = in.ReadU16();
    const int startY = in.ReadU16();
    const int endX = in.ReadU16();
    const int endY = in.ReadU16();
    if (!in.Ok()) {
        delete position;
        return nullptr;
    }
    // A 16-bit line keeps the low halves of its limits.
    return new CLinePartMoveObj<T>(dc, head.depth, startX, startY, endX, endY, IsBcd(head.positionType),
                                   T(minimum), T(maximum), position);
}

template <class T>
CPartMoveObj* MakeRoute(QPainter* dc, const MoveHead& head, ByteReader& in, CDeviceInfo* position)
{
    const uint8_t count = in.ReadU8();
    // A point takes 4 bytes, so a count of 3 asks for 12. Testing them together means that the
    // loop needs no test of its own and no route is built from a list that is cut short.
    if (!in.NeedItems(count, 4)) {
        delete position;
        return nullptr;
    }
    std::vector<QPoint> points;
    for (uint8_t i = 0; i < count; ++i) {
        const int16_t x = in.ReadI16();
        const int16_t y = in.ReadI16();
        points.emplace_back(x, y);
    }
    return new CRoutePartMoveObj<T>(dc, head.depth, points, IsBcd(head.positionType), position);
}

// Handles subtypes 3 to 8. The first device code is the position for a route or a line and the X
// value for the last pair, where a second code for Y follows.
template <class T>
CPartMoveObj* MakeMover(QPainter* dc, uint8_t subtype, const MoveHead& head, ByteReader& in)
{
    const uint16_t size = PositionSize(head.positionType);
    std::unique_ptr<CDeviceInfo> first = ReadDeviceCode(in, size);
    if (!first)
        return nullptr;
    if (subtype <= 4)
        return MakeRoute<T>(dc, head, in, first.release());
    if (subtype <= 6)
        return MakeLine<T>(dc, head, in, first.release());
    std::unique_ptr<CDeviceInfo> second = ReadDeviceCode(in, size);
    if (!second)
        return nullptr;
    return new CXYPartMoveObj<T>(dc, head.depth, IsBcd(head.positionType), first.release(), second.release());
}

// The mover of a record, or null when its movement fields run short.
CPartMoveObj* MakeMoveObject(QPainter* dc, uint8_t subtype, const MoveHead& head, ByteReader& in)
{
    // A fixed part has no position device, so its position type is not looked at and only two
    // coordinates are read.
    if (subtype <= 2) {
        const int16_t x = in.ReadI16();
        const int16_t y = in.ReadI16();
        return in.Ok() ? new CFixedPartMoveObj(dc, head.depth, x, y) : nullptr;
    }
    switch (PositionValueOf(head.positionType)) {
    case PartValue::Short: return MakeMover<int16_t>(dc, subtype, head, in);
    case PartValue::UShort: return MakeMover<uint16_t>(dc, subtype, head, in);
    case PartValue::Int: return MakeMover<int32_t>(dc, subtype, head, in);
    default: return MakeMover<uint32_t>(dc, subtype, head, in);
    }
}

// The picture settings that the head gives the pictures of a word part.
struct PictureSettings {
    int16_t width = 0;
    int16_t height = 0;
    bool stretch = false;
    uint8_t storage = CPartImage::kCfCard;
    bool scroll = false;
    uint16_t scrollStep = 0;

    std::unique_ptr<CPartImage> NewPicture() const
    {
        return std::make_unique<CPartImage>(width, height, stretch, storage);
    }
};

// One picture of a bit part; false when its sub screen is not in the project.
bool ReadBitPicture(ByteReader& in, int16_t& width, int16_t& height, std::unique_ptr<CPartImage>& out)
{
    in.Skip(1);
    const uint8_t type = in.ReadU8();
    auto picture = std::make_unique<CPartImage>();
    if ((type & 0x0F) == kSubScreenSource) {
        const uint8_t kind = in.ReadU8();
        const uint16_t number = in.ReadU16();
        if (!in.Ok())
            return RunsPast("picture");
        // The kind goes above the 16-bit number: kind 2 and number 5 give 0x20005.
        const uint32_t screenId = uint32_t(kind) << 16 | number;
        picture->SetImage(screenId, CPartImage::kSubScreen);
        picture->SetOptions(type >> 4);
        if (type & kNoScreenSize) {
            picture->SetSize(width, height);
        } else {
            CScreenList* screens = CScreenList::GetInstance();
            const CScreenInfo* info = screens ? screens->GetScreenInfoObj(screenId) : nullptr;
            if (!info)
                return Refuse(QStringLiteral("its part names screen %1, which the project does not have")
                                  .arg(screenId, 0, 16));
            // These are the caller's variables, so the screen's size carries over to the picture
            // read next. If a part of 100 by 50 has a sub screen of 200 by 120 as its on picture,
            // an off picture that is an image gets 200 by 120 too.
            width = int16_t(info->GetWidth());
            height = int16_t(info->GetHeight());
            picture->SetSize(width, height);
        }
    } else {
        const uint8_t kind = in.ReadU8();
        const uint32_t id = in.ReadU32();
        if (!in.Ok())
            return RunsPast("picture");
        picture->SetImage(id, kind);
        picture->SetOptions(type >> 4);
        picture->SetSize(width, height);
    }
    out = std::move(picture);
    return true;
}

// The body holds the part size, the on picture and the off picture. On false the caller still owns
// both devices; on true they belong to the display.
bool BuildBitPart(std::span<const uint8_t> body, CGraphic* owner, uint8_t anchor, CDeviceInfo* value,
                  CDeviceInfo* offset)
{
    auto* mover = dynamic_cast<CPartMoveObj*>(owner);
    if (!mover)
        return false;
    ByteReader in(body);
    int16_t width = in.ReadI16();
    int16_t height = in.ReadI16();
    if (!in.Ok())
        return RunsPast("part size");
    std::unique_ptr<CPartImage> on;
    std::unique_ptr<CPartImage> off;
    // The on picture comes first in the body and may change the size that the off picture gets, so
    // the two reads cannot be swapped.
    if (!ReadBitPicture(in, width, height, on) || !ReadBitPicture(in, width, height, off))
        return false;
    auto display = std::make_unique<CBPartDispObj>();
    display->SetOnImage(on.release());
    display->SetOffImage(off.release());
    // The anchor byte carries two settings, and the upper one is not shifted down: 0x21 is passed
    // on as 1 and 0x20.
    display->SetAlignment(anchor & 0x0F, anchor & 0xF0);
    // Nothing may fail from here on, since after a false result the caller would free devices that
    // the display already holds.
    display->SetBaseDevice(value);
    display->SetOffsetDevice(offset);
    mover->SetPartDisp(display.release());
    return true;
}

// Reads the cases of a case display. A case whose sub screen the project
// lacks ends the list: complete is then false.
template <class T>
bool ReadCases(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, CGraphic* owner,
               const PictureSettings& settings, CWPartCaseDispObj<T>& display, bool& complete)
{
    const uint8_t count = in.ReadU8();
    if (!in.Ok())
        return RunsPast("case count");
    complete = true;
    for (uint8_t i = 0; i < count; ++i) {
        in.Skip(1);
        CRange* raw = nullptr;
        // The condition is parsed from body at the reader's position, so both must cover the same
        // bytes. If the skipped byte already ran past the end, -1 takes the place of the call and
        // no subspan is formed.
        const int length = in.Ok() ? factory._MakeRange(&raw, body.subspan(in.Pos()), owner) : -1;
        std::unique_ptr<CRange> condition(raw);
        if (length < 0)
            return RunsPast("case condition");
        in.Skip(size_t(length));
        const uint8_t source = in.ReadU8();
        const uint8_t kind = in.ReadU8();
        std::unique_ptr<CPartImage> picture = settings.NewPicture();
        if (source == kSubScreenSource) {
            const uint16_t number = in.ReadU16();
            if (!in.Ok())
                return RunsPast("case picture");
            if (!picture->LoadImage(CPartImage::kLoadGiven | CPartImage::kCheckSubScreen, number,
                                    CPartImage::kSubScreen)) {
                platform::DebugLog(QStringLiteral("Screen data: a part case names sub screen %1, which the "
                                                  "project does not have")
                                       .arg(number));
                // The cases added so far stay in the display, while this condition and picture are
                // freed on return. The rest of the body can be left unread because BuildWordPart
                // reads nothing after the case list.
                complete = false;
                return true;
            }
        } else {
            const uint32_t id = in.ReadU32();
            if (!in.Ok())
                return RunsPast("case picture");
            if (settings.scroll)
                picture->SetScrollStep(settings.scrollStep);
            picture->SetPreload(true);
            picture->SetImage(id, kind);
            picture->SetSize(settings.width, settings.height);
        }
        display.AddCase(condition.release(), picture.release());
    }
    return true;
}

// The picture is named by the word value at run time, so the record gives only a source and a
// kind. Null is returned only when these two bytes are missing.
template <class T>
std::unique_ptr<CPartDispObj> MakeIndirectDisplay(ByteReader& in, const PictureSettings& settings, bool bcd)
{
    const uint8_t source = in.ReadU8();
    const uint8_t kind = in.ReadU8();
    if (!in.Ok()) {
        RunsPast("picture source");
        return nullptr;
    }
    std::unique_ptr<CPartImage> picture = settings.NewPicture();
    int shownKind = CPartImage::kSubScreen;
    if (source == kSubScreenSource) {
        picture->SetImage(kind, CPartImage::kSubScreen);
        picture->SetSize(settings.width, settings.height);
    } else {
        if (settings.scroll)
            picture->SetScrollStep(settings.scrollStep);
        picture->SetPreload(true);
        // The kind is kept for the pictures that the value names later.
        picture->SetImage(CPartImage::kNoImage, kind);
        picture->LoadImage(CPartImage::kLoadGiven, CPartImage::kNoImage, kind);
        picture->SetSize(settings.width, settings.height);
        shownKind = kind;
    }
    return std::make_unique<CWPartIndirectDispObj<T>>(picture.release(), bcd, shownKind);
}

// The arguments of one word part build.
struct WordPartBuild {
    CGraphicFactory& factory;
    CGraphic* screen;
    std::span<const uint8_t> body;
    uint16_t objectId;
    CGraphic* owner;
    uint8_t flags;
    uint64_t options;
    uint8_t dataType;
    uint8_t anchor;
    // The one field in which the two word entry points differ: a fixed part with an incomplete
    // case list is refused, while a moving one keeps the cases it has.
    bool fixed;
};

// Reads the part head, builds an indirect or a case display and hands it to the mover. As in
// BuildBitPart, the returns of false come before the devices are passed on.
template <class T>
bool BuildWordPart(const WordPartBuild& build, CDeviceInfo* value, CDeviceInfo* offset)
{
    auto* mover = dynamic_cast<CPartMoveObj*>(build.owner);
    if (!mover)
        return false;
    ByteReader in(build.body);
    PictureSettings settings;
    settings.width = in.ReadI16();
    settings.height = in.ReadI16();
    settings.scroll = (build.flags & kFlagScroll) != 0;
    // Scroll step and script id are in the body only when their flags are set, so the part head
    // takes 8 bytes with both and 4 with neither.
    settings.scrollStep = settings.scroll ? in.ReadU16() : 0;
    const uint16_t scriptId = (build.flags & kFlagScript) ? in.ReadU16() : 0;
    if (!in.Ok())
        return RunsPast("part head");
    settings.stretch = (build.flags & kFlagStretch) != 0;
    // The SD card option wins over the USB flag when both are set.
    settings.storage = (build.options & 1)                ? CPartImage::kSdCard
                       : (build.flags & kFlagUsbStorage) ? CPartImage::kUsbStorage
                                                          : CPartImage::kCfCard;
    const bool bcd = IsBcd(build.dataType);
    std::unique_ptr<CPartDispObj> display;
    if (build.flags & kFlagIndirect) {
        display = MakeIndirectDisplay<T>(in, settings, bcd);
        if (!display)
            return false;
    } else {
        auto cases = std::make_unique<CWPartCaseDispObj<T>>(build.anchor, bcd);
        bool complete = true;
        if (!ReadCases<T>(build.factory, in, build.body, build.owner, settings, *cases, complete))
            return false;
        if (!complete && build.fixed)
            return false;
        display = std::move(cases);
    }
    // The touch finds the part again by its id in the screen's object map.
    auto* action = new CSimpleContainerAction(dynamic_cast<CScreen*>(build.screen),
                                              CSimpleContainerAction::kTouchObject, build.objectId);
    action->SetActivator(new CDefaultActivator);
    action->SetTrigger(new CDefaultTrigger);
    // The action finds the part by object id, but the id enters the object map only later, in
    // _CreateIndirectMoveObject, once the screen has taken the mover.
    mover->SetAction(action);
    if (settings.scroll)
        display->SetScrollMode();
    if (build.flags & kFlagScript)
        display->SetScriptID(true, int16_t(scriptId));
    display->SetAlignment(build.anchor & 0x0F, build.anchor & 0xF0);
    display->SetBaseDevice(value);
    display->SetOffsetDevice(offset);
    mover->SetPartDisp(display.release());
    return true;
}

bool BuildWordPartOfType(const WordPartBuild& build, CDeviceInfo* value, CDeviceInfo* offset)
{
    switch (WordPartValueOf(build.dataType)) {
    case PartValue::Short: return BuildWordPart<int16_t>(build, value, offset);
    case PartValue::UShort: return BuildWordPart<uint16_t>(build, value, offset);
    case PartValue::Int: return BuildWordPart<int32_t>(build, value, offset);
    case PartValue::Float: return BuildWordPart<float>(build, value, offset);
    default: return BuildWordPart<uint32_t>(build, value, offset);
    }
}

}  // namespace

// Ignores the screen, the object id and the flags: a bit part gets no touch action here and is not
// entered in the object map.
bool CGraphicFactory::_CreateMoveBit(CGraphic*, std::span<const uint8_t> body, uint16_t, CGraphic* owner,
                                     uint8_t, uint8_t anchor, CDeviceInfo* value, CDeviceInfo* offset)
{
    return BuildBitPart(body, owner, anchor, value, offset);
}

bool CGraphicFactory::_CreateMoveFixedBit(CGraphic*, std::span<const uint8_t> body, uint16_t, CGraphic* owner,
                                          uint8_t, uint8_t anchor, CDeviceInfo* value, CDeviceInfo* offset)
{
    return BuildBitPart(body, owner, anchor, value, offset);
}

// Passes fixed as false, so a case that names an absent sub screen shortens the list instead of
// refusing the part.
bool CGraphicFactory::_CreateMoveWord(CGraphic* screen, std::span<const uint8_t> body, uint16_t objectId,
                                      CGraphic* owner, uint8_t flags, uint64_t options, uint8_t dataType,
                                      uint8_t anchor, CDeviceInfo* value, CDeviceInfo* offset)
{
    const WordPartBuild build{*this, screen, body, objectId, owner, flags, options, dataType, anchor, false};
    return BuildWordPartOfType(build, value, offset);
}

// Passes fixed as true, so the same absent sub screen refuses the whole part.
bool CGraphicFactory::_CreateMoveFixedWord(CGraphic* screen, std::span<const uint8_t> body, uint16_t objectId,
                                           CGraphic* owner, uint8_t flags, uint64_t options, uint8_t dataType,
                                           uint8_t anchor, CDeviceInfo* value, CDeviceInfo* offset)
{
    const WordPartBuild build{*this, screen, body, objectId, owner, flags, options, dataType, anchor, true};
    return BuildWordPartOfType(build, value, offset);
}

// Returns true only when the screen has taken the mover. The subtype test comes first because the
// later branches take a number from 1 to 8 for granted; a 9 would otherwise be read as an X/Y
// movement of a bit part.
bool CGraphicFactory::_CreateIndirectMoveObject(CGraphic* screen, std::span<const uint8_t> record, uint8_t subtype)
{
    if (subtype < 1 || subtype > 8)
        return Refuse(QStringLiteral("part subtype %1 is not known").arg(subtype));
    ByteReader in(record);
    MoveHead head;
    if (!ReadMoveHead(*this, record, subtype, in, head))
        return false;
    std::unique_ptr<CPartMoveObj> mover(MakeMoveObject(screen ? screen->GetDrawDC() : nullptr, subtype, head, in));
    // Testing the reader as well as the mover keeps the subspan for the body within the record.
    if (!mover || !in.Ok())
        return RunsPast("movement fields");
    mover->SetObjectID(head.id);
    mover->SetTrigger(head.trigger.release());
    const std::span<const uint8_t> body = record.subspan(in.Pos());
    // The part display takes the devices only when it is built.
    bool built = false;
    if (subtype % 2 == 1) {
        built = subtype == 1 ? _CreateMoveFixedBit(screen, body, head.id, mover.get(), head.flags, head.anchor,
                                                   head.value.get(), head.offset.get())
                             : _CreateMoveBit(screen, body, head.id, mover.get(), head.flags, head.anchor,
                                              head.value.get(), head.offset.get());
    } else {
        built = subtype == 2 ? _CreateMoveFixedWord(screen, body, head.id, mover.get(), head.flags, head.options,
                                                    head.valueType, head.anchor, head.value.get(),
                                                    head.offset.get())
                             : _CreateMoveWord(screen, body, head.id, mover.get(), head.flags, head.options,
                                               head.valueType, head.anchor, head.value.get(), head.offset.get());
    }
    if (!built)
        return false;
    // A true result means that the display holds these pointers, so the head lets go of them;
    // otherwise they would be freed twice.
    head.value.release();
    head.offset.release();
    // A null screen gets this far, as the movers are then made with a null draw context, and is
    // refused here. The unique_ptr still holds the mover during Add, so a refusal frees it.
    if (!screen || !screen->Add(mover.get()))
        return Refuse(QStringLiteral("the screen does not take it"));
    CPartMoveObj* added = mover.release();
    // A word part is found by its id when it is touched; only a part on the
    // screen is entered, so the map never names a part that is gone.
    auto* owner = dynamic_cast<CScreen*>(screen);
    // The key is the head's id, the same number that BuildWordPart gave to the touch action as
    // objectId.
    if (subtype % 2 == 0 && owner && owner->GetObjectMap())
        owner->GetObjectMap()->Insert(head.id, added);
    return true;
}

// The row passes args.body on as the whole record, so it has to start at the id in the part head.
void CGraphicFactory::AddMoveRows(BuilderTable& table)
{
    table[OBJCAT_MOVE] = [](CGraphicFactory& factory, const RecordArgs& args) {
        return factory._CreateIndirectMoveObject(args.screen, args.body, args.subtype);
    };
}
