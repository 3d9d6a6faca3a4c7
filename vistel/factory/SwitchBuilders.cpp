// The switches of the screen object data: a lamp that draws the switch in
// its states, carrying one object action. Every switch record has a common
// head, a part of its own subtype and, last, the description of its lamp.

#include "vistel/factory/SwitchRecords.h"

#include "kernit/storage/ProductInfo.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/BitActions.h"
#include "vistel/actions/MultiAction.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/actions/WordAction.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/HWSwitchManager.h"
#include "vistel/values/WordLampObject.h"

#include <cstring>

using platform::ByteReader;

namespace {

// The first group are bits of the switch's flags byte, most of which announce an optional field.
// Such a field is present in the record only when its bit is set, so skipping a test would
// misplace all later reads.
constexpr uint8_t kTargetOffset = 0x01;
// The lamp has a device code of its own after the lamp part. When the bit is clear, the bit and
// word switches let the lamp watch a copy of the target.
constexpr uint8_t kLampOwnDevice = 0x04;
// The meaning depends on the subtype: a screen switch has a device for the screen number, a multi
// switch has a start and an end script.
constexpr uint8_t kIndirectOrScripts = 0x08;
constexpr uint8_t kLampOffset = 0x10;
constexpr uint8_t kExtension = 0x20;
constexpr uint8_t kActionDevice = 0x40;
// Suppresses the lamp's own device, except for subtypes 1, 2 and 4, where ReadLampDevices ignores
// this bit.
constexpr uint8_t kLampReadsNothing = 0x80;
// The last two are values of the lamp source byte, not flag bits.
constexpr uint8_t kLampSourceDevice = 2;
constexpr uint8_t kLampSourceHardwareKey = 0;

// Returns false after logging, so that a builder can write it as its return value. RunsPast does
// the same, which lets a reader end with "in.Ok() || RunsPast(...)" and log only on failure.
bool Refuse(const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: switch record refused: %1").arg(why));
    return false;
}

bool RunsPast(const char* what)
{
    return Refuse(QStringLiteral("its %1 runs past the end of the record").arg(QLatin1String(what)));
}

// Gives the size in bytes for a data type, decided by the high nibble alone: 0x24 gives 4, while
// 0x11 and 0x31 give 2.
uint16_t WidthSize(uint8_t dataType)
{
    return (dataType & 0xF0) == 0x20 ? 4 : 2;
}

}  // namespace

// Nothing is read yet. The builders call ReadHead, ReadCommon, the readers for their own part and
// ReadActionTrigger, and end with Finish; all of them advance the same reader, so the order of
// calls is the layout of the record.
SwitchBuild::SwitchBuild(CGraphicFactory& f, CGraphic* s, std::span<const uint8_t> b, uint8_t sub,
                         platform::WindowId window, bool& r)
    : factory(f), screen(s), body(b), in(b), subtype(sub), hwnd(window), result(r)
{
}

SwitchBuild::~SwitchBuild() = default;

bool SwitchBuild::ReadHead()
{
    id = in.ReadU16();
    depth = in.ReadU16();
    flags = in.ReadU8();
    // The extension word is stored only with its flag; otherwise it counts as 0, which leaves
    // logging off in Finish.
    extension = (flags & kExtension) ? in.ReadU16() : 0;
    return in.Ok() || RunsPast("head");
}

// Kept apart from ReadHead because the bit and word switches have their operation byte between the
// two. The trigger kind is only remembered here; the trigger's data comes later, at a place that
// depends on the subtype.
bool SwitchBuild::ReadCommon()
{
    lampSource = in.ReadU8();
    activatorKind = in.ReadU8();
    activatorTime = in.ReadU16();
    triggerKind = in.ReadU8();
    security = in.ReadU8();
    return in.Ok() || RunsPast("head");
}

bool SwitchBuild::ReadTrigger(std::unique_ptr<CActionTrigger>& out, uint8_t kind)
{
    if (!in.Ok())
        return RunsPast("head");
    CActionTrigger* made = nullptr;
    // The factory builds the trigger from the unread rest and returns how many bytes it used. The
    // reader itself has not moved, so that length must be skipped afterwards.
    const int length = factory._MakeTrigger(&made, kind, Rest());
    // The trigger gets its owner before the length is tested, so it is freed with the build if the
    // length is negative. The test also keeps a negative length from becoming a huge size in the
    // cast below.
    out.reset(made);
    if (length < 0 || !out)
        return RunsPast("trigger");
    in.Skip(size_t(length));
    return true;
}

