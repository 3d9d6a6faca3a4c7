// The actions of special switches and of multi-switch members, read from
// their parameters. Each reader stays inside the record; a short record or a
// kind that makes no action fails the whole switch with a log line.

#include "vistel/factory/SwitchRecords.h"

#include "platform/DebugLog.h"
#include "vistel/actions/BitActions.h"
#include "vistel/actions/MultiAction.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/actions/WordAction.h"
#include "vistel/objects/Graphic.h"
#include "vistel/screens/Screen.h"

using platform::ByteReader;

namespace {

// Logs the reason and returns null, so a reader can log and give up in a single return statement.
// Null is how failure travels up through ReadMember and ReadSpecialAction to the switch builders.
std::unique_ptr<CObjectAction> Refused(const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: switch record refused: %1").arg(why));
    return nullptr;
}

std::unique_ptr<CObjectAction> Short(const char* what)
{
    return Refused(QStringLiteral("its %1 runs past the end of the record").arg(QLatin1String(what)));
}

// Packs the parameter low byte first into bytes 0 to 3 and the amount into bytes 4 and 5. For
// example 0x11223344 with amount -2 gives 44 33 22 11 FE FF, because -2 is 0xFFFE as an unsigned
// word.
ViewerParams Params(uint32_t parameter, int16_t amount = 0)
{
    ViewerParams params{};
    for (int i = 0; i < 4; ++i)
        params[size_t(i)] = uint8_t(parameter >> (8 * i));
    params[4] = uint8_t(uint16_t(amount));
    params[5] = uint8_t(uint16_t(amount) >> 8);
    return params;
}

// Kind 68 is left out of its range because it leads to different actions: a data viewer action as
// a multi-switch member, a farview action as a special switch. Kind 48 is outside too, since its
// parameter is a filter of varying length.
bool IsViewerCommand(uint8_t kind)
{
    return (kind >= 19 && kind <= 47) || (kind >= 61 && kind <= 75 && kind != 68);
}

bool IsMemo(uint8_t kind)
{
    return kind >= 80 && kind <= 89;
}

// Kinds 54 and 55 fall into the gap between the ranges; they make cursor actions instead.
bool IsLogTrendCommand(uint8_t kind)
{
    return (kind >= 50 && kind <= 53) || kind == 56 || kind == 57;
}

// The grid, viewer, log-trend and memo commands, which find their targets on
// the screen when pressed.
std::unique_ptr<CObjectAction> ViewerAction(CGraphic* screen, uint8_t kind, const ViewerParams& params)
{
    // The cast gives null when there is no screen or the graphic is not a CScreen; the actions are
    // then built with a null owner.
    auto* owner = dynamic_cast<CScreen*>(screen);
    if (kind == 49) {
        auto action = std::make_unique<CSwitchAlarmGroupAction>(owner);
        // The group is the low 16 bits of the parameter: 0x00010203 arrives as bytes 03 02 01 00
        // and gives group 0x0203.
        action->SetFixedGroup(uint16_t(params[0] | (params[1] << 8)));
        return action;
    }
    if (IsLogTrendCommand(kind))
        return std::make_unique<CLogTrendAction>(owner, kind, &params);
    if (IsMemo(kind))
        return std::make_unique<CMemoAction>(owner, kind, &params);
    if (IsViewerCommand(kind) || kind == 48 || kind == 68)
        return std::make_unique<CDataViewerAction>(owner, kind, params);
    return Refused(QStringLiteral("the viewer command %1 has no action here").arg(kind));
}

// The filter byte of command 48; with all, bit 7 of the first byte goes.
uint8_t ReadFilter(ByteReader& in, bool clearBit7)
{
    uint8_t filter = in.ReadU8();
    // With an empty high nibble the filter is one byte long. The test has to come before bit 7 is
    // cleared: 0x83 would otherwise become 0x03, and the bytes after it would stay unread and
    // shift the rest of the record.
    if (!(filter & 0xF0))
        return filter;
    if (clearBit7)
        filter &= 0x7F;
    // The third byte exists only when the second is 1; its low nibble then goes into the high
    // nibble of the filter. Bytes 83 01 02 give 0x23 with bit 7 cleared and 0xA3 without.
    if (in.ReadU8() == 1)
        filter = uint8_t(filter | (in.ReadU8() << 4));
    return filter;
}

// The exit of mode 2 or 3: flags, value, a further byte and, for mode 3, the
// program and its argument. Starting programs is not offered here; the
// record is kept as it was read.
std::unique_ptr<CObjectAction> ReadExit(SwitchBuild& build, uint32_t mode)
{
    ByteReader& in = build.in;
    const uint8_t flags = in.ReadU8();
    const uint8_t value = in.ReadU8();
    // Mode 2 has a fixed length of five bytes: flags, value and three that are skipped.
    if (mode == 2) {
        in.Skip(3);
        return std::make_unique<CExitAction>(mode, value);
    }
    if (flags & 0x08)
        in.Skip(1);
    const QString program = in.ReadUtf16(in.ReadU16());
    if (!in.Ok())
        return Short("program");
    auto exit = std::make_unique<CExitAction>(mode, value, program);
    // Flag 0x02 says that an argument follows, and only then does 0x04 choose its form: 0x06 means
    // a device, 0x02 text, and 0x04 alone no argument.
    if (!(flags & 0x02))
        return exit;
    if (flags & 0x04) {
        std::unique_ptr<CDeviceInfo> device = build.Device(8);
        const uint16_t size = in.ReadU16();
        if (!device || !in.Ok())
            return Short("argument");
        // The size stands after the device code, so the device is read with a provisional 8 and
        // resized once the size is known.
        ResizeDevice(*device, size);
        exit->SetArgumentDevice(device.release());
    } else {
        const std::span<const uint8_t> text = in.Take(in.ReadU16());
        if (!in.Ok())
            return Short("argument");
        // fromLatin1 copies the characters, so the argument does not point into the record.
        exit->SetArgumentText(QString::fromLatin1(reinterpret_cast<const char*>(text.data()), qsizetype(text.size())));
    }
    return exit;
}

// The data of the null action 91, skipped: a selector, three spare bytes
// and, with selector 0, bytes or a device with a value.
void SkipNullData(SwitchBuild& build)
{
    ByteReader& in = build.in;
    const uint8_t selector = in.ReadU8();
    in.Skip(3);
    if (selector != 0)
        return;
    const uint8_t flags = in.ReadU8();
    if (flags & 0x01) {
        in.Skip(in.ReadU16());
        return;
    }
    // The device is read only to move the reader past its code; the result is dropped.
    build.Device(8);
    in.Skip(2);
}

std::unique_ptr<CObjectAction> ExitOfScreen(CGraphic* screen, uint32_t mode)
{
    auto exit = std::make_unique<CExitAction>(mode, 0);
    // Only closing a popup depends on where the switch sits. Without a screen it counts as not
    // being in a popup.
    if (mode == CExitAction::kClosePopup)
        exit->SetInPopup(screen && screen->GetScreenType() == CGraphic::kScreenTypePopup);
    return exit;
}

// Reads operation and target only. Unlike the bit switch, a member has no offset device, trigger
// or activator of its own in the record; the multi switch gives it default ones.
std::unique_ptr<CObjectAction> ReadBitMember(SwitchBuild& build)
{
    const uint8_t operation = build.in.ReadU8();
    std::unique_ptr<CDeviceInfo> target = build.Device(8);
    if (!target)
        return nullptr;
    std::unique_ptr<CBitAction> action = MakeBitAction(operation);
    if (!action)
        return Refused(QStringLiteral("bit member operation %1 is not known").arg(operation));
    ResizeDevice(*target, 1);
    action->SetTargetDevice(target.release());
    return action;
}

std::unique_ptr<CObjectAction> ReadWordMember(SwitchBuild& build)
{
    ByteReader& in = build.in;
    const uint8_t operation = in.ReadU8();
    const uint8_t operandSource = in.ReadU8();
    const uint8_t dataType = in.ReadU8();
    std::unique_ptr<CDeviceInfo> target = build.Device(255);
    if (!target)
        return nullptr;
    // One operand form is read: operation 32 takes a script number whatever the source byte says,
    // otherwise source 1 is a constant and any other source a device.
    WordOperand operand;
    if (operation == 32)
        operand.scriptId = in.ReadU16();
    else if (operandSource == 1)
        operand.constant = in.ReadU32();
    else if (!(operand.source = build.Device(255)))
        return nullptr;
    if (!in.Ok())
        return Short("word member");
    // The operation is checked here because MakeWordAction judges only the data type and would
    // accept an unknown operation.
    const bool known = operation == 17 || operation == 18 || operation == 19 || operation == 32 || operation == 48;
    std::unique_ptr<CAbstractWordAction> action =
        known ? MakeWordAction(dataType, operand.constant, operand.source != nullptr, operation, operand.scriptId)
              : nullptr;
    if (!action)
        return Refused(QStringLiteral("word member operation %1 with data type 0x%2 is not known")
                           .arg(operation)
                           .arg(dataType, 2, 16, QLatin1Char('0')));
    const uint16_t size = (dataType & 0xF0) == 0x20 ? 4 : 2;
    ResizeDevice(*target, size);
    if (operand.source)
        ResizeDevice(*operand.source, size);
    // The devices are released only after the last failure exit, so the earlier returns still free
    // them.
    action->SetTargetDevice(target.release());
    action->SetSourceDevice(operand.source.release());
    return action;
}

std::unique_ptr<CObjectAction> ReadScreenMember(SwitchBuild& build)
{
    ByteReader& in = build.in;
    const uint8_t kind = in.ReadU8();
    // Unsigned: 0xFFFF is the previous screen, not -1.
    const uint16_t number = in.ReadU16();
    std::unique_ptr<CDeviceInfo> device;
    // Bit 7 of the kind says that a device follows, and the low seven bits are the kind itself:
    // 0x81 is kind 1 with a device.
    if ((kind & 0x80) && !(device = build.Device(2)))
        return nullptr;
    auto action = std::make_unique<CGotoScreenAction>(build.hwnd);
    action->SetTarget(uint8_t(kind & 0x7F), number, device.release());
    return action;
}

// The members that only the multi switch has in this form.
std::unique_ptr<CObjectAction> ReadPlainMember(SwitchBuild& build, uint8_t kind)
{
    // The cases do not check for the end of the record themselves; ReadMember does that after the
    // call. Kinds 0, 4, 7 and 9 to 15 are refused.
    ByteReader& in = build.in;
    switch (kind) {
    case 1: return ReadBitMember(build);
    case 2: return ReadWordMember(build);
    case 3: return ReadScreenMember(build);
    case 5: {
        auto action = std::make_unique<CPrintScreenAction>();
        action->SetPrintChoice(in.ReadU8(), 0xFFFF);
        in.Skip(2);
        return action;
    }
    case 6: {
        auto action = std::make_unique<CChangeLangAction>();
        action->SetLanguage(in.ReadU8());
        return action;
    }
    case 8: {
        auto action = std::make_unique<CKeyAction>();
        ReadKey(in, *action);
        return action;
    }
    case 16: {
        auto action = std::make_unique<CPrintAlarmAction>(build.screen);
        action->SetInputAdapter(in.ReadU32());
        return action;
    }
    default: return Refused(QStringLiteral("multi-switch member kind %1 is not known").arg(kind));
    }
}

}  // namespace

