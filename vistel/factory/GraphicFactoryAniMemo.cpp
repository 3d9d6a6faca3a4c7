// The builders of the two object records the graphic core builds itself:
// the animation (category 7) and the memo pad (category 15). Each reads the
// whole record into its fields first, so a record that runs past its body
// adds nothing and leaves nothing behind.

#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/ViewerPlacement.h"

#include "kernit/resources/ImageManager.h"
#include "kernit/system/EngineEnvSettings.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ViewerActions.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/AniObject.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/Memopad.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/Screen.h"

#include <memory>

using platform::ByteReader;

namespace {

constexpr uint8_t kNoImageKind = 255;
// Never read from the record in the vector form: that block has no kind byte, so
// ReadMemoBackground fills this value in itself.
constexpr uint8_t kVectorKind = 16;

// Returns false so that a builder can log and refuse in one return statement. Both builders use it
// for every refusal, a null screen or a failed trigger included.
bool RunsPast(const char* record)
{
    platform::DebugLog(
        QStringLiteral("Screen data: %1 record refused: it runs past the end of its object record")
            .arg(QLatin1String(record)));
    return false;
}

// An 8-byte device code of the given size, with its map key; null when the
// code runs past the record.
std::unique_ptr<CDeviceInfo> ReadDeviceCode(ByteReader& in, int size)
{
    const std::span<const uint8_t> code = in.Take(8);
    auto device = std::make_unique<CDeviceInfo>();
    // The reader's state is tested first, so the code bytes are parsed only when all eight were
    // there.
    if (!in.Ok() ||
        CEngineEnvSettings::tMakeDeviceInfo(device.get(), code.data(), code.size(), size) == 0)
        return nullptr;
    // The key can be made only now, after tMakeDeviceInfo has filled in the device.
    device->m_Device.MakeDeviceKey();
    return device;
}

// The trigger of a record at the reader's place: its kind byte when the
// flag says so (else the default kind), then its record.
bool ReadTrigger(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body,
                 bool hasKind, std::unique_ptr<CActionTrigger>& trigger)
{
    // Without the flag no byte is consumed, so the trigger record starts right at the reader's
    // place.
    const uint8_t kind = hasKind ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return false;
    CActionTrigger* made = nullptr;
    // The reader's position is used as an index into body, so body must be the very span the
    // reader was built on.
    const int length = factory._MakeTrigger(&made, kind, body.subspan(in.Pos()));
    // Ownership is taken before the length is tested, so a trigger made ahead of a failure is
    // still freed.
    trigger.reset(made);
    if (length < 0)
        return false;
    // _MakeTrigger works on its own span and leaves this reader where it was; the reader must be
    // moved over the trigger by hand.
    in.Skip(size_t(length));
    return in.Ok();
}

// Takes eight bytes: a signed position, then an unsigned size. The bytes FF FF give an x of -1 but
// a width of 65535. The reads are separate statements because C++ does not fix the order in which
// call arguments are evaluated. Callers must check the reader afterwards.
QRect ReadRect(ByteReader& in)
{
    const int16_t x = in.ReadI16();
    const int16_t y = in.ReadI16();
    const uint16_t width = in.ReadU16();
    const uint16_t height = in.ReadU16();
    return QRect(x, y, width, height);
}

// Adds the object, deleting it when the screen refuses it.
bool AddToScreen(CGraphic* screen, std::unique_ptr<CGraphic> object)
{
    CGraphic* raw = object.release();
    if (screen->Add(raw))
        return true;
    delete raw;
    return false;
}

// ---------------------------------------------------------------- animation

struct AnimationFields {
    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    uint32_t imageId = 0;
    uint16_t frameTime = CAniObject::kDefaultFrameTimeMs;
    std::unique_ptr<CActionTrigger> trigger;
    QRect rect;
    std::unique_ptr<CDeviceInfo> runBit;
    // Stays null when flag 0x10 or 0x08 is set.
    std::unique_ptr<CDeviceInfo> pauseBit;

