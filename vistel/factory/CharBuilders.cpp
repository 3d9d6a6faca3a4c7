// The character objects of the input and output records (category 3): the
// character display (subtypes 2 and 6), the character input (subtype 4) and
// the displays that mirror the input being typed (subtypes 7 and 8).

#include "kernit/project/ProjectProperty.h"
#include "kernit/resources/TextManager.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/ObjectRecordParts.h"
#include "vistel/factory/LampRecords.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/objects/CharOutObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/texts/TextDirectElem.h"

#include <memory>

using platform::ByteReader;

namespace {

constexpr uint8_t kSubtypeCharOut = 2;
constexpr uint8_t kSubtypeCharInput = 4;
constexpr uint8_t kSubtypeHookRaster = 8;
constexpr uint8_t kCodePageMarker = 17;
constexpr uint8_t kVectorKind = 16;
// Marks a display without a background picture. ReadBackground skips the placement bytes for this
// value, and the builders report it through noPicture.
constexpr uint32_t kNoImageId = 0xFFFFFFFFu;
// Magenta. Red and blue are equal, so the value reads the same in COLORREF order and in plain RGB
// order.
constexpr COLORREF kTransparentKey = 0xFF00FF;
// Has to stay negative: record coordinates are read as unsigned 16-bit values, so a negative
// number can only mean that the record gave no position.
constexpr int kNoKeypadPosition = -1000;
// A value of the record's screen field that selects the project's own keypad, so it can't be used
// as an ordinary screen number.
constexpr uint16_t kProjectKeypad = 0xFFFF;

// Display object flags.
constexpr uint8_t kDisplayOffset = 0x01;
constexpr uint8_t kDisplaySwap = 0x08;
constexpr uint8_t kDisplayHidden = 0x10;
constexpr uint8_t kDisplayTriggerKind = 0x40;
// Input flags.
constexpr uint8_t kInputOffset = 0x01;
constexpr uint8_t kInputVector = 0x04;
// When this is clear, the display shows a copy of the write device and the record carries no
// separate value device.
constexpr uint8_t kInputOwnDisplayDevice = 0x08;
constexpr uint8_t kInputCompletion = 0x10;
constexpr uint8_t kInputSwap = 0x20;
constexpr uint8_t kInputKeypadPosition = 0x40;
// Announces the 16-bit extended word. Without it the word counts as 0, which turns off every
// option in the list below.
constexpr uint8_t kInputExtended = 0x80;
// Extended input flags.
constexpr uint16_t kExtInterlock = 0x0002;
constexpr uint16_t kExtInterlockState = 0x0004;
constexpr uint16_t kExtGroupMember = 0x0008;
constexpr uint16_t kExtAutoCursor = 0x0010;
constexpr uint16_t kExtPrefill = 0x0020;
constexpr uint16_t kExtHidden = 0x0040;
constexpr uint16_t kExtCompletionReset = 0x0080;
constexpr uint16_t kExtVirtualKeyboard = 0x0100;
constexpr uint16_t kExtUseLog = 0x0200;
// Input-hooking flags.
constexpr uint8_t kHookSource = 0x20;
constexpr uint8_t kHookTriggerKind = 0x40;

// Always returns false, so a reader can log and fail in one expression, as in "return in.Ok() ||
// RunsPast(...)".
bool RunsPast(const char* what)
{
    platform::DebugLog(QStringLiteral("Screen data: character object record refused: its %1 runs past the end "
                                      "of the record")
                           .arg(QLatin1String(what)));
    return false;
}

// The device size of a string of length bytes: whole words up to 4 bytes,
// the length itself above.
uint16_t StringWidth(uint8_t length)
{
    if (length == 0)
        return 0;
    // Lengths 1 and 2 give 2, lengths 3 and 4 give 4, and 5 stays 5. An odd result is therefore
    // possible, and the input builder rounds it up for the device it writes.
    return length <= 2 ? 2 : (length <= 4 ? 4 : length);
}

// Gives null for code page 0, which is what ReadDisplayHead reports when the record has no code
// page, and also when there is no text manager. Callers pass the null on as "no converter".
CUnicode* ConverterOf(uint16_t codePage)
{
    if (codePage == 0)
        return nullptr;
    CTextManager* texts = CTextManager::GetInstance();
    return texts ? texts->GetCodePageLoader(codePage) : nullptr;
}

// Takes 5 bytes, or 7 when the marker announces a code page. Nothing is checked here, so the
// caller must test in.Ok() before using the head or the position after it.
CGraphicFactory::CharDisplayHead ReadDisplayHead(ByteReader& in)
{
    CGraphicFactory::CharDisplayHead head;
    head.objectFlags = in.ReadU8();
    head.codePageMarker = in.ReadU8();
    head.codePage = head.codePageMarker == kCodePageMarker ? in.ReadU16() : 0;
    head.unread = in.ReadU8();
    head.length = in.ReadU8();
    head.alignment = in.ReadU8();
    return head;
}

// The factory parses from the reader's current position and returns how many bytes it used, or a
// negative number on failure; the reader is then moved on by that amount. The body must be the
// same span the reader runs over, because in.Pos() is used as an offset into it. Callers test
// in.Ok() first, since a subspan that starts beyond the end is undefined.
bool ReadTrigger(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, uint8_t kind,
                 std::unique_ptr<CActionTrigger>& out)
{
    CActionTrigger* trigger = nullptr;
    const int length = factory._MakeTrigger(&trigger, kind, body.subspan(in.Pos()));
    // Ownership is taken before the length is checked, so a trigger made by a call that then
    // failed is still freed.
    out.reset(trigger);
    if (length < 0 || !out)
        return RunsPast("trigger");
    in.Skip(size_t(length));
    return true;
}

// The background of a display: an image plate, or a raster image whose
// eight bytes of placement are not used.
struct Background {
    uint8_t kind = 0;
    uint32_t imageId = kNoImageId;
    std::unique_ptr<CWMFPlate> plate;
};

// The two forms differ in layout. The vector form is a plate record, and its image number comes
// from the plate. The raster form is a kind byte and a 32-bit image number, followed by eight more
// bytes only if there is an image: 13 bytes with one, 5 without.
bool ReadBackground(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, bool vector,
                    Background& out)
{
    if (vector) {
        out.kind = kVectorKind;
        if (!ReadPlateRecord(factory, in, body, out.plate))
            return RunsPast("image plate");
        // A plate record can be read successfully and still yield no plate; that counts as having
        // no picture.
        out.imageId = out.plate ? out.plate->GetImageID() : kNoImageId;
        return true;
    }
    out.kind = in.ReadU8();
    out.imageId = in.ReadU32();
    if (out.imageId != kNoImageId)
        in.Skip(8);
    return in.Ok() || RunsPast("background image");
}

// Fills a new text element from the properties at the reader's position and moves the reader past
// them. As in ReadTrigger, the body must be the reader's own span.
bool ReadText(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, uint8_t alignment,
              std::unique_ptr<CTextDirectElem>& out)
{
    out = std::make_unique<CTextDirectElem>();
    CTextDirectElem* element = out.get();
    const int length = factory._MakeTextPropDirect(&element, body.subspan(in.Pos()), true);
    if (length < 0)
        return RunsPast("text properties");
    in.Skip(size_t(length));
    // The alignment comes from the display head. It is set after the properties have been read, so
    // the head's value is the one that stays.
    out->SetAlignment(alignment);
    return true;
}

// Hands the plate over to the object's image, leaving background.plate null. The background's
// image number is left as it was.
void ApplyBackground(CCharOutObject& object, Background& background)
{
    object.SetImage(background.kind, background.imageId);
    if (background.plate)
        object.GetDrawObjImage()->SetWMFPlate(background.plate.release());
    object.SetTransparent(true, kTransparentKey);
}

// Hands a built object to the parent, or to the grid that asked for it.
void Place(CGraphic* parent, std::unique_ptr<CCharOutObject> object, CGraphic** gridCell)
{
    // For a grid the caller becomes the owner and the parent's Add is not called.
    if (gridCell) {
        *gridCell = object.release();
        return;
    }
    // The parent owns the object only once Add has returned true. Otherwise the unique_ptr keeps
    // it and deletes it on return.
    if (parent->Add(object.get()))
        object.release();
}

// What a display builder reads after the display head.
struct DisplayBody {
    std::unique_ptr<CActionTrigger> trigger;
    // May be filled before the body is read. ReadDisplayBody then takes the record to have no
    // value device of its own.
    std::unique_ptr<CDeviceInfo> value;
    std::unique_ptr<CDeviceInfo> offset;
    Background background;
    QRect rect;
    std::unique_ptr<CTextDirectElem> text;
};

// Reads the parts in record order, and each part starts where the previous one ended, so the order
// can't be changed. The reader is new and counts from the start of rest, which is why rest, and
// not the whole record, goes to the helpers.
bool ReadDisplayBody(CGraphicFactory& factory, std::span<const uint8_t> rest,
                     const CGraphicFactory::CharDisplayHead& head, bool vector, DisplayBody& out)
{
    ByteReader in(rest);
    // Only the kind byte is optional. The trigger itself is parsed in either case, with the
    // default kind when the flag is clear.
    const uint8_t triggerKind = (head.objectFlags & kDisplayTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    if (!in.Ok() || !ReadTrigger(factory, in, rest, triggerKind, out.trigger))
        return RunsPast("trigger kind");
    // An input object that shares its write device has already supplied the value. Reading one
    // here would consume bytes that belong to the next part.
    if (!out.value) {
        out.value = ReadDeviceCode(in, StringWidth(head.length));
        if (!out.value)
            return RunsPast("value device");
    }
    // An offset device in the display part replaces one that was handed in by the input builder.
    if (head.objectFlags & kDisplayOffset) {
        out.offset = ReadDeviceCode(in, 2);
        if (!out.offset)
            return RunsPast("offset device");
    }
    if (!ReadBackground(factory, in, rest, vector, out.background))
        return false;
    out.rect = ReadObjectRect(in);
    if (!in.Ok())
        return RunsPast("rectangle");
    return ReadText(factory, in, rest, head.alignment, out.text);
}

// The keypad of an input object opens at the record's place, or beside the
// object when the record gives none.
void PlaceKeypad(CInputBufferAdapter& adapter, const CGraphicFactory::CharDisplayGiven& given, const QRect& rect)
{
    // kNoKeypadPosition fails this test for both coordinates. A position of 0,0 is a real one and
    // takes the other branch.
    if (given.keypadX < 0 || given.keypadY < 0) {
        adapter.SetUseKeypadPosition(1);
        adapter.SetKeypadPosition(rect.x(), rect.y(), rect.width(), rect.height());
    } else {
        adapter.SetUseKeypadPosition(0);
        adapter.SetKeypadPosition(given.keypadX, given.keypadY, rect.width(), rect.height());
    }
}

// Common builder for plain displays and for the display half of input objects. It takes ownership
// of the four raw pointers in given on every path, including failure, so the caller must not use
// or free them afterwards. The parent is needed even for a grid cell, because its draw context
// goes to the new object.
bool BuildDisplay(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> rest, uint16_t id,
                  uint16_t depth, const CGraphicFactory::CharDisplayHead& head,
                  const CGraphicFactory::CharDisplayGiven& given, bool vector, bool& noPicture, CGraphic** gridCell)
{
    DisplayBody body;
    // These pointers are wrapped before the first check, so that an early return frees them.
    body.value.reset(given.value);
    body.offset.reset(given.offset);
    // The action goes first: it withdraws the adapter from its input group.
    std::unique_ptr<CInputBufferAdapter> adapter(given.adapter);
    // Declared after the adapter because locals are destroyed in reverse order: on a failed read
    // the action is deleted while the adapter it refers to still exists.
    std::unique_ptr<CObjectAction> action(given.action);
    if (!parent || !ReadDisplayBody(factory, rest, head, vector, body))
        return false;
    // The flag is only ever raised here, never cleared, so a caller can pass the same variable for
    // several objects.
    if (body.background.imageId == kNoImageId)
        noPicture = true;
    // A plain display has no adapter. For an input object this has to wait until the body is read,
    // because the keypad placement needs the rectangle.
    if (adapter) {
        adapter->SetDigits(head.length, 0);
        PlaceKeypad(*adapter, given, body.rect);
        adapter->SetTextAlignment(head.alignment);
    }
    const bool swap = (head.objectFlags & kDisplaySwap) != 0;
    const bool hidden = (head.objectFlags & kDisplayHidden) != 0;
    std::unique_ptr<CCharOutObject> object;
    // The grid variant is built without a code page converter, as MakeAdapter does for the grid's
    // adapter.
    if (gridCell)
        object = std::make_unique<CCharOutObjForGrid>(parent->GetDrawDC(), depth, head.length, swap, hidden,
                                                      given.keypadX, given.keypadY);
    else
        object = std::make_unique<CCharOutObject>(parent->GetDrawDC(), depth, head.length,
                                                  ConverterOf(head.codePage), swap, hidden, given.keypadX,
                                                  given.keypadY);
    object->SetBaseDevice(body.value.release());
    object->SetOffsetDevice(body.offset.release());
    object->SetObjectID(id);
    object->SetTrigger(body.trigger.release());
    object->SetObjectRect(body.rect.x(), body.rect.y(), body.rect.width(), body.rect.height());
    // The keyboard gets its own copy of the text element because the original goes to the object.
    // This must happen before the two release calls below, which leave body.text and adapter null.
    // For a grid cell the cast gives null, since MakeAdapter puts the grid ahead of the virtual
    // keyboard, and the step is skipped.
    if ((given.extendedFlags & kExtVirtualKeyboard) && body.text) {
        if (auto* keyboard = dynamic_cast<CInputVKeypadAdapter*>(adapter.get())) {
            std::unique_ptr<CTextElement> copy = body.text->Clone();
            // Clone returns the base type. If the copy is not a direct text element, it stays in
            // the unique_ptr and is deleted.
            if (auto* direct = dynamic_cast<CTextDirectElem*>(copy.get())) {
                copy.release();
                keyboard->SetTextElement(direct);
            }
        }
    }
    object->SetInputAdapter(adapter.release());
    object->SetTextElement(body.text.release());
    ApplyBackground(*object, body.background);
    // Set only for input objects; the action keeps pointing to the adapter that the object
    // received above.
    if (action)
        object->SetAction(action.release());
    Place(parent, std::move(object), gridCell);
    return true;
}

// The fields of an input record before its display part.
struct InputFields {
    uint8_t flags = 0;
    uint8_t securityLevel = 0;
    uint8_t group = 0;
    uint8_t order = 0;
    uint8_t keypadKind = 0;
    uint16_t keypadScreen = 0;
    uint16_t extended = 0;
    std::unique_ptr<CActionTrigger> trigger;
    // Keeps the negative default unless the record carries a position, which PlaceKeypad then
    // takes as "beside the object".
    int keypadX = kNoKeypadPosition;
    int keypadY = kNoKeypadPosition;
    std::unique_ptr<CDeviceInfo> write;
    std::unique_ptr<CDeviceInfo> offset;
    std::unique_ptr<CDeviceInfo> completion;
    std::unique_ptr<CDeviceInfo> autoCursor;
    std::unique_ptr<CDeviceInfo> interlock;
    uint32_t completionResetMs = 0;
};

// A device the flag announces, or none; false when it does not fit.
bool ReadOptionalDevice(ByteReader& in, bool present, int size, std::unique_ptr<CDeviceInfo>& out)
{
    // An absent device is a success: nothing is read and the output stays null.
    if (!present)
        return true;
    out = ReadDeviceCode(in, size);
    return out != nullptr;
}

// Reads everything up to the display head and leaves the reader standing on it. The fixed part is
// 8 bytes, or 10 with the extended word, and then come the trigger, the optional keypad position,
// the devices and the optional reset time. On failure f may be partly filled, and its unique_ptrs
// free what was read.
bool ReadInputFields(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> body, InputFields& f)
{
    f.flags = in.ReadU8();
    f.securityLevel = in.ReadU8();
    f.group = in.ReadU8();
    f.order = in.ReadU8();
    f.keypadKind = in.ReadU8();
    f.keypadScreen = in.ReadU16();
    const uint8_t triggerKind = in.ReadU8();
    // The extended word lies between the trigger kind and the trigger's own data, so it must be
    // read before ReadTrigger is called.
    f.extended = (f.flags & kInputExtended) ? in.ReadU16() : 0;
    if (!in.Ok() || !ReadTrigger(factory, in, body, triggerKind, f.trigger))
        return RunsPast("input head");
    if (f.flags & kInputKeypadPosition) {
        // One byte that is not used precedes the two coordinates.
        in.Skip(1);
        f.keypadX = in.ReadU16();
        f.keypadY = in.ReadU16();
    }
    // The write device's size follows from the display head further on.
    f.write = ReadDeviceCode(in, 2);
    // The chain follows the record order and stops at the first device that doesn't fit. The
    // masked flags convert to bool, so a set bit of any value counts as present.
    if (!f.write || !ReadOptionalDevice(in, f.flags & kInputOffset, 2, f.offset) ||
        !ReadOptionalDevice(in, f.flags & kInputCompletion, 1, f.completion) ||
        !ReadOptionalDevice(in, f.extended & kExtAutoCursor, 1, f.autoCursor) ||
        !ReadOptionalDevice(in, f.extended & kExtInterlock, 1, f.interlock))
        return RunsPast("input devices");
    if (f.extended & kExtCompletionReset)
        f.completionResetMs = in.ReadU32();
    return in.Ok() || RunsPast("completion-reset time");
}

// The grid is tested first, so a grid cell gets the grid adapter even if the record also asks for
// the virtual keyboard. BuildDisplay later recognises the keyboard adapter by its type.
std::unique_ptr<CInputASCIIAdapter> MakeAdapter(const InputFields& f, const CGraphicFactory::CharDisplayHead& head,
                                                bool grid)
{
    const bool hidden = (f.extended & kExtHidden) != 0;
    if (grid)
        return std::make_unique<CInputASCIIAdapterForGrid>(head.length, hidden);
    CUnicode* converter = ConverterOf(head.codePage);
    if (f.extended & kExtVirtualKeyboard)
        return std::make_unique<CInputVKeypadAdapter>(head.length, hidden, converter);
    return std::make_unique<CInputASCIIAdapter>(head.length, hidden, converter);
}

// The keypad screen of the record: none, the project's own keypad, or the
// one the record names.
void ChooseKeypad(CInputBufferAdapter& adapter, const InputFields& f, bool grid)
{
    // The virtual keyboard option overrides the screen named in the record and goes to the
    // project's own keypad.
    uint32_t number = (f.extended & kExtVirtualKeyboard) ? kProjectKeypad : f.keypadScreen;
    if (number == kProjectKeypad) {
        const CProjectProperty* project = CProjectProperty::GetInstance();
        // Without a project the number becomes 0, which switches the keypad off just as a record
        // with screen 0 does.
        number = project ? (grid ? project->GetDecScreenID() : project->GetASCIIScreenID()) : 0;
    }
    adapter.SetUseKeypad(number != 0 ? 1 : 0);
    // Packs the kind above the 16-bit screen number: kind 2 and screen 5 give 0x20005. The mask
    // keeps a larger project number from spilling into the kind.
    adapter.SetKeypadScreen(number != 0 ? (uint32_t(f.keypadKind) << 16 | (number & 0xFFFF)) : 0);
}

}  // namespace

// The input record is passed on whole, because its own fields come before the display head. For
// the displays the head is read here, and the builders get only the bytes after it.
bool CGraphicFactory::_CreateIndirectCharIOObj(CGraphic* parent, std::span<const uint8_t> body, uint16_t id,
                                               uint16_t depth, uint8_t subtype, uintptr_t screenKey,
                                               uint16_t embeddingDepth, bool& noPicture)
{
    if (subtype == kSubtypeCharInput)
        return _CreateIOCharObject(parent, body, id, depth, screenKey, embeddingDepth, noPicture, nullptr, nullptr);
    ByteReader in(body);
    const CharDisplayHead head = ReadDisplayHead(in);
    if (!in.Ok())
        return RunsPast("display head");
    const std::span<const uint8_t> rest = body.subspan(in.Pos());
    // Subtype 2 has an image plate as background; every other subtype that gets this far is read
    // in the raster layout. The empty given means that there is no adapter or action.
    if (subtype == kSubtypeCharOut)
        _CreateOCharObject(parent, rest, id, depth, head, {}, noPicture, nullptr);
    else
        _CreateOCharObjectRaster(parent, rest, id, depth, head, {}, noPicture);
    return true;
}

bool CGraphicFactory::_CreateOCharObject(CGraphic* parent, std::span<const uint8_t> rest, uint16_t id,
                                         uint16_t depth, const CharDisplayHead& head, const CharDisplayGiven& given,
                                         bool& noPicture, CGraphic** gridCell)
{
    return BuildDisplay(*this, parent, rest, id, depth, head, given, true, noPicture, gridCell);
}

// Has no grid cell parameter, so the finished object goes to the parent.
bool CGraphicFactory::_CreateOCharObjectRaster(CGraphic* parent, std::span<const uint8_t> rest, uint16_t id,
                                               uint16_t depth, const CharDisplayHead& head,
                                               const CharDisplayGiven& given, bool& noPicture)
{
    return BuildDisplay(*this, parent, rest, id, depth, head, given, false, noPicture, nullptr);
}

// Builds the adapter and the action from the input fields, then lets a display builder read the
// rest of the record and join the parts into one object. If gridCell is set, the grid variants of
// the adapter and, in the plate form, of the object are used. adapterOut receives a pointer that
// doesn't own the adapter; if the display builder then returns false, the adapter has already been
// deleted.
bool CGraphicFactory::_CreateIOCharObject(CGraphic* parent, std::span<const uint8_t> body, uint16_t id,
                                          uint16_t depth, uintptr_t screenKey, uint16_t embeddingDepth,
                                          bool& noPicture, CGraphic** gridCell, CInputBufferAdapter** adapterOut)
{
    ByteReader in(body);
    InputFields f;
    if (!parent || !ReadInputFields(*this, in, body, f))
        return false;
    const CharDisplayHead head = ReadDisplayHead(in);
    if (!in.Ok())
        return RunsPast("display head");
    const uint16_t width = StringWidth(head.length);
    CharDisplayGiven given;
    // The display follows the device being written, so it needs its own copies: the originals go
    // to the adapter below. When the flag is set, given.value is left alone and the display part
    // of the record supplies the device. From here until the builder is called, given holds raw
    // pointers that nothing frees, so no early return may be added in between.
    if (!(f.flags & kInputOwnDisplayDevice)) {
        given.value = new CDeviceInfo(*f.write);
        ResizeDevice(*given.value, width);
        given.offset = f.offset ? new CDeviceInfo(*f.offset) : nullptr;
    }
    // The written size is rounded up to an even number, while the displayed size is not. Length 5
    // is shown as 5 and written as 6; length 3 is 4 for both. Length 255 gives 256, which is why
    // the size is 16 bits wide.
    ResizeDevice(*f.write, uint16_t((width + 1) & ~1));

    const bool grid = gridCell != nullptr;
    std::unique_ptr<CInputASCIIAdapter> adapter = MakeAdapter(f, head, grid);
    // Must run before f.autoCursor is released below, since the order depends on whether that
    // device exists.
    const InputOrder order = _MakeInputOrder(parent, screenKey, embeddingDepth, depth, f.order, f.group,
                                             (f.extended & kExtGroupMember) != 0, f.autoCursor != nullptr);
    adapter->SetCompletionReset((f.extended & kExtCompletionReset) ? 1 : 0, f.completionResetMs);
    adapter->SetGroupOrderInfo(order.member, uint32_t(screenKey), f.keypadKind, order.group, order.key);
    adapter->SetPrefillValue((f.extended & kExtPrefill) != 0);
    adapter->SetSwapBytes((f.flags & kInputSwap) ? 1 : 0);
    adapter->ReplaceDevice(f.write.release(), true);
    adapter->SetOffsetDevice(f.offset.release());
    adapter->SetCompletionDevice(f.completion.release());
    adapter->SetAutoCursorDevice(f.autoCursor.release());
    adapter->SetInterlockDevice(f.interlock.release(), (f.extended & kExtInterlockState) ? 1 : 0);
    ChooseKeypad(*adapter, f, grid);

    auto action = std::make_unique<CNumericInputAction>();
    action->SetActivator(new CDefaultActivator);
    // The action has a default trigger of its own, because the record's trigger is given to the
    // adapter instead.
    action->SetTrigger(new CDefaultTrigger);
    action->SetSecurityLevel(f.securityLevel);
    // The action only borrows the adapter. Both are handed to the display builder, which keeps
    // them in a safe order of destruction.
    action->SetInputAdapter(adapter.get());
    action->SetUseLog((f.extended & kExtUseLog) != 0);
    // Enter commits only while the record's trigger holds.
    adapter->SetTrigger(f.trigger.release());
    // Joining comes last, when the adapter has its group data, devices and trigger and the action
    // has the trigger that is passed here.
    _JoinInputOrder(order, parent, screenKey, adapter.get(), action->GetTrigger());

    // Has to come before adapter.release() below, after which get() would return null.
    if (adapterOut)
        *adapterOut = adapter.get();
    given.extendedFlags = f.extended;
    given.keypadX = f.keypadX;
    given.keypadY = f.keypadY;
    given.action = action.release();
    given.adapter = adapter.release();
    const std::span<const uint8_t> rest = body.subspan(in.Pos());
    if (f.flags & kInputVector)
        return _CreateOCharObject(parent, rest, id, depth, head, given, noPicture, gridCell);
    return _CreateOCharObjectRaster(parent, rest, id, depth, head, given, noPicture);
}

// Builds a display with no adapter or action. The head has the layout that ReadDisplayHead
// expects, but it is read by hand because the code page is skipped: the object is created without
// a converter. The subtype decides between the raster and the plate background.
bool CGraphicFactory::_CreateInputHookingCharObject(CGraphic* parent, std::span<const uint8_t> body, uint16_t id,
                                                    uint16_t depth, uint8_t subtype, bool& noPicture)
{
    ByteReader in(body);
    const uint8_t flags = in.ReadU8();
    if (in.ReadU8() == kCodePageMarker)
        in.Skip(2);
    in.Skip(1);
    const uint8_t length = in.ReadU8();
    const uint8_t alignment = in.ReadU8();
    uint8_t sourceKind = CHAR_SOURCE_INPUT;
    // Without this flag the display mirrors the input. With it the record names the source kind,
    // followed by two bytes that are not used.
    if (flags & kHookSource) {
        sourceKind = in.ReadU8();
        in.Skip(2);
    }
    std::unique_ptr<CDeviceInfo> source;
    // Only this source kind has a device in the record. For the others source stays null, and the
    // object gets a null base device.
    if (sourceKind == CHAR_SOURCE_DEVICE_NAME && !(source = ReadDeviceCode(in, 2)))
        return RunsPast("source device");
    const uint8_t triggerKind = (flags & kHookTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    std::unique_ptr<CActionTrigger> trigger;
    Background background;
    std::unique_ptr<CTextDirectElem> text;
    if (!parent || !in.Ok() || !ReadTrigger(*this, in, body, triggerKind, trigger) ||
        !ReadBackground(*this, in, body, subtype != kSubtypeHookRaster, background))
        return RunsPast("head");
    const QRect rect = ReadObjectRect(in);
    if (!in.Ok() || !ReadText(*this, in, body, alignment, text))
        return RunsPast("rectangle");
    if (background.imageId == kNoImageId)
        noPicture = true;
    auto object = std::make_unique<CCharOutObject>(parent->GetDrawDC(), depth, length, nullptr, false, false, 0, 0);
    object->SetBaseDevice(source.release());
    object->SetObjectID(id);
    object->SetTrigger(trigger.release());
    object->SetObjectRect(rect.x(), rect.y(), rect.width(), rect.height());
    object->SetTextElement(text.release());
    ApplyBackground(*object, background);
    object->SetSourceKind(sourceKind);
    Place(parent, std::move(object), nullptr);
    return true;
}

// Uses the same reader as the function above. The background layout still follows from subtype, so
// calling this function does not by itself select the raster form.
bool CGraphicFactory::_CreateInputHookingCharObjectRaster(CGraphic* parent, std::span<const uint8_t> body,
                                                          uint16_t id, uint16_t depth, uint8_t subtype,
                                                          bool& noPicture)
{
    return _CreateInputHookingCharObject(parent, body, id, depth, subtype, noPicture);
}