// Reads one member and hands its kind back, which the multi switch needs to recognise a screen
// change. Members follow each other without a length field, so each branch must consume exactly
// the bytes of its kind or the next member is read from the wrong place.
std::unique_ptr<CObjectAction> ReadMember(SwitchBuild& build, uint8_t& kind)
{
    ByteReader& in = build.in;
    kind = in.ReadU8();
    if (!in.Ok())
        return Short("member");
    std::unique_ptr<CObjectAction> member;
    if (kind <= 16) {
        member = ReadPlainMember(build, kind);
    } else if (kind == 17 || kind == 18) {
        // The parameter is not used, but its four bytes must be passed to reach the next member.
        in.Skip(4);
        member = ExitOfScreen(build.screen, kind == 17 ? CExitAction::kClosePopup : 0);
    } else if (IsViewerCommand(kind) || kind == 68) {
        member = ViewerAction(build.screen, kind, Params(in.ReadU32()));
    } else if (kind == 48) {
        member = ViewerAction(build.screen, kind, Params(ReadFilter(in, false)));
    } else if (kind == 49 || IsLogTrendCommand(kind)) {
        const uint32_t parameter = in.ReadU32();
        // Only these four kinds carry a 16-bit amount after the parameter; 49, 52 and 53 end after
        // four bytes.
        const int16_t amount = (kind == 50 || kind == 51 || kind == 56 || kind == 57) ? in.ReadI16() : 0;
        member = ViewerAction(build.screen, kind, Params(parameter, amount));
    } else if (kind == 54 || kind == 55) {
        in.Skip(4);
        member = std::make_unique<CCursorAction>(kind);
    } else if (kind == 58 || kind == 76 || kind == 92) {
        in.Skip(4);
        member = std::make_unique<CNullAction>();
    } else if (kind == 59 || kind == 60) {
        member = ReadExit(build, kind == 59 ? 2 : 3);
    } else if (IsMemo(kind)) {
        // The parameter is one byte for 85 and 86 and four for the other memo kinds. Kind 80 adds
        // a width byte: a width of 200 ends up as byte 4 of the parameters.
        const uint32_t parameter = kind == 85 || kind == 86 ? in.ReadU8() : in.ReadU32();
        const int16_t width = kind == 80 ? in.ReadU8() : 0;
        member = ViewerAction(build.screen, kind, Params(parameter, width));
    } else if (kind == 91) {
        SkipNullData(build);
        member = std::make_unique<CNullAction>();
    } else {
        return Refused(QStringLiteral("multi-switch member kind %1 is not known").arg(kind));
    }
    // One check covers all reads of the branch, and an action built from a cut-off record is
    // dropped. A null member has already been reported, so it is not logged again.
    if (member && !in.Ok())
        return Short("member");
    return member;
}