bool SwitchBuild::ReadActionTrigger()
{
    return ReadTrigger(trigger, triggerKind);
}

// Reads a device code and logs when there is none. Callers that learn the real size only later
// pass 8 or 255 and correct it with ResizeDevice.
std::unique_ptr<CDeviceInfo> SwitchBuild::Device(int size)
{
    std::unique_ptr<CDeviceInfo> device = ReadDeviceCode(in, size);
    if (!device)
        RunsPast("device");
    return device;
}

// Gives the lamp copies of the action's devices when it is to follow the target. It must run
// before the builder releases the target to the action, as a null target leaves the lamp without a
// device. Copies are needed because the lamp's device is resized to the lamp's own data type.
void SwitchBuild::CopyTargetsForLamp(const CDeviceInfo* target, const CDeviceInfo* offset)
{
    if (lampSource != kLampSourceDevice || (flags & kLampOwnDevice) || !target)
        return;
    lampDevice = std::make_unique<CDeviceInfo>(*target);
    if ((flags & kTargetOffset) && offset)
        lampOffset = std::make_unique<CDeviceInfo>(*offset);
}

bool SwitchBuild::ReadLampPart()
{
    in.Skip(1);
    lamp.type = in.ReadU8();
    lamp.flags = in.ReadU8();
    // The lamp has its own flags and extension, separate from those of the switch. Bit 0x20 adds
    // the extension word, whose bit 0 in turn adds a trigger kind further down.
    const uint16_t lampExtension = (lamp.flags & 0x20) ? in.ReadU16() : 0;
    lamp.dataType = in.ReadU8();
    // The alignment byte is present only with 0x04 set and 0x08 clear: flags 0x04 read a byte,
    // flags 0x0C read none and use alignment 0.
    lamp.alignment = ((lamp.flags & 0x04) && !(lamp.flags & 0x08)) ? in.ReadU8() : 0;
    lamp.x = in.ReadI16();
    lamp.y = in.ReadI16();
    lamp.width = in.ReadU16();
    lamp.height = in.ReadU16();
    const uint8_t kind = (lampExtension & 0x01) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok())
        return RunsPast("lamp");
    // This is the trigger of the lamp, which Finish gives to the graphic. The trigger of the
    // switch was read earlier and goes to the action.
    return ReadTrigger(lamp.trigger, kind);
}

bool SwitchBuild::ReadLampDevices()
{
    const bool everyLampSource = subtype == 1 || subtype == 2 || subtype == 4;
    const bool ownDevice = lampSource == kLampSourceDevice && (flags & kLampOwnDevice) &&
                           (everyLampSource || !(flags & kLampReadsNothing));
    if (ownDevice) {
        lampDevice = Device(1);
        if (!lampDevice)
            return false;
        // The offset needs both sides to agree: the switch flag 0x10 and bit 0 of the lamp flags.
        if ((flags & kLampOffset) && (lamp.flags & 0x01)) {
            lampOffset = Device(2);
            if (!lampOffset)
                return false;
        }
    }
    // A lamp without a device is valid; it just has nothing to resize. Its type is still checked
    // in _MakeSwitchLampObj.
    if (!lampDevice)
        return true;
    // Types 1 and 3 watch a single bit, types 2 and 4 a value whose size follows from the lamp's
    // data type, not from that of the action.
    if (lamp.type == 1 || lamp.type == 3)
        ResizeDevice(*lampDevice, 1);
    else if (lamp.type == 2 || lamp.type == 4)
        ResizeDevice(*lampDevice, WidthSize(lamp.dataType));
    else
        return Refuse(QStringLiteral("lamp type %1 is not known").arg(lamp.type));
    return true;
}

