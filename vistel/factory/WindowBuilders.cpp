// The window objects of the screen object data (category 14): bit popups and
// bit-embedded screens, screens chosen by a word value (the value itself or a
// list of cases), and fixed embedded screens.

#include "platform/DebugLog.h"
#include "vistel/conditions/Range.h"
#include "vistel/factory/LampRecords.h"
#include "vistel/screens/Screen.h"
#include "vistel/windows/BEmbeddedWndObj.h"
#include "vistel/windows/BPopupWndObj.h"
#include "vistel/windows/FixedEmbeddedWndObj.h"
#include "vistel/windows/ValueWndObj.h"

#include <memory>

using platform::ByteReader;

namespace {

// The first two bits announce optional fields in the record, so testing them wrongly shifts every
// later read; the third takes no bytes and is only passed on. The bit window builder tests the
// offset bit alone.
constexpr uint8_t kFlagOffsetDevice = 0x01;
constexpr uint8_t kFlagScript = 0x02;
constexpr uint8_t kFlagIndirect = 0x04;

// The result is always false, so a builder can log the reason and give up in a single return.
bool Refuse(const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: window object record refused: %1").arg(why));
    return false;
}

// The view window of the host screen, which embedded screens draw for.
QWidget* ViewOf(CGraphic* host)
{
    // A host that is not a screen gives null here, and its windows are then built with a null
    // view.
    auto* screen = dynamic_cast<CScreen*>(host);
    return screen ? screen->GetWnd() : nullptr;
}

// The host keeps the object; one it refuses (a depth already taken) is freed.
bool AddToHost(CGraphic* host, std::unique_ptr<CBaseWndObj> object)
{
    if (!host->Add(object.get()))
        return false;
    // Ownership is given up only after Add has succeeded. Releasing earlier would leak a refused
    // object, and not releasing at all would delete one the host still holds.
    object.release();
    return true;
}

// The anchor, the point and what follows them in every record kind.
struct Placement {
    uint8_t anchor = 0;
    int16_t x = 0;
    int16_t y = 0;
};

// The reads are separate statements because their order is the byte order of the record: anchor,
// x, then y. Whether they succeeded is left to the caller's check of the reader.
Placement ReadPlacement(ByteReader& in)
{
    Placement placement;
    placement.anchor = in.ReadU8();
    placement.x = in.ReadI16();
    placement.y = in.ReadI16();
    return placement;
}

// The cases of a word record: one byte not read, a condition record and the
// screen number behind it. A condition the parser refuses, or a case that
// runs past the body, ends the list.
void ReadCases(CGraphicFactory& factory, ByteReader& in, uint8_t count, std::span<const uint8_t> body,
               CGraphic* host, CBaseWndObj& object)
{
    for (uint8_t i = 0; i < count && in.Ok(); ++i) {
        in.Skip(1);
        if (!in.Ok())
            break;
        CRange* raw = nullptr;
        // The parser works on a subspan starting at the reader's position and does not move the
        // reader, so the length it returns has to be skipped afterwards. The raw result goes into
        // a unique_ptr before any test, which frees it on every early exit.
        const int length = factory._MakeRange(&raw, body.subspan(in.Pos()), host);
        std::unique_ptr<CRange> condition(raw);
        // A negative length must be caught before the cast to size_t below, which would turn it
        // into a huge skip.
        if (length < 0 || !condition)
            break;
        in.Skip(size_t(length));
        const uint16_t number = in.ReadU16();
        // A screen number cut off by the end of the body is dropped together with its condition.
        if (!in.Ok())
            break;
        object.InsertCase(std::move(condition), number);
    }
    if (!in.Ok())
        platform::DebugLog(QStringLiteral("Screen data: the case list of a window object runs past its record; "
                                          "the cases read so far are kept"));
}

}  // namespace

// Chooses the builder by subtype: 1 and 2 go by a bit, 3 and 4 by a word, 5 is fixed. True means
// the record was read and its object offered to the host, even if the host then refused it; false
// means a null host, an unreadable record or an unknown subtype.
bool CGraphicFactory::_CreateIndirectWindowObject(CGraphic* host, std::span<const uint8_t> body, uint8_t subtype,
                                                  platform::WindowId window)
{
    switch (subtype) {
    case 1:
    case 2: return _CreateBitWindowObject(host, body, subtype, window);
    case 3:
    case 4: return _CreateWordWindowObject(host, body, subtype, window);
    case 5: return _CreateFixedWindowObject(host, body, subtype, window);
    default: return false;
    }
}