    bool NoDevices() const { return flags & 0x08; }
};

// The fixed part is 13 bytes (2 + 2 + 1 + 4 + 2 + 2), followed by the trigger, the rectangle and
// up to two device codes. On failure the fields may be half filled; their smart pointers free what
// was made.
bool ReadAnimation(CGraphicFactory& factory, std::span<const uint8_t> body, AnimationFields& fields)
{
    ByteReader in(body);
    fields.id = in.ReadU16();
    fields.depth = in.ReadU16();
    fields.flags = in.ReadU8();
    fields.imageId = in.ReadU32();
    // The frame time takes up its two bytes whether or not flag 0x04 is set. It is read in any
    // case to keep the later fields in place, and the default stands when the flag is clear.
    const uint16_t frameTime = in.ReadU16();
    in.Skip(2);
    if (fields.flags & 0x04)
        fields.frameTime = frameTime;
    if (!in.Ok() || !ReadTrigger(factory, in, body, fields.flags & 0x20, fields.trigger))
        return false;
    fields.rect = ReadRect(in);
    if (!fields.NoDevices()) {
        fields.runBit = ReadDeviceCode(in, 1);
        if (!fields.runBit)
            return false;
        // With flags 0x00 two codes follow (16 bytes), with 0x10 only the run bit (8 bytes), and
        // with 0x08 neither, whatever 0x10 says.
        if (!(fields.flags & 0x10) && !(fields.pauseBit = ReadDeviceCode(in, 1)))
            return false;
    }
    return in.Ok();
}

// ---------------------------------------------------------------- memo pad

struct MemoFields {
    uint16_t id = 0;
    uint16_t depth = 0;
    uint16_t flags = 0;
    std::unique_ptr<CActionTrigger> trigger;
    std::unique_ptr<CDeviceInfo> words[3];
    std::unique_ptr<CDeviceInfo> status;
    QRect frame;
    LOGPEN stroke;
    // Empty when flag 0x04 is set; the pad then gets a Qt::NoPen frame.
    std::optional<LOGPEN> framePen;
    FillRecord fill;
    uint8_t imageKind = kNoImageKind;
    uint32_t imageId = kNoImage;
    QRect imageArea;
    std::unique_ptr<CWMFPlate> plate;
};

bool ReadMemoDevices(ByteReader& in, MemoFields& fields)
{
    // The three word devices come all together or not at all. Flags 0x18 mean 24 bytes of words
    // and then 8 of status; devices whose flag is clear stay null.
    if (fields.flags & 0x08) {
        for (auto& word : fields.words) {
            if (!(word = ReadDeviceCode(in, 2)))
                return false;
        }
    }
    if ((fields.flags & 0x10) && !(fields.status = ReadDeviceCode(in, 2)))
        return false;
    return true;
}

void ReadMemoPens(ByteReader& in, MemoFields& fields)
{
    fields.stroke.style = in.ReadU8();
    fields.stroke.width = in.ReadU8();
    fields.stroke.color = in.ReadU32();
    // The frame pen has no style byte, so it takes 5 bytes where the stroke takes 6, and its style
    // keeps what LOGPEN starts with.
    if (!(fields.flags & 0x04)) {
        LOGPEN frame;
        frame.width = in.ReadU8();
        frame.color = in.ReadU32();
        fields.framePen = frame;
    }
    const uint8_t kind = in.ReadU8();
    // A stored kind of 0 is turned into style 1; other values pass through unchanged.
    fields.fill.style = kind == 0 ? 1 : kind;
    // The record holds color2 ahead of color1, so these two reads must not be swapped.
    fields.fill.color2 = in.ReadU32();
    fields.fill.color1 = in.ReadU32();
}

// The background image block: plain (kind, id, area), or in the vector form
// an area alone or an image plate.
bool ReadMemoBackground(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body,
                        MemoFields& fields)
{
    if (!(fields.flags & 0x01)) {
        // The pad is positioned by imageArea, so without a background it must take over the frame.
        fields.imageArea = fields.frame;
        return true;
    }
    if (!(fields.flags & 0x02)) {
        fields.imageKind = in.ReadU8();
        fields.imageId = in.ReadU32();
        fields.imageArea = ReadRect(in);
        return in.Ok();
    }
    fields.imageKind = kVectorKind;
    // Reading from a copy looks at the image id without moving the real reader, since an image
    // plate is parsed from this same place.
    ByteReader peek = in;
    if (peek.ReadU32() == CWMFPlate::kNoImage && peek.Ok()) {
        in.Skip(4);
        fields.imageArea = ReadRect(in);
        return in.Ok();
    }
    CWMFPlate* plate = nullptr;
    const int length = factory._MakeWmfPlate(&plate, body.subspan(in.Pos()), true);
    fields.plate.reset(plate);
    // A null plate is refused even with a valid length, because its id and area are read just
    // below.
    if (length < 0 || !plate)
        return false;
    in.Skip(size_t(length));
    fields.imageId = plate->GetImageID();
    fields.imageArea = QRect(plate->GetX(), plate->GetY(), plate->GetWidth(), plate->GetHeight());
    return in.Ok();
}

bool ReadMemopad(CGraphicFactory& factory, std::span<const uint8_t> body, MemoFields& fields)
{
    ByteReader in(body);
    fields.id = in.ReadU16();
    fields.depth = in.ReadU16();
    fields.flags = in.ReadU16();
    in.Skip(4);
    if (!in.Ok() || !ReadTrigger(factory, in, body, fields.flags & 0x40, fields.trigger) ||
        !ReadMemoDevices(in, fields))
        return false;
    fields.frame = ReadRect(in);
    ReadMemoPens(in, fields);
    // The rectangle and pen reads above are not checked one by one; this test covers them before
    // the background is parsed.
    return in.Ok() && ReadMemoBackground(factory, in, body, fields) && in.Ok();
}

// The pad's own touch action: it tells the pad when it is touched.
CObjectAction* MakeMemoTouchAction(CScreen* screen)
{
    auto* action = new CMemoAction(screen, CMemoAction::kTouch, nullptr);
    action->SetActivator(new CDefaultActivator);
    action->SetTrigger(new CDefaultTrigger);
    return action;
}

}  // namespace