// The common end of the switch builders: reads the lamp, completes the action, builds the lamp
// graphic, joins the two and places the result. The action must be set before; what has not been
// handed over on a failure is freed with the build.
bool SwitchBuild::Finish()
{
    if (!action)
        return false;
    if (!ReadLampPart())
        return false;
    CActionActivator* activator = nullptr;
    // The activator needs the lamp's position, so the lamp part has to be read first.
    factory._MakeActivator(&activator, activatorKind, activatorTime, lamp.x, lamp.y);
    action->SetActivator(activator);
    if (!ReadLampDevices())
        return false;
    action->SetSecurityLevel(security);
    action->SetTrigger(trigger.release());
    action->SetUseLog((extension & 0x01) != 0);
    // Noted now because the call below releases lampDevice, after which it would be null in every
    // case.
    const bool readsDevice = lampDevice != nullptr;
    CGraphic* made = nullptr;
    // Rest() is what remains after the lamp's devices, the description of its states. The callee
    // owns both device pointers from here on, even when it fails.
    if (!factory._MakeSwitchLampObj(screen, &made, lamp.type, lamp.flags, lamp.dataType, id, depth, lamp.alignment,
                                    lampDevice.release(), lampOffset.release(), lamp.x, lamp.y, lamp.width,
                                    lamp.height, Rest(), result, hardwareKey))
        return false;
    // Wrapped at once, so the graphic is freed if it cannot be placed.
    std::unique_ptr<CGraphic> built(made);
    built->SetTrigger(lamp.trigger.release());
    // A lamp without a device cannot take its state from a value. It is told not to read one, and
    // the action's touch mode is switched on instead.
    action->SetTouchMode(!readsDevice);
    if (!readsDevice)
        built->SetReadValFromDevice(false);
    built->SetAction(action.release());
    if (actionDevice)
        built->SetActionDevice(actionDevice.release());
    return Place(std::move(built));
}

bool SwitchBuild::Place(std::unique_ptr<CGraphic> built)
{
    // A hardware key is registered under its key code and is not added to the screen.
    if (hardwareKey) {
        CHWSwitchManager* manager = CHWSwitchManager::GetInstance();
        if (!manager)
            return Refuse(QStringLiteral("a hardware key needs the hardware-switch manager"));
        manager->RegisterHWKey(keyCode, built.release());
        return true;
    }
    // Ownership passes to the screen only when Add succeeds; until then the pointer is merely
    // lent, and a refused graphic is deleted here.
    if (!screen || !screen->Add(built.get()))
        return Refuse(QStringLiteral("the screen does not take it"));
    built.release();
    return true;
}

bool CGraphicFactory::_MakeSwitchLampObj(CGraphic* screen, CGraphic** out, uint8_t lampType, uint8_t lampFlags,
                                         uint8_t dataType, uint16_t objectId, uint16_t depth, uint8_t alignment,
                                         CDeviceInfo* device, CDeviceInfo* offset, int16_t x, int16_t y,
                                         uint16_t width, uint16_t height, std::span<const uint8_t> body,
                                         bool& result, bool hardwareKey)
{
    // The raw pointers are taken over before anything can fail, so each refusal below frees them.
    std::unique_ptr<CDeviceInfo> ownedDevice(device);
    std::unique_ptr<CDeviceInfo> ownedOffset(offset);
    QPainter* dc = screen ? screen->GetDrawDC() : nullptr;
    const bool transparent = (lampFlags & 0x80) != 0;
    const bool invert = (lampFlags & 0x10) != 0;
    std::unique_ptr<CGraphic> lamp;
    // Types 1 and 3 share one class and differ only in the function that reads their states; types
    // 2 and 4 also pass different flags to MakeWordLamp.
    if (lampType == 1 || lampType == 3) {
        auto bitLamp = std::make_unique<CBitLampObject>(dc, depth);
        bitLamp->SetTextAlign(alignment);
        bitLamp->SetDevices(ownedDevice.release(), ownedOffset.release());
        bitLamp->SetPosition(x, y, width, height);
        bitLamp->SetTransparent(transparent, transparent ? kKeyColor : 0);
        bitLamp->SetInvertWhenOn(invert);
        lamp = std::move(bitLamp);
    } else if (lampType == 2 || lampType == 4) {
        std::unique_ptr<CWordLampAbstractObject> wordLamp(
            MakeWordLamp(dc, depth, dataType, false, 0, lampType == 2, lampType == 2));
        if (!wordLamp)
            return Refuse(QStringLiteral("lamp data type 0x%1 is not known").arg(dataType, 2, 16, QLatin1Char('0')));
        SetByteMask(*wordLamp, dataType);
        wordLamp->SetTextAlign(alignment);
        wordLamp->SetDevices(ownedDevice.release(), ownedOffset.release());
        wordLamp->SetPosition(x, y, width, height);
        wordLamp->SetTransparent(transparent, transparent ? kKeyColor : 0);
        wordLamp->SetInvertWhenOn(invert);
        lamp = std::move(wordLamp);
    } else {
        return Refuse(QStringLiteral("lamp type %1 is not known").arg(lampType));
    }
    lamp->SetObjectID(objectId);
    bool built = false;
    // The default case is type 4, since other types were refused above.
    switch (lampType) {
    case 1: built = _CreateBitLampObject(screen, lamp.get(), body, lampFlags, result, true); break;
    case 2: built = _CreateWordLampObject(screen, lamp.get(), body, lampFlags, result, true); break;
    case 3: built = _CreateBitWLampObject(screen, lamp.get(), body, lampFlags, result, true); break;
    default: built = _CreateWordWLampObject(screen, lamp.get(), body, lampFlags, result, true); break;
    }
    (void)hardwareKey;
    if (!built)
        return false;
    if (out)
        *out = lamp.release();
    return true;
}

