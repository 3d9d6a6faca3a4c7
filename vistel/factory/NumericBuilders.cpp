// The numeric objects of the input and output records (category 3): the
// numeric display in plate and raster form and the numeric input, which is a
// numeric display with an input adapter and a touch action.

#include "kernit/project/ProjectProperty.h"
#include "platform/DebugLog.h"
#include "vistel/actions/ActionActivator.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/actions/ScreenActions.h"
#include "vistel/conditions/Range.h"
#include "vistel/drawing/HMIWMF.h"
#include "vistel/factory/LampRecords.h"
#include "vistel/factory/NumericRecords.h"
#include "vistel/input/NumericAdapters.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/texts/TextDirectElem.h"
#include "vistel/values/NumOutObject.h"
#include "vistel/values/NumberText.h"

#include <array>
#include <memory>
#include <vector>

using platform::ByteReader;

namespace {

// Builds numeric displays, and numeric inputs on top of them, from their record bytes.
// NumDisplayBuild reads a display record front to back with one reader, makes the object that fits
// the format and data kind, and hands it out or adds it to the parent. An input record is first
// read into InputFields; its adapter and action are then made and given to a display build over
// the record's last part. Ownership moves along this path by release, so a step that refuses its
// bytes frees what was gathered. A refused display still returns true, and the object pointer
// tells the outcome.
constexpr uint8_t kPlateImageKind = 16;
constexpr int32_t kNoImage = -1;
// A negative coordinate is read by Configure as no position given, so the keypad is then placed by
// the object's rectangle.
constexpr int kNoKeypadPosition = -1000;
constexpr uint32_t kTransparentKey = 0xFF00FF;

bool Refuse(const QString& why)
{
    platform::DebugLog(QStringLiteral("Screen data: numeric object record refused: %1").arg(why));
    return false;
}

// The object's float and BCD settings follow from comparing fmt with the constants. The numbers 1
// to 7 in NewNumOut must therefore stay equal to the NUM_FORMAT constants of their cases.
template <class T, int fmt>
std::unique_ptr<CAbstractNumOutObject> Make(QPainter* dc, uint16_t depth, bool hidden, int x, int y)
{
    return std::make_unique<CNumOutObject<T, fmt>>(dc, depth, fmt == NUM_FORMAT_FLOAT, fmt == NUM_FORMAT_BCD,
                                                   hidden, x, y);
}

// The value class that each display format takes.
uint8_t ValueClassOf(uint8_t format)
{
    switch (format) {
    case NUM_FORMAT_SIGNED: return DATA_CLASS_SIGNED;
    case NUM_FORMAT_BCD: return DATA_CLASS_BCD;
    case NUM_FORMAT_FLOAT: return DATA_CLASS_FLOAT;
    // An unknown format gives 0. A data kind whose low half is also 0 then passes the comparison
    // in NewNumOut and NewAdapter, and it is their default arms that return null.
    default: return format >= NUM_FORMAT_UNSIGNED && format <= NUM_FORMAT_BINARY ? DATA_CLASS_UNSIGNED : 0;
    }
}

template <class T16, class T32, int fmt>
std::unique_ptr<CAbstractNumOutObject> MakeOfWidth(bool dw, QPainter* dc, uint16_t depth, bool hidden, int x, int y)
{
    return dw ? Make<T32, fmt>(dc, depth, hidden, x, y) : Make<T16, fmt>(dc, depth, hidden, x, y);
}

// The display of a format, width and value class; null for a pair no
// display takes.
std::unique_ptr<CAbstractNumOutObject> NewNumOut(QPainter* dc, uint16_t depth, uint8_t format, uint8_t dataKind,
                                                 bool hidden, int x, int y)
{
    const DataWidth width = DataWidthOf(dataKind);
    // Format and data kind are separate bytes of the record, so they are checked against each
    // other: the low half of the kind must be the class that the format takes.
    if (!width.valid || (dataKind & 0x0F) != ValueClassOf(format))
        return nullptr;
    const bool dw = width.doubleWord;
    switch (format) {
    case NUM_FORMAT_SIGNED: return MakeOfWidth<int16_t, int32_t, 1>(dw, dc, depth, false, x, y);
    // Only the unsigned format passes hidden on; the other formats give false.
    case NUM_FORMAT_UNSIGNED: return MakeOfWidth<uint16_t, uint32_t, 2>(dw, dc, depth, hidden, x, y);
    case NUM_FORMAT_OCTAL: return MakeOfWidth<uint16_t, uint32_t, 3>(dw, dc, depth, false, x, y);
    case NUM_FORMAT_HEX: return MakeOfWidth<uint16_t, uint32_t, 4>(dw, dc, depth, false, x, y);
    case NUM_FORMAT_BINARY: return MakeOfWidth<uint16_t, uint32_t, 5>(dw, dc, depth, false, x, y);
    case NUM_FORMAT_BCD: return MakeOfWidth<uint16_t, uint32_t, 6>(dw, dc, depth, false, x, y);
    case NUM_FORMAT_FLOAT: return dw ? Make<float, 7>(dc, depth, false, x, y) : nullptr;
    default: return nullptr;
    }
}

// Extra arguments go ahead of the limits, as the unsigned adapter takes them. The hex adapter
// takes its extra one last and is therefore made separately in NewAdapter. For 16 bits only the
// low halves of the limits count: 0x0001000A becomes 10.
template <template <class> class A, class... Extra>
std::unique_ptr<CInputBufferAdapter> MakeUnsigned(bool dw, uint32_t min, uint32_t max, Extra... extra)
{
    if (dw)
        return std::make_unique<A<uint32_t>>(extra..., min, max);
    return std::make_unique<A<uint16_t>>(extra..., uint16_t(min), uint16_t(max));
}

// Takes the 32 bits as a float without converting the number, so 0x3F800000 becomes 1.0 and not
// 1065353216.0. memcpy does this without reading the integer through a float pointer.
float FloatOf(uint32_t bits)
{
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The adapter of a display format and input data kind; null for a pair no
// adapter takes.
std::unique_ptr<CInputBufferAdapter> NewAdapter(uint8_t format, uint8_t dataKind, uint32_t min, uint32_t max,
                                                bool hidden)
{
    const DataWidth width = DataWidthOf(dataKind);
    if (!width.valid || (dataKind & 0x0F) != ValueClassOf(format))
        return nullptr;
    const bool dw = width.doubleWord;
    switch (format) {
    case NUM_FORMAT_SIGNED:
        // The limits arrive as unsigned patterns and the casts give them their sign: 0xFFFFFFF6
        // becomes -10 in both widths.
        if (dw)
            return std::make_unique<CInputSignedAdapter<int32_t>>(false, int32_t(min), int32_t(max));
        return std::make_unique<CInputSignedAdapter<int16_t>>(false, int16_t(min), int16_t(max));
    case NUM_FORMAT_UNSIGNED: return MakeUnsigned<CInputUnsignedAdapter>(dw, min, max, false, hidden);
    case NUM_FORMAT_OCTAL: return MakeUnsigned<CInputOctalAdapter>(dw, min, max);
    case NUM_FORMAT_BINARY: return MakeUnsigned<CInputBinaryAdapter>(dw, min, max);
    case NUM_FORMAT_HEX:
    case NUM_FORMAT_BCD: {
        const bool bcd = format == NUM_FORMAT_BCD;
        if (dw)
            return std::make_unique<CInputHexAdapter<uint32_t>>(min, max, bcd);
        return std::make_unique<CInputHexAdapter<uint16_t>>(uint16_t(min), uint16_t(max), bcd);
    }
    case NUM_FORMAT_FLOAT: return dw ? std::make_unique<CInputFloatAdapter>(FloatOf(min), FloatOf(max)) : nullptr;
    default: return nullptr;
    }
}

struct DisplayHead {
    uint8_t flags = 0;
    uint8_t format = 0;
    uint8_t reserved = 0;
    uint8_t totalDigits = 0;
    uint8_t alignment = 0;
    uint8_t dataKind = 0;
    uint8_t decimals = 0;
    uint8_t zeroSuppression = 0;
    uint16_t flagsWord = 0;
};

struct Picture {
    std::unique_ptr<CWMFPlate> plate;
    uint8_t kind = kPlateImageKind;
    int32_t imageId = kNoImage;
    bool hasRect = false;
    QRect rect;
};

// One numeric display record read and built. Everything made belongs to the
// build until the object is placed; a record that runs past its span, or a
// sub-record that does not parse, frees it all and places nothing.
class NumDisplayBuild {
public:
    // Takes over the device, adapter and action pointers of given at once, so they are freed with
    // the build even when the first read fails. given itself is kept by reference and has to
    // outlive the build.
    NumDisplayBuild(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> record, bool raster,
                    const CGraphicFactory::NumDisplayGiven& given)
        : m_factory(factory), m_parent(parent), m_record(record), m_in(record), m_raster(raster), m_given(given),
          m_value(given.value), m_offset(given.offset), m_adapter(given.adapter), m_action(given.action)
    {
    }

    bool Run(uint16_t id, uint16_t depth, bool& noPicture, CGraphic** out);

private:
    bool ReadHead();
    bool ReadTrigger();
    bool ReadDevices();
    bool ReadPicture(bool& noPicture);
    bool ReadPlacement();
    bool ReadText();
    void Configure(CAbstractNumOutObject& object, uint16_t id);
    bool ReadRanges(CAbstractNumOutObject& object);
    bool ReadStateColors(unsigned state);
    void Place(std::unique_ptr<CAbstractNumOutObject> object, CGraphic** out);
    // The position is capped at the record's size, so a reader that stands past the end gives an
    // empty span instead of an invalid one.
    std::span<const uint8_t> Rest() const { return m_record.subspan(std::min(m_in.Pos(), m_record.size())); }

    CGraphicFactory& m_factory;
    CGraphic* m_parent;
    std::span<const uint8_t> m_record;
    ByteReader m_in;
    bool m_raster;
    const CGraphicFactory::NumDisplayGiven& m_given;
    std::unique_ptr<CDeviceInfo> m_value;
    std::unique_ptr<CDeviceInfo> m_offset;
    // The action refers to the adapter and goes first.
    std::unique_ptr<CInputBufferAdapter> m_adapter;
    std::unique_ptr<CObjectAction> m_action;
    DisplayHead m_head;
    DataWidth m_width;
    std::unique_ptr<CActionTrigger> m_trigger;
    Picture m_picture;
    int16_t m_x = 0, m_y = 0;
    uint16_t m_w = 0, m_h = 0;
    uint16_t m_script = 0;
    bool m_scaling = false;
    std::array<uint32_t, 4> m_limits{};
    uint8_t m_maskDigits = 0;
    QString m_maskPattern;
    std::unique_ptr<CTextDirectElem> m_text;
};

// The head takes 8 bytes, or 10 when the flags ask for the extra word; without that word flagsWord
// stays 0 and scale rounding is off. The width is worked out here because ReadDevices and
// Configure depend on it.
bool NumDisplayBuild::ReadHead()
{
    DisplayHead& h = m_head;
    h.flags = m_in.ReadU8();
    h.format = m_in.ReadU8();
    h.reserved = m_in.ReadU8();
    h.totalDigits = m_in.ReadU8();
    h.alignment = m_in.ReadU8();
    h.dataKind = m_in.ReadU8();
    h.decimals = m_in.ReadU8();
    h.zeroSuppression = m_in.ReadU8();
    if (h.flags & NUMDISP_FLAGS_WORD)
        h.flagsWord = m_in.ReadU16();
    m_width = DataWidthOf(h.dataKind);
    return m_in.Ok() || Refuse(QStringLiteral("the display head runs past the record"));
}

// The parser gets the rest of the record and returns how many bytes it used, which the reader then
// skips; a negative length is a failure. The kind byte is in the record only when its flag is set.
bool NumDisplayBuild::ReadTrigger()
{
    const uint8_t kind = (m_head.flags & NUMDISP_TRIGGER_KIND) ? m_in.ReadU8() : TRIGGER_DEFAULT;
    if (!m_in.Ok())
        return Refuse(QStringLiteral("the trigger kind runs past the record"));
    CActionTrigger* raw = nullptr;
    const int length = m_factory._MakeTrigger(&raw, kind, Rest());
    m_trigger.reset(raw);
    if (length < 0 || !m_trigger)
        return Refuse(QStringLiteral("trigger of kind %1 does not parse").arg(kind));
    m_in.Skip(size_t(length));
    return true;
}

bool NumDisplayBuild::ReadDevices()
{
    // A value device given by the caller means that the record holds no code for it, and reading
    // one anyway would eat the next field. The offset differs: with its flag set it is read from
    // the record and replaces one that was given.
    if (!m_value)
        m_value = ReadDeviceCode(m_in, m_width.size);
    if (m_head.flags & NUMDISP_OFFSET_DEVICE)
        m_offset = ReadDeviceCode(m_in, 2);
    if (!m_in.Ok() || !m_value || ((m_head.flags & NUMDISP_OFFSET_DEVICE) && !m_offset))
        return Refuse(QStringLiteral("a device code runs past the record or does not decode"));
    return true;
}

// noPicture is set to true but not to false here, so the caller has to start it at false for the
// answer to mean anything.
bool NumDisplayBuild::ReadPicture(bool& noPicture)
{
    Picture& p = m_picture;
    if (!m_raster) {
        CWMFPlate* raw = nullptr;
        const int length = m_factory._MakeWmfPlate(&raw, Rest(), false);
        p.plate.reset(raw);
        if (length < 0)
            return Refuse(QStringLiteral("the image plate runs past the record"));
        m_in.Skip(size_t(length));
        // The plate parser can succeed without making a plate; the image id then stays -1 and no
        // rectangle is taken over.
        if (p.plate) {
            p.imageId = int32_t(p.plate->GetImageID());
            p.rect = QRect(p.plate->GetX(), p.plate->GetY(), p.plate->GetWidth(), p.plate->GetHeight());
            p.hasRect = true;
        }
    } else {
        p.kind = m_in.ReadU8();
        p.imageId = m_in.ReadI32();
        // The rectangle follows only a real image id, so the picture takes 5 bytes for id -1 and
        // 13 otherwise.
        if (p.imageId != kNoImage) {
            const int16_t x = m_in.ReadI16();
            const int16_t y = m_in.ReadI16();
            const uint16_t w = m_in.ReadU16();
            const uint16_t h = m_in.ReadU16();
            p.rect = QRect(x, y, w, h);
            p.hasRect = true;
        }
        if (!m_in.Ok())
            return Refuse(QStringLiteral("the image record runs past the record"));
    }
    if (p.imageId == kNoImage)
        noPicture = true;
    return true;
}

bool NumDisplayBuild::ReadPlacement()
{
    // These 8 bytes are in the record even when the picture brought a rectangle, so they are read
    // either way and Configure chooses between the two.
    m_x = m_in.ReadI16();
    m_y = m_in.ReadI16();
    m_w = m_in.ReadU16();
    m_h = m_in.ReadU16();
    if (m_head.flags & NUMDISP_SCRIPT)
        m_script = m_in.ReadU16();
    m_scaling = (m_head.flags & NUMDISP_SCALING) != 0;
    if (m_scaling) {
        for (uint32_t& limit : m_limits)
            limit = m_in.ReadU32();
    }
    // The override comes after the record's own limits have been read, so the reader stays in step
    // whichever set is used.
    if (m_given.scalingOverride) {
        m_scaling = true;
        m_limits = m_given.limits;
    }
    if (m_head.flags & NUMDISP_DISPLAY_MASK) {
        m_in.Skip(1);
        m_maskDigits = m_in.ReadU8();
        const uint8_t length = m_in.ReadU8();
        // The pattern is stored as 16-bit characters, so a length of 3 needs 6 bytes.
        if (!m_in.NeedItems(length, 2))
            return Refuse(QStringLiteral("the display mask runs past the record"));
        for (uint8_t i = 0; i < length; ++i)
            m_maskPattern += QChar(m_in.ReadU16());
    }
    return m_in.Ok() || Refuse(QStringLiteral("the position or scaling runs past the record"));
}

bool NumDisplayBuild::ReadText()
{
    m_text = std::make_unique<CTextDirectElem>();
    CTextDirectElem* raw = m_text.get();
    const int length = m_factory._MakeTextPropDirect(&raw, Rest(), true);
    if (length < 0)
        return Refuse(QStringLiteral("the text properties do not parse"));
    m_in.Skip(size_t(length));
    // Set after the parse, so the alignment of the display head is the one that stays. ReadRanges
    // does the same for the range texts.
    m_text->SetAlignment(m_head.alignment);
    return true;
}

// Passes the settings on and then moves ownership to the object. The adapter has to be set up
// before SetInputAdapter, because m_adapter is null once released; the other released members are
// likewise empty after this call.
void NumDisplayBuild::Configure(CAbstractNumOutObject& object, uint16_t id)
{
    const DisplayHead& h = m_head;
    const QRect rect = m_picture.hasRect ? m_picture.rect : QRect(m_x, m_y, m_w, m_h);
    object.SetPosition(rect.x(), rect.y(), rect.width(), rect.height());
    object.SetMask(m_width.mask, m_width.shift);
    object.SetDigits(h.reserved, h.totalDigits, h.alignment, h.decimals, h.zeroSuppression, h.flagsWord);
    object.SetScaling(m_scaling ? 1 : 0, (h.flagsWord & NUMDISP_SCALE_ROUNDING) ? 1 : 0, m_limits[0], m_limits[1],
                      m_limits[2], m_limits[3]);
    object.SetDisplayMask((h.flags & NUMDISP_DISPLAY_MASK) ? 1 : 0, m_maskDigits, &m_maskPattern);
    if (m_adapter) {
        m_adapter->SetDigits(h.totalDigits, h.decimals);
        // One negative coordinate is enough to place the keypad by the object. Given (-1000,
        // -1000) it gets the object's x and y, given (120, 40) it gets those; width and height are
        // the object's in both cases.
        const bool atObject = m_given.keypadX < 0 || m_given.keypadY < 0;
        m_adapter->SetUseKeypadPosition(atObject ? 1 : 0);
        if (atObject)
            m_adapter->SetKeypadPosition(rect.x(), rect.y(), rect.width(), rect.height());
        else
            m_adapter->SetKeypadPosition(m_given.keypadX, m_given.keypadY, rect.width(), rect.height());
    }
    object.SetScriptID((h.flags & NUMDISP_SCRIPT) != 0, m_script);
    object.SetObjectID(id);
    object.SetTrigger(m_trigger.release());
    object.SetInputAdapter(m_adapter.release());
    object.SetDevices(m_value.release(), m_offset.release());
    object.SetTextElement(m_text.release());
    object.SetImage(m_raster ? m_picture.kind : kPlateImageKind, m_picture.imageId);
    object.SetTransparent(1, kTransparentKey);
    if (m_action)
        object.SetAction(m_action.release());
}

// Needs a plate, which ReadRanges tests before the call. The plate takes over both arrays, and
// they hold at least one element even when it has no categories.
bool NumDisplayBuild::ReadStateColors(unsigned state)
{
    const uint8_t count = m_picture.plate->GetCategoryCount();
    // A category takes 10 bytes: its number, a style and two 32-bit colours. A plate with 4
    // categories thus needs 40, tested before the arrays are made.
    if (!m_in.NeedItems(count, 10))
        return false;
    auto categories = std::make_unique<uint8_t[]>(std::max<size_t>(count, 1));
    auto colors = std::make_unique<WmfColorRecord[]>(std::max<size_t>(count, 1));
    for (uint8_t i = 0; i < count; ++i) {
        categories[i] = m_in.ReadU8();
        colors[i].style = m_in.ReadU8();
        // The record holds color2 ahead of color1, so these two reads must keep their order.
        colors[i].color2 = m_in.ReadU32();
        colors[i].color1 = m_in.ReadU32();
    }
    m_picture.plate->SetStateColors(state, colors.release(), categories.release());
    return m_in.Ok();
}

// A range consists of a skipped byte, its condition, the plate colours and its text. The colours
// are in the record only when a plate was made; a display without one goes straight from condition
// to text.
bool NumDisplayBuild::ReadRanges(CAbstractNumOutObject& object)
{
    const uint8_t count = m_in.ReadU8();
    if (!m_in.Ok())
        return Refuse(QStringLiteral("the range count runs past the record"));
    CWMFPlate* plate = m_picture.plate.get();
    // Raised before the loop sets colours for the new states. A plate with 1 state and 3 ranges
    // ends with 4, and the loop fills states 1 to 3.
    if (plate)
        plate->SetStateCount(plate->GetStateCount() + count);
    // The counter is wider than the count: a uint8_t would wrap from 255 to 0, and a count of 255
    // would never end. The same number goes to ReadStateColors and AddRangeText, which ties a
    // range's colours to its text.
    for (unsigned i = 1; i <= count; ++i) {
        m_in.Skip(1);
        CRange* rawRange = nullptr;
        const int length = m_in.Ok() ? m_factory._MakeRange(&rawRange, Rest(), m_parent) : -1;
        std::unique_ptr<CRange> range(rawRange);
        if (length < 0 || !range)
            return Refuse(QStringLiteral("range %1 of %2 does not parse").arg(i).arg(count));
        m_in.Skip(size_t(length));
        if (plate && !ReadStateColors(i))
            return Refuse(QStringLiteral("the colours of range %1 run past the record").arg(i));
        auto text = std::make_unique<CTextDirectElem>();
        CTextDirectElem* rawText = text.get();
        const int textLength = m_factory._MakeTextPropDirect(&rawText, Rest(), true);
        if (textLength < 0)
            return Refuse(QStringLiteral("the text of range %1 does not parse").arg(i));
        m_in.Skip(size_t(textLength));
        text->SetAlignment(m_head.alignment);
        object.AddRangeText(range.release(), text.release(), i);
    }
    return true;
}

// With out set the caller becomes the owner and the parent is not touched; without it, an object
// that the parent does not take is freed on return. A plate that finds no draw image to go to is
// freed with the build.
void NumDisplayBuild::Place(std::unique_ptr<CAbstractNumOutObject> object, CGraphic** out)
{
    if (CWMFPlate* plate = m_picture.plate.get()) {
        // Runs after ReadRanges, when the states and their colours have been set.
        plate->Init();
        if (object->GetDrawObjImage())
            object->GetDrawObjImage()->SetWMFPlate(m_picture.plate.release());
    }
    if (out) {
        *out = object.release();
        return;
    }
    if (m_parent && m_parent->Add(object.get()))
        object.release();
}

// Returns true on every path, also after a refusal, so a caller has to look at *out. With a null
// out, only the log tells that a record was refused.
bool NumDisplayBuild::Run(uint16_t id, uint16_t depth, bool& noPicture, CGraphic** out)
{
    if (out)
        *out = nullptr;
    // The steps follow the record's layout, each starting where the one before left the reader, so
    // their order cannot change. The first failure ends the chain.
    if (!ReadHead() || !ReadTrigger() || !ReadDevices() || !ReadPicture(noPicture) || !ReadPlacement() ||
        !ReadText())
        return true;
    const bool hidden = m_head.format == NUM_FORMAT_UNSIGNED && (m_head.flags & NUMDISP_HIDDEN_DIGITS);
    QPainter* dc = m_parent ? m_parent->GetDrawDC() : nullptr;
    std::unique_ptr<CAbstractNumOutObject> object =
        NewNumOut(dc, depth, m_head.format, m_head.dataKind, hidden, m_given.keypadX, m_given.keypadY);
    if (!object) {
        Refuse(QStringLiteral("display format %1 does not show data kind 0x%2")
                   .arg(m_head.format)
                   .arg(m_head.dataKind, 2, 16, QLatin1Char('0')));
        return true;
    }
    Configure(*object, id);
    // Trigger, devices, adapter and action have moved to the object by now, so a range that fails
    // frees them through it.
    if (!ReadRanges(*object))
        return true;
    Place(std::move(object), out);
    return true;
}

struct InputHead {
    uint8_t flags = 0;
    uint8_t security = 0;
    uint8_t group = 0;
    uint8_t orderNumber = 0;
    uint8_t keypadKind = 0;
    uint16_t keypadNumber = 0;
    uint8_t triggerKind = 0;
    uint8_t dataKind = 0;
    uint16_t word = 0;
};

// The fields of a numeric input record before its display part.
struct InputFields {
    // Parsed parts are owned here until ConfigureAdapter releases them, so a record refused before
    // that frees them with the struct.
    InputHead head;
    std::unique_ptr<CActionTrigger> trigger;
    int keypadX = kNoKeypadPosition;
    int keypadY = kNoKeypadPosition;
    std::unique_ptr<CDeviceInfo> write;
    std::unique_ptr<CDeviceInfo> offset;
    std::unique_ptr<CDeviceInfo> completion;
    std::unique_ptr<CDeviceInfo> autoCursor;
    std::unique_ptr<CDeviceInfo> interlock;
    uint32_t resetTime = 0;
    uint32_t maximum = 0;
    uint32_t minimum = 0;
    uint16_t script = 0;
    std::array<uint32_t, 4> limits{};
    std::vector<std::unique_ptr<CRange>> cases;
    // A view into the record and not a copy, so the record has to stay alive while the display is
    // built.
    std::span<const uint8_t> display;
};

// Takes 9 bytes, or 11 with the options word. Without that word h.word stays 0, which turns off
// the options tested on it, such as scaling, prefill and group membership.
bool ReadInputHead(ByteReader& in, InputHead& h)
{
    h.flags = in.ReadU8();
    h.security = in.ReadU8();
    h.group = in.ReadU8();
    h.orderNumber = in.ReadU8();
    h.keypadKind = in.ReadU8();
    h.keypadNumber = in.ReadU16();
    h.triggerKind = in.ReadU8();
    h.dataKind = in.ReadU8();
    if (h.flags & NUMIN_FLAGS_WORD)
        h.word = in.ReadU16();
    return in.Ok() || Refuse(QStringLiteral("the input head runs past the record"));
}

// Gives null without reading when the device is absent, so null alone does not tell absent from
// failed; ReadInputDevices compares it with the flags for that.
std::unique_ptr<CDeviceInfo> OptionalDevice(ByteReader& in, bool present, int size)
{
    return present ? ReadDeviceCode(in, size) : nullptr;
}

bool ReadInputDevices(ByteReader& in, InputFields& f)
{
    const InputHead& h = f.head;
    f.write = ReadDeviceCode(in, DataWidthOf(h.dataKind).size);
    f.offset = OptionalDevice(in, h.flags & NUMIN_OFFSET_DEVICE, 2);
    f.completion = OptionalDevice(in, h.flags & NUMIN_COMPLETION_DEVICE, 1);
    f.autoCursor = OptionalDevice(in, h.word & NUMIN_AUTO_CURSOR_DEVICE, 1);
    f.interlock = OptionalDevice(in, h.word & NUMIN_INTERLOCK_DEVICE, 1);
    const bool missing = !f.write || (!f.offset && (h.flags & NUMIN_OFFSET_DEVICE)) ||
                         (!f.completion && (h.flags & NUMIN_COMPLETION_DEVICE)) ||
                         (!f.autoCursor && (h.word & NUMIN_AUTO_CURSOR_DEVICE)) ||
                         (!f.interlock && (h.word & NUMIN_INTERLOCK_DEVICE));
    if (!in.Ok() || missing)
        return Refuse(QStringLiteral("a device code of the input runs past the record or does not decode"));
    return true;
}

// Unlike a display range, a case starts directly with its condition, with no byte to skip. A null
// range is refused like a negative length, so f.cases holds no null entry when this returns.
bool ReadInputCases(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> record, ByteReader& in,
                    InputFields& f)
{
    const uint8_t count = in.ReadU8();
    if (!in.Ok())
        return Refuse(QStringLiteral("the input-case count runs past the record"));
    for (uint8_t i = 0; i < count; ++i) {
        CRange* raw = nullptr;
        const int length = factory._MakeRange(&raw, record.subspan(in.Pos()), parent);
        std::unique_ptr<CRange> range(raw);
        if (length < 0 || !range)
            return Refuse(QStringLiteral("input case %1 of %2 does not parse").arg(i + 1).arg(count));
        in.Skip(size_t(length));
        f.cases.push_back(std::move(range));
    }
    return true;
}

bool ReadInputFields(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> record, InputFields& f)
{
    ByteReader in(record);
    if (!ReadInputHead(in, f.head))
        return false;
    const InputHead& h = f.head;
    CActionTrigger* raw = nullptr;
    const int length = factory._MakeTrigger(&raw, h.triggerKind, record.subspan(in.Pos()));
    f.trigger.reset(raw);
    if (length < 0 || !f.trigger)
        return Refuse(QStringLiteral("the input trigger of kind %1 does not parse").arg(h.triggerKind));
    in.Skip(size_t(length));
    if (h.flags & NUMIN_KEYPAD_POSITION) {
        in.Skip(1);
        f.keypadX = in.ReadI16();
        f.keypadY = in.ReadI16();
    }
    if (!ReadInputDevices(in, f))
        return false;
    if (h.word & NUMIN_COMPLETION_RESET)
        f.resetTime = in.ReadU32();
    // The record holds the maximum first, while NewAdapter takes the minimum first.
    f.maximum = in.ReadU32();
    f.minimum = in.ReadU32();
    if (h.flags & NUMIN_SCRIPT)
        f.script = in.ReadU16();
    if (h.word & NUMIN_SCALING) {
        for (uint32_t& limit : f.limits)
            limit = in.ReadU32();
    }
    if (!in.Ok())
        return Refuse(QStringLiteral("the limits of the input run past the record"));
    if (!ReadInputCases(factory, parent, record, in, f))
        return false;
    f.display = record.subspan(in.Pos());
    // _CreateIONumObject takes the format from the second byte of the display part, so fewer than
    // 2 bytes are refused here.
    return f.display.size() >= 2 || Refuse(QStringLiteral("the input has no display part"));
}

// Returns 0 for no keypad, which makes ConfigureAdapter switch its use off. NUMIN_PROJECT_KEYPAD
// stands for the project's own screen, chosen by display format; formats other than float and hex
// share the decimal one.
uint32_t KeypadScreenOf(const InputHead& h, uint8_t format)
{
    uint32_t number = h.keypadNumber;
    if (number == NUMIN_PROJECT_KEYPAD) {
        const CProjectProperty* property = CProjectProperty::GetInstance();
        if (!property)
            number = 0;
        else if (format == NUM_FORMAT_FLOAT)
            number = property->GetFloatScreenID();
        else if (format == NUM_FORMAT_HEX)
            number = property->GetHexScreenID();
        else
            number = property->GetDecScreenID();
    }
    // Kind 2 and number 7 give 0x20007. Number 0 is handled apart, since the kind alone would turn
    // no keypad into screen 0x20000.
    return number == 0 ? 0 : (uint32_t(h.keypadKind) << 16 | number);
}

// Moves the devices, cases and trigger out of f. Whatever else needs them, such as the device
// copies for the display, has to be taken before this call.
void ConfigureAdapter(CInputBufferAdapter& adapter, InputFields& f, const CGraphicFactory::InputOrder& order,
                      uintptr_t screenKey, uint8_t format)
{
    const InputHead& h = f.head;
    const uint16_t w = h.word;
    adapter.SetCompletionReset((w & NUMIN_COMPLETION_RESET) ? 1 : 0, f.resetTime);
    adapter.SetGroupOrderInfo(order.member, uint32_t(screenKey), h.keypadKind, order.group, order.key);
    adapter.SetPrefillValue((w & NUMIN_PREFILL) != 0);
    if (h.flags & NUMIN_SCRIPT)
        adapter.SetScript(1, f.script);
    adapter.SetScaling(w & NUMIN_SCALING, w & NUMIN_SCALE_ROUNDING, int32_t(f.limits[0]), int32_t(f.limits[1]),
                       int32_t(f.limits[2]), int32_t(f.limits[3]));
    for (std::unique_ptr<CRange>& range : f.cases) {
        // Has to happen before AddInputCase, as the release there leaves range null.
        if (format == NUM_FORMAT_FLOAT)
            range->SetTermsFlag(1);
        adapter.AddInputCase(range.release());
    }
    adapter.ReplaceDevice(f.write.release(), true);
    adapter.SetOffsetDevice(f.offset.release());
    adapter.SetCompletionDevice(f.completion.release());
    adapter.SetAutoCursorDevice(f.autoCursor.release());
    adapter.SetInterlockDevice(f.interlock.release(), (w & NUMIN_INTERLOCK_STATE) ? 1 : 0);
    const DataWidth width = DataWidthOf(h.dataKind);
    adapter.SetMask(width.mask, width.shift);
    const uint32_t keypad = KeypadScreenOf(h, format);
    adapter.SetUseKeypad(keypad != 0 ? 1 : 0);
    adapter.SetKeypadScreen(keypad);
    adapter.SetDataFormat(h.dataKind, format);
    adapter.SetTrigger(f.trigger.release());
}

// The action gets a default trigger made from an empty span, while the trigger read from the input
// record goes to the adapter. The adapter is only referred to here and belongs to the display
// object.
CNumericInputAction* NewInputAction(CGraphicFactory& factory, const InputHead& h, CInputBufferAdapter* adapter)
{
    auto action = std::make_unique<CNumericInputAction>();
    CActionTrigger* trigger = nullptr;
    factory._MakeTrigger(&trigger, TRIGGER_DEFAULT, {});
    action->SetTrigger(trigger);
    action->SetActivator(new CDefaultActivator);
    action->SetSecurityLevel(h.security);
    action->SetInputAdapter(adapter);
    action->SetUseLog((h.word & NUMIN_OPERATION_LOG) != 0);
    return action.release();
}

}  // namespace

// The plate form: the picture is a plate, and the ranges bring colours for it when one was made.
bool CGraphicFactory::_CreateONumObject(CGraphic* parent, std::span<const uint8_t> record, uint16_t id,
                                        uint16_t depth, const NumDisplayGiven& given, bool& noPicture,
                                        CGraphic** out)
{
    return NumDisplayBuild(*this, parent, record, false, given).Run(id, depth, noPicture, out);
}

// The raster form: the picture is an image kind and id, so no plate is made and the ranges carry
// no colours.
bool CGraphicFactory::_CreateONumObjectRaster(CGraphic* parent, std::span<const uint8_t> record, uint16_t id,
                                              uint16_t depth, const NumDisplayGiven& given, bool& noPicture,
                                              CGraphic** out)
{
    return NumDisplayBuild(*this, parent, record, true, given).Run(id, depth, noPicture, out);
}

// False means that the input fields, or the pair of format and data kind, were refused. Once the
// display part is tried the result is true, and an object that was not built or not taken by the
// parent shows only as null in out and outAdapter.
bool CGraphicFactory::_CreateIONumObject(CGraphic* parent, std::span<const uint8_t> record, uint16_t id,
                                         uint16_t depth, uintptr_t screenKey, uint16_t embeddingDepth,
                                         bool& noPicture, CGraphic** out, CInputBufferAdapter** outAdapter)
{
    if (out)
        *out = nullptr;
    if (outAdapter)
        *outAdapter = nullptr;
    InputFields f;
    if (!ReadInputFields(*this, parent, record, f))
        return false;
    const InputHead& h = f.head;
    const uint8_t format = f.display[1];
    std::unique_ptr<CInputBufferAdapter> adapter =
        NewAdapter(format, h.dataKind, f.minimum, f.maximum, (h.word & NUMIN_HIDDEN) != 0);
    if (!adapter)
        return Refuse(QStringLiteral("display format %1 takes no input of data kind 0x%2")
                          .arg(format)
                          .arg(h.dataKind, 2, 16, QLatin1Char('0')));
    // Made before ConfigureAdapter, which needs the order and also releases f.autoCursor; after
    // that the test for an auto-cursor device would be false.
    const InputOrder order = _MakeInputOrder(parent, screenKey, embeddingDepth, depth, h.orderNumber, h.group,
                                             h.word & NUMIN_GROUP_MEMBER, f.autoCursor != nullptr);
    NumDisplayGiven given;
    given.keypadX = f.keypadX;
    given.keypadY = f.keypadY;
    // Without devices of its own the display shows the device that the input writes. It gets
    // copies, because ConfigureAdapter gives the originals to the adapter.
    if (!(h.flags & NUMIN_OWN_DISPLAY_DEVICES)) {
        given.value = new CDeviceInfo(*f.write);
        given.offset = f.offset ? new CDeviceInfo(*f.offset) : nullptr;
    }
    // With input scaling these limits replace those of the display part; otherwise the display
    // part's own stand.
    given.scalingOverride = (h.word & NUMIN_SCALING) != 0;
    given.limits = f.limits;
    ConfigureAdapter(*adapter, f, order, screenKey, format);
    // A plain pointer for use after the display has taken the owner; it is valid only while the
    // object exists.
    CInputBufferAdapter* kept = adapter.get();
    given.adapter = adapter.release();
    given.action = NewInputAction(*this, h, kept);
    CActionTrigger* actionTrigger = given.action->GetTrigger();
    // The display owns the adapter and the action from here on, built or not.
    CGraphic* object = nullptr;
    if (h.flags & NUMIN_PLATE_DISPLAY)
        _CreateONumObject(parent, f.display, id, depth, given, noPicture, &object);
    else
        _CreateONumObjectRaster(parent, f.display, id, depth, given, noPicture, &object);
    // No object means that the adapter and the action are gone too, so kept and actionTrigger must
    // not be used past this point.
    if (!object)
        return true;
    if (out) {
        *out = object;
    } else if (!parent || !parent->Add(object)) {
        // Frees the adapter and the action along with the object, so the function has to leave
        // before the group is joined.
        delete object;
        return true;
    }
    // Only an adapter whose object stands joins its group.
    _JoinInputOrder(order, parent, screenKey, kept, actionTrigger);
    if (outAdapter)
        *outAdapter = kept;
    return true;
}