bool CGraphicFactory::_CreateAniObject(CGraphic* screen, std::span<const uint8_t> body, uint8_t)
{
    AnimationFields fields;
    if (!screen || !ReadAnimation(*this, body, fields))
        return RunsPast("animation");
    auto object = std::make_unique<CAniObject>(screen->GetDrawDC(), fields.depth,
                                               fields.NoDevices(), fields.frameTime);
    object->SetObjectID(fields.id);
    object->SetTrigger(fields.trigger.release());
    object->SetPosition(fields.rect.x(), fields.rect.y(), fields.rect.width(),
                        fields.rect.height());
    // The pause bit may be null here, when the record carried only a run bit.
    if (!fields.NoDevices())
        object->SetDevices(fields.runBit.release(), fields.pauseBit.release());
    object->SetImageID(fields.imageId);
    // The path is the id as eight hex digits, so 0x1A2B becomes "00001A2B".
    object->SetImagePath(QString::asprintf("%08X", fields.imageId));
    object->SetTransparent(true, kKeyColor);
    // The result is not passed on: true from this builder means the record was read, not that the
    // screen took the object.
    AddToScreen(screen, std::move(object));
    return true;
}

bool CGraphicFactory::_CreateMemopadObject(CGraphic* screen, std::span<const uint8_t> body)
{
    MemoFields fields;
    if (!screen || !ReadMemopad(*this, body, fields))
        return RunsPast("memo pad");
    // Null when the graphic is not a CScreen. Only the touch action gets this pointer; the pad is
    // added through the original one.
    auto* owner = dynamic_cast<CScreen*>(screen);
    auto pad = std::make_unique<CMemopad>(screen->GetDrawDC(), fields.depth, fields.flags & 0x20);
    pad->SetObjectID(fields.id);
    pad->SetTrigger(fields.trigger.release());
    pad->SetAction(MakeMemoTouchAction(owner));
    // The pad's own position is the image area; the frame is handed over separately and may differ
    // from it.
    pad->SetPosition(fields.imageArea.x(), fields.imageArea.y(), fields.imageArea.width(),
                     fields.imageArea.height());
    pad->SetFrameRect(fields.frame.x(), fields.frame.y(), fields.frame.width(),
                      fields.frame.height());
    pad->SetFrameFill(fields.fill);
    const QPen stroke = PenFromLogPen(fields.stroke);
    pad->SetPen(&stroke, fields.stroke.width, true);
    pad->SetBackgroundImage(fields.imageKind, fields.imageId);
    if (fields.plate)
        pad->GetDrawObjImage()->SetWMFPlate(fields.plate.release());
    pad->SetFramePen(fields.framePen ? PenFromLogPen(*fields.framePen) : QPen(Qt::NoPen));
    pad->SetExtraDevices(fields.words[0].release(), fields.words[1].release(),
                         fields.words[2].release());
    pad->SetStatusDevice(fields.status.release());
    AddAsViewer(screen, std::move(pad), CScreen::Memopad);
    return true;
}

// Sets only these two slots and leaves the rest of the table as it was. The lambdas capture
// nothing and reach the factory through their argument.
void CGraphicFactory::AddAnimationAndMemoBuilders(std::array<Builder, kCategoryCount>& table)
{
    table[OBJCAT_ANIMATION] = [](CGraphicFactory& factory, const RecordArgs& args) {
        return factory._CreateAniObject(args.screen, args.body, args.subtype);
    };
    table[OBJCAT_MEMOPAD] = [](CGraphicFactory& factory, const RecordArgs& args) {
        return factory._CreateMemopadObject(args.screen, args.body);
    };
}