// Returns null for an unknown operation and leaves the log line to the caller, as the bit switch
// and the bit member word it differently.
std::unique_ptr<CBitAction> MakeBitAction(uint8_t operation)
{
    switch (operation) {
    case 1: return std::make_unique<CBitSetAction>();
    case 2: return std::make_unique<CBitReSetAction>();
    case 3: return std::make_unique<CBitMomentaryAction>();
    case 4: return std::make_unique<CBitAlternateAction>();
    default: return nullptr;
    }
}

bool CGraphicFactory::_CreateBitSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result)
{
    SwitchBuild build(*this, screen, body, 1, 0, result);
    if (!build.ReadHead())
        return false;
    // The operation stands between the head and the common fields, so it must be read before
    // ReadCommon.
    const uint8_t operation = build.in.ReadU8();
    if (!build.ReadCommon() || !build.ReadActionTrigger())
        return false;
    std::unique_ptr<CDeviceInfo> target = build.Device(1);
    std::unique_ptr<CDeviceInfo> offset = (build.flags & kTargetOffset) ? build.Device(2) : nullptr;
    // A missing offset is an error only if its flag is set, hence the second test of the flag.
    if (!target || ((build.flags & kTargetOffset) && !offset))
        return false;
    std::unique_ptr<CBitAction> action = MakeBitAction(operation);
    if (!action)
        return Refuse(QStringLiteral("bit operation %1 is not known").arg(operation));
    // Kind 3 is an immediate press whose bit returns by itself after the time.
    if (build.activatorKind == 3) {
        // The cast leaves out actions that cannot return by themselves; for those kind 3 adds
        // nothing here.
        if (auto* returning = dynamic_cast<CAutoReturnBitAction*>(action.get()))
            returning->SetAutoReturn(1, build.activatorTime);
    }
    // Must come before the two releases below, which empty the pointers it copies from.
    build.CopyTargetsForLamp(target.get(), offset.get());
    action->SetTargetDevice(target.release());
    action->SetOffsetDevice(offset.release());
    build.action = std::move(action);
    return build.Finish();
}

namespace {

template <class T>
std::unique_ptr<CAbstractWordAction> NewWordAction(uint32_t constant, bool fromDevice, uint8_t operation,
                                                   uint16_t scriptId, uint8_t dataType)
{
    T value{};
    // For float the 32 bits are the number's own pattern and are copied unchanged: 0x3F800000
    // becomes 1.0, where a cast would give 1065353216. For 16-bit types the cast keeps the low
    // half, so 0x0000FFFE as int16_t is -2.
    if constexpr (std::is_same_v<T, float>)
        std::memcpy(&value, &constant, 4);
    else
        value = static_cast<T>(constant);
    auto action = std::make_unique<CWordAction<T>>(value, fromDevice, operation, scriptId);
    // Widths 0x30 and 0x40 address one byte of a 16-bit word: the high byte, which starts at bit
    // 8, or the low byte.
    if ((dataType & 0xF0) == 0x30)
        action->SetMask(0xFF00, 8);
    else if ((dataType & 0xF0) == 0x40)
        action->SetMask(0x00FF, 0);
    return action;
}

bool IsWordOperation(uint8_t operation)
{
    return operation == 17 || operation == 18 || operation == 19 || operation == 32 || operation == 48;
}

}  // namespace