bool CGraphicFactory::_CreateBitWindowObject(CGraphic* host, std::span<const uint8_t> body, uint8_t subtype,
                                             platform::WindowId window)
{
    if (!host)
        return false;
    ByteReader in(body);
    const uint16_t id = in.ReadU16();
    const uint16_t depth = in.ReadU16();
    const uint8_t flags = in.ReadU8();
    const uint8_t kind = in.ReadU8();
    std::unique_ptr<CDeviceInfo> bit = ReadDeviceCode(in, 1);
    std::unique_ptr<CDeviceInfo> offset = (flags & kFlagOffsetDevice) ? ReadDeviceCode(in, 2) : nullptr;
    const Placement at = ReadPlacement(in);
    // Any nonzero byte counts as 1, so a stored 0x80 also gives 1.
    const uint8_t onState = in.ReadU8() != 0 ? 1 : 0;
    const uint16_t number = in.ReadU16();
    // One check after all the reads is enough, because nothing read above is used before it.
    if (!in.Ok() || !bit)
        return Refuse(QStringLiteral("the bit window record runs past its end"));
    // The kind sits above the 16-bit number, so equal numbers of different kinds stay distinct:
    // kind 1 with number 5 gives 0x10005.
    const uint32_t screenId = uint32_t(kind) << 16 | number;
    std::unique_ptr<CBaseWndObj> object;
    if (subtype == 2) {
        object = std::make_unique<CBEmbeddedWndObj>(host->GetDrawDC(), depth, kind, screenId, onState, at.x, at.y,
                                                    at.anchor, ViewOf(host), host);
        // The popup takes its id and window handle through its constructor, while the embedded
        // object needs them set here.
        object->SetObjectID(id);
        object->SetWindowHandle(window);
    } else {
        object = std::make_unique<CBPopupWndObj>(host->GetDrawDC(), depth, id, window, kind, screenId, at.x, at.y,
                                                 at.anchor, onState, ViewOf(host));
    }
    // The window object takes over both devices; the offset is null when its flag is clear.
    object->SetBaseDevice(bit.release());
    object->SetOffsetDevice(offset.release());
    AddToHost(host, std::move(object));
    return true;
}

bool CGraphicFactory::_CreateFixedWindowObject(CGraphic* host, std::span<const uint8_t> body, uint8_t subtype,
                                               platform::WindowId window)
{
    if (subtype != 5)
        return true;
    if (!host)
        return false;
    ByteReader in(body);
    const uint16_t id = in.ReadU16();
    const uint16_t depth = in.ReadU16();
    in.Skip(1);
    const uint8_t kind = in.ReadU8();
    const uint16_t number = in.ReadU16();
    const Placement at = ReadPlacement(in);
    if (!in.Ok())
        return Refuse(QStringLiteral("the fixed window record runs past its end"));
    auto object = std::make_unique<CFixedEmbeddedWndObj>(host->GetDrawDC(), depth, kind, uint32_t(kind) << 16 | number,
                                                         at.x, at.y, at.anchor, ViewOf(host), host);
    object->SetObjectID(id);
    object->SetWindowHandle(window);
    AddToHost(host, std::move(object));
    return true;
}

bool CGraphicFactory::_CreateWordWindowObject(CGraphic* host, std::span<const uint8_t> body, uint8_t subtype,
                                              platform::WindowId window)
{
    if (!host)
        return false;
    ByteReader in(body);
    const uint16_t id = in.ReadU16();
    ValueWndForm form;
    form.depth = in.ReadU16();
    const uint8_t flags = in.ReadU8();
    form.valueType = in.ReadU8();
    form.screenKind = in.ReadU8();
    std::unique_ptr<CDeviceInfo> value = ReadDeviceCode(in, 2);
    // Only the high four bits of the type decide: 0x21 masks to 0x20 and widens the device to 4,
    // while 0x12 masks to 0x10 and leaves it as read.
    if (value && (form.valueType & 0xF0) == 0x20)
        ResizeDevice(*value, 4);
    std::unique_ptr<CDeviceInfo> offset = (flags & kFlagOffsetDevice) ? ReadDeviceCode(in, 2) : nullptr;
    const Placement at = ReadPlacement(in);
    const uint16_t scriptId = (flags & kFlagScript) ? in.ReadU16() : 0;
    const uint8_t caseCount = in.ReadU8();
    // A failure up to the case count rejects the whole record, whereas one inside the case list
    // further down still leaves a usable object.
    if (!in.Ok() || !value)
        return Refuse(QStringLiteral("the word window record runs past its end"));
    form.popup = subtype == 4;
    form.indirect = (flags & kFlagIndirect) != 0;
    form.drawDC = host->GetDrawDC();
    form.window = window;
    form.x = at.x;
    form.y = at.y;
    form.anchor = at.anchor;
    form.view = ViewOf(host);
    form.host = host;
    std::unique_ptr<CBaseWndObj> object = (subtype == 3 || subtype == 4) ? NewValueWndObj(form) : nullptr;
    if (!object)
        return Refuse(QStringLiteral("value type 0x%1 of subtype %2 names no window object")
                          .arg(form.valueType, 2, 16, QLatin1Char('0'))
                          .arg(subtype));
    object->SetObjectID(id);
    object->SetWindowHandle(window);
    object->SetBaseDevice(value.release());
    object->SetOffsetDevice(offset.release());
    if (flags & kFlagScript)
        object->SetScriptID(true, scriptId);
    // The cases go in before the host gets the object, since the move below empties this pointer.
    // The whole body is passed because the reader's position counts from its start.
    ReadCases(*this, in, caseCount, body, host, *object);
    AddToHost(host, std::move(object));
    return true;
}

void CGraphicFactory::AddWindowRows(BuilderTable& table)
{
    // The lambda captures nothing and uses the factory handed to it at each call, so the table
    // entry is not tied to one instance.
    table[OBJCAT_WINDOW] = [](CGraphicFactory& factory, const RecordArgs& args) {
        return factory._CreateIndirectWindowObject(args.screen, args.body, args.subtype, args.hwnd);
    };
}