namespace {

// The parameters of special switch `subtype` up to its trigger record.
std::unique_ptr<CObjectAction> ReadSpecialParameters(SwitchBuild& build, uint8_t subtype)
{
    ByteReader& in = build.in;
    if (subtype == 48)
        return ViewerAction(build.screen, subtype, Params(ReadFilter(in, true)));
    if (IsLogTrendCommand(subtype)) {
        // The layout differs from that of a member: all six log-trend kinds have the amount here,
        // and the four bytes before it are skipped, not passed on.
        in.Skip(4);
        return ViewerAction(build.screen, subtype, Params(0, in.ReadI16()));
    }
    if (subtype == 58) {
        // The kind decides how many bytes follow the fixed five: two more for 4 and 5, one for 8
        // and 11, three for 9. A wrong count would move the start of the trigger record.
        const uint8_t kind = in.ReadU8();
        in.Skip(4);
        if (kind == 4 || kind == 5)
            in.Skip(2);
        else if (kind == 8 || kind == 11)
            in.Skip(1);
        else if (kind == 9)
            in.Skip(3);
        return std::make_unique<CNullAction>();
    }
    if (subtype == 59 || subtype == 60)
        return ReadExit(build, subtype == 59 ? 2 : 3);
    if (subtype == 80) {
        // The colour is read in its own statement because the order in which function arguments
        // are evaluated is not fixed.
        const uint32_t color = in.ReadU32();
        return ViewerAction(build.screen, subtype, Params(color, in.ReadU8()));
    }
    if (subtype == 85 || subtype == 86) {
        in.Skip(1);
        return ViewerAction(build.screen, subtype, Params(0));
    }
    if (subtype == 91) {
        SkipNullData(build);
        return std::make_unique<CNullAction>();
    }
    return nullptr;
}

// The special switches whose parameter is one 32-bit word.
std::unique_ptr<CObjectAction> SpecialOfParameter(SwitchBuild& build, uint8_t subtype, uint32_t parameter)
{
    if (subtype == 17 || subtype == 18)
        return ExitOfScreen(build.screen, subtype == 17 ? CExitAction::kClosePopup : 0);
    if (subtype == 54 || subtype == 55)
        return std::make_unique<CCursorAction>(subtype);
    if (subtype == 76 || subtype == 92)
        return std::make_unique<CNullAction>();
    if (subtype == 68) {
        // Only the low byte of the parameter is used: 0x00000105 gives 5.
        auto action = std::make_unique<CFarviewAction>(uint8_t(parameter));
        action->SetNotifyHwnd(build.hwnd);
        return action;
    }
    if (subtype == 49 || IsViewerCommand(subtype) || IsMemo(subtype))
        return ViewerAction(build.screen, subtype, Params(parameter));
    return Refused(QStringLiteral("special switch %1 has no action").arg(subtype));
}

}  // namespace

std::unique_ptr<CObjectAction> ReadSpecialAction(SwitchBuild& build)
{
    const uint8_t subtype = build.subtype;
    std::unique_ptr<CObjectAction> action;
    // This list must match the subtypes handled in ReadSpecialParameters. One listed here but not
    // handled there would return null and fail the switch without a log line; one missing here
    // would be read as a single 32-bit word.
    const bool ownLayout = subtype == 48 || (subtype >= 50 && subtype <= 53) || subtype == 56 || subtype == 57 ||
                           subtype == 58 || subtype == 59 || subtype == 60 || subtype == 80 || subtype == 85 ||
                           subtype == 86 || subtype == 91;
    if (ownLayout)
        action = ReadSpecialParameters(build, subtype);
    else
        action = SpecialOfParameter(build, subtype, build.in.ReadU32());
    if (action && !build.in.Ok())
        return Short("parameters");
    return action;
}