// The high nibble of the data type is the width, the low nibble the number format: 1 signed, 2 and
// 3 unsigned, 4 float. Float exists only with the 32-bit width, so 0x24 makes a float action and
// 0x14 gives null. The operation is passed on unchecked; callers check it.
std::unique_ptr<CAbstractWordAction> MakeWordAction(uint8_t dataType, uint32_t constant, bool fromDevice,
                                                    uint8_t operation, uint16_t scriptId)
{
    const uint8_t width = dataType & 0xF0;
    const uint8_t kind = dataType & 0x0F;
    if (width == 0x10 || width == 0x30 || width == 0x40) {
        if (kind == 1)
            return NewWordAction<int16_t>(constant, fromDevice, operation, scriptId, dataType);
        if (kind == 2 || kind == 3)
            return NewWordAction<uint16_t>(constant, fromDevice, operation, scriptId, dataType);
    } else if (width == 0x20) {
        if (kind == 1)
            return NewWordAction<int32_t>(constant, fromDevice, operation, scriptId, dataType);
        if (kind == 2 || kind == 3)
            return NewWordAction<uint32_t>(constant, fromDevice, operation, scriptId, dataType);
        if (kind == 4)
            return NewWordAction<float>(constant, fromDevice, operation, scriptId, dataType);
    }
    return nullptr;
}

bool CGraphicFactory::_CreateWordSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result)
{
    SwitchBuild build(*this, screen, body, 2, 0, result);
    if (!build.ReadHead())
        return false;
    const uint8_t operation = build.in.ReadU8();
    if (!build.ReadCommon())
        return false;
    // The operand source and data type come before the trigger, but the operand itself comes after
    // the target and its offset.
    const uint8_t operandSource = build.in.ReadU8();
    const uint8_t dataType = build.in.ReadU8();
    if (!build.ReadActionTrigger())
        return false;
    std::unique_ptr<CDeviceInfo> target = build.Device(255);
    std::unique_ptr<CDeviceInfo> offset = (build.flags & kTargetOffset) ? build.Device(2) : nullptr;
    if (!target || ((build.flags & kTargetOffset) && !offset))
        return false;
    WordOperand operand;
    if (!ReadWordOperand(build, operation, operandSource, operand))
        return false;
    if (!IsWordOperation(operation))
        return Refuse(QStringLiteral("word operation %1 is not known").arg(operation));
    std::unique_ptr<CAbstractWordAction> action =
        MakeWordAction(dataType, operand.constant, operand.source != nullptr, operation, operand.scriptId);
    if (!action)
        return Refuse(QStringLiteral("word data type 0x%1 is not known").arg(dataType, 2, 16, QLatin1Char('0')));
    // Target and source get the same size, that of the data type, replacing the provisional 255.
    ResizeDevice(*target, WidthSize(dataType));
    if (operand.source)
        ResizeDevice(*operand.source, WidthSize(dataType));
    // Operation 48 also receives its constant as a parameter; the pointer refers to the local
    // operand.
    if (operation == 48)
        action->SetParameter(1, &operand.constant);
    build.CopyTargetsForLamp(target.get(), offset.get());
    action->SetTargetDevice(target.release());
    action->SetOffsetDevice(offset.release());
    action->SetSourceDevice(operand.source.release());
    build.action = std::move(action);
    return build.Finish();
}

// The operation decides the form of the operand: up to 31 a constant or a device, for 48 a
// constant whatever the source byte says, and for the rest a script number. Operation 17 with
// source 1 reads four bytes, operation 32 reads two.
bool ReadWordOperand(SwitchBuild& build, uint8_t operation, uint8_t operandSource, WordOperand& operand)
{
    if (operation <= 31) {
        if (operandSource == 1)
            operand.constant = build.in.ReadU32();
        else if (!(operand.source = build.Device(255)))
            return false;
    } else if (operation == 48) {
        operand.constant = build.in.ReadU32();
    } else {
        operand.scriptId = build.in.ReadU16();
    }
    return build.in.Ok() || RunsPast("operand");
}

bool CGraphicFactory::_CreateScreenSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result,
                                                platform::WindowId hwnd)
{
    SwitchBuild build(*this, screen, body, 3, hwnd, result);
    if (!build.ReadHead() || !build.ReadCommon())
        return false;
    const uint8_t kind = build.in.ReadU8();
    // Unsigned: 0xFFFF is the previous screen, not -1.
    const uint16_t number = build.in.ReadU16();
    if (!build.ReadActionTrigger())
        return false;
    std::unique_ptr<CDeviceInfo> device;
    // The device comes after the trigger and only with its flag. Without it a null device is
    // passed and the number from the record stands alone.
    if ((build.flags & kIndirectOrScripts) && !(device = build.Device(2)))
        return false;
    auto action = std::make_unique<CGotoScreenAction>(hwnd);
    action->SetTarget(kind, number, device.release());
    build.action = std::move(action);
    return build.Finish();
}

bool CGraphicFactory::_CreateMultiSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result,
                                               platform::WindowId hwnd)
{
    SwitchBuild build(*this, screen, body, 4, hwnd, result);
    if (!build.ReadHead() || !build.ReadCommon())
        return false;
    const uint8_t count = build.in.ReadU8();
    build.keyCode = build.in.ReadU16();
    if (!build.ReadActionTrigger())
        return false;
    // Both stay 0 when the record has no scripts.
    uint16_t startScript = 0;
    uint16_t endScript = 0;
    if (build.flags & kIndirectOrScripts) {
        startScript = build.in.ReadU16();
        endScript = build.in.ReadU16();
    }
    if (!build.in.Ok())
        return RunsPast("scripts");
    // Each member is read and placed in turn. The first failure ends the switch, and the members
    // placed so far are dropped together with the multi action.
    auto action = std::make_unique<CMultiAction>(count, startScript, endScript);
    for (uint8_t index = 0; index < count; ++index) {
        uint8_t kind = 0;
        std::unique_ptr<CObjectAction> member = ReadMember(build, kind);
        if (!member)
            return false;
        // A screen change is accepted only in last place: with four members it must have index 3.
        if (kind == 3 && index + 1 != count)
            return Refuse(QStringLiteral("its screen change is not its last member"));
        // Members have no trigger or activator in the record and get default ones. Those from the
        // record belong to the multi action as a whole and are set in Finish.
        member->SetTrigger(new CDefaultTrigger);
        member->SetActivator(new CDefaultActivator);
        member->SetIsInMultiAction(true);
        action->SetSubAction(index, member.release(), kind != 3);
    }
    // Must be set before Finish, since Place uses it to choose between the key manager and the
    // screen.
    build.hardwareKey = build.lampSource == kLampSourceHardwareKey;
    build.action = std::move(action);
    return build.Finish();
}

namespace {

// The subtypes 5 to 9 and 16: the common fields, then the action's own.
template <class Make>
bool SimpleSwitch(CGraphicFactory& factory, CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype,
                  bool& result, Make make)
{
    // These subtypes have the action's own fields before the trigger, unlike the bit and word
    // switches, whose devices follow it. The make function therefore has to consume exactly its
    // fields, or the trigger is read from the wrong place.
    SwitchBuild build(factory, screen, body, subtype, 0, result);
    if (!build.ReadHead() || !build.ReadCommon())
        return false;
    build.action = make(build.in);
    // Checked after the action is made, since the make functions read without checking; an action
    // from a cut-off record is freed with the build.
    if (!build.in.Ok())
        return RunsPast("parameters");
    if (!build.action || !build.ReadActionTrigger())
        return false;
    return build.Finish();
}

}  // namespace

bool CGraphicFactory::_CreatePrintScreenSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result)
{
    return SimpleSwitch(*this, screen, body, 5, result, [](ByteReader& in) {
        auto action = std::make_unique<CPrintScreenAction>();
        action->SetPrintChoice(in.ReadU8(), 0xFFFF);
        in.Skip(2);
        return action;
    });
}

bool CGraphicFactory::_CreateChangeLangSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result)
{
    return SimpleSwitch(*this, screen, body, 6, result, [](ByteReader& in) {
        auto action = std::make_unique<CChangeLangAction>();
        action->SetLanguage(in.ReadU8());
        return action;
    });
}

bool CGraphicFactory::_CreateChangeStationSwitchObject(CGraphic* screen, std::span<const uint8_t> body,
                                                       bool& result)
{
    return SimpleSwitch(*this, screen, body, 7, result, [](ByteReader& in) {
        auto action = std::make_unique<CChangeStationAction>();
        // The first byte is read in its own statement because the two arguments of one call could
        // otherwise be read in either order.
        const uint8_t first = in.ReadU8();
        action->SetStation(first, in.ReadU8());
        return action;
    });
}

bool CGraphicFactory::_CreateKeySwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result)
{
    return SimpleSwitch(*this, screen, body, 8, result, [](ByteReader& in) {
        auto action = std::make_unique<CKeyAction>();
        ReadKey(in, *action);
        return action;
    });
}

// Shared by the key switch and the key member of a multi switch. A normal key takes two bytes, a
// character six, so both callers rely on it to leave the reader just after the key.
void ReadKey(ByteReader& in, CKeyAction& action)
{
    const uint16_t code = in.ReadU16();
    if (code != 0) {
        action.SetKey(code, 0);
        return;
    }
    // Code 0: a character to insert as it is, then two spare bytes.
    action.SetKey(in.ReadU16(), 1);
    in.Skip(2);
}

bool CGraphicFactory::_CreatePrintLogSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result)
{
    return SimpleSwitch(*this, screen, body, 9, result, [](ByteReader& in) {
        auto action = std::make_unique<CPrintLogAction>();
        action->SetPrintParam(in.ReadU16());
        return action;
    });
}

bool CGraphicFactory::_CreatePrintAlarmSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result)
{
    // The screen is captured because the action is constructed with it.
    return SimpleSwitch(*this, screen, body, 16, result, [screen](ByteReader& in) {
        auto action = std::make_unique<CPrintAlarmAction>(screen);
        action->SetInputAdapter(in.ReadU32());
        return action;
    });
}

bool CGraphicFactory::_CreateTaskWindowSwitchObject(CGraphic* screen, std::span<const uint8_t> body, bool& result)
{
    return SimpleSwitch(*this, screen, body, 16, result, [](ByteReader& in) {
        auto action = std::make_unique<CTaskWindowAction>();
        action->SetInputAdapter(in.ReadU32());
        return action;
    });
}

bool CGraphicFactory::_CreateEtcSpecialSwitchObject(CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype,
                                                    bool& result, platform::WindowId hwnd)
{
    SwitchBuild build(*this, screen, body, subtype, hwnd, result);
    if (!build.ReadHead() || !build.ReadCommon())
        return false;
    // The parameters come first, as their length depends on the subtype, then the trigger, then
    // the optional action device, which Finish gives to the graphic.
    build.action = ReadSpecialAction(build);
    if (!build.action || !build.ReadActionTrigger())
        return false;
    if ((build.flags & kActionDevice) && !(build.actionDevice = build.Device(1)))
        return false;
    return build.Finish();
}

bool CGraphicFactory::_CreateIndirectSwitchObject(CGraphic* screen, std::span<const uint8_t> body, uint8_t subtype,
                                                  bool& result, platform::WindowId hwnd)
{
    switch (subtype) {
    case 1: return _CreateBitSwitchObject(screen, body, result);
    case 2: return _CreateWordSwitchObject(screen, body, result);
    case 3: return _CreateScreenSwitchObject(screen, body, result, hwnd);
    case 4: return _CreateMultiSwitchObject(screen, body, result, hwnd);
    case 5: return _CreatePrintScreenSwitchObject(screen, body, result);
    case 6: return _CreateChangeLangSwitchObject(screen, body, result);
    case 7: return _CreateChangeStationSwitchObject(screen, body, result);
    case 8: return _CreateKeySwitchObject(screen, body, result);
    case 9: return _CreatePrintLogSwitchObject(screen, body, result);
    case 16: return _CreatePrintAlarmSwitchObject(screen, body, result);
    default: break;
    }
    // The range is wider than the set of known subtypes; those in it without an action, such as
    // 77, are refused when their parameters are read. Subtypes 10 to 15 fall through to the
    // refusal below.
    if (subtype >= 17 && subtype <= 92)
        return _CreateEtcSpecialSwitchObject(screen, body, subtype, result, hwnd);
    return Refuse(QStringLiteral("switch subtype %1 is not known").arg(subtype));
}

void CGraphicFactory::AddSwitchRows(BuilderTable& table)
{
    table[OBJCAT_SWITCH] = [](CGraphicFactory& factory, const RecordArgs& args) {
        // The builders need a bool to refer to, so a local one stands in when the caller passes no
        // flag.
        bool ignored = false;
        return factory._CreateIndirectSwitchObject(args.screen, args.body, args.subtype,
                                                   args.walkFlag ? *args.walkFlag : ignored, args.hwnd);
    };
}
