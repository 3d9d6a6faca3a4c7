// The clocks of the screen object data (category 6): a date, a weekday and a
// time over a vector or a raster background, from the PC's clock or from a
// partner object of the same screen.

#include "platform/DebugLog.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/factory/GraphicFactory.h"
#include "vistel/factory/ObjectRecordParts.h"
#include "vistel/objects/DigitalClockObject.h"
#include "vistel/objects/DrawObjImage.h"
#include "vistel/objects/WMFPlate.h"
#include "vistel/screens/Screen.h"
#include "vistel/texts/TextDirectElem.h"

#include <memory>

using platform::ByteReader;

namespace {

constexpr uint8_t kClockVector = 1;
constexpr uint8_t kClockRaster = 3;
// The bits are tested one by one, so they combine freely: 0xC4 asks for date (0x80), time (0x40)
// and weekday (0x04). Only kFlagTriggerKind changes the record's layout, by adding one byte to the
// head.
constexpr uint8_t kFlagWeekday = 0x04;
constexpr uint8_t kFlagTwoDigits = 0x08;
constexpr uint8_t kFlagTriggerKind = 0x20;
constexpr uint8_t kFlagTime = 0x40;
constexpr uint8_t kFlagDate = 0x80;
constexpr uint8_t kVectorKind = 16;
constexpr uint32_t kNoImageId = 0xFFFFFFFFu;

// Returns false in every case, so a reader can end with "in.Ok() || RunsPast(...)" and log and
// report a failure in one expression.
bool RunsPast(const char* what)
{
    platform::DebugLog(QStringLiteral("Screen data: clock record refused: its %1 runs past the end of the record")
                           .arg(QLatin1String(what)));
    return false;
}

// Keeps the parsed parts until the whole record has been read, so that a failure half-way frees
// the trigger, plate and text by itself. MakeClock releases these pointers into the clock, so one
// set of fields serves one clock.
struct ClockFields {
    uint16_t id = 0;
    uint16_t depth = 0;
    uint8_t flags = 0;
    uint8_t sourceKind = 0;
    std::unique_ptr<CActionTrigger> trigger;
    uint32_t partnerKey = 0;
    uint8_t imageKind = 0;
    uint32_t imageId = kNoImageId;
    std::unique_ptr<CWMFPlate> plate;
    bool hasImageRect = false;
    QRect imageRect;
    uint8_t dateForm = 0;
    uint8_t timeForm = 0;
    QRect textRect;
    std::unique_ptr<CTextDirectElem> text;
};

bool ReadHead(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record, ClockFields& fields)
{
    fields.id = in.ReadU16();
    fields.depth = in.ReadU16();
    fields.flags = in.ReadU8();
    fields.sourceKind = in.ReadU8();
    // With the flag clear no byte is consumed; reading one regardless would shift everything after
    // it.
    const uint8_t triggerKind = (fields.flags & kFlagTriggerKind) ? in.ReadU8() : TRIGGER_DEFAULT;
    // Checked before the subspan below, which needs an offset inside the record.
    if (!in.Ok())
        return RunsPast("head");
    CActionTrigger* trigger = nullptr;
    const int length = factory._MakeTrigger(&trigger, triggerKind, record.subspan(in.Pos()));
    fields.trigger.reset(trigger);
    // A negative length has to be caught here: cast to size_t for Skip, -1 would become a huge
    // count.
    if (length < 0 || !fields.trigger)
        return RunsPast("trigger");
    in.Skip(size_t(length));
    // Other sources have no key bytes in the record, and partnerKey stays 0.
    if (fields.sourceKind >= CLOCK_SOURCE_PARTNER_FIRST) {
        const uint16_t high = in.ReadU16();
        const uint32_t low = in.ReadU32();
        in.Skip(2);
        // The high part is added to a full 32-bit low part, not joined to a 16-bit one: high
        // 0x0001 and low 0x00020003 give 0x00030003.
        fields.partnerKey = (uint32_t(high) << 16) + low;
    }
    return in.Ok() || RunsPast("partner key");
}

bool ReadVectorBackground(CGraphicFactory& factory, ByteReader& in, std::span<const uint8_t> record,
                          ClockFields& fields)
{
    fields.imageKind = kVectorKind;
    if (!ReadPlateRecord(factory, in, record, fields.plate))
        return RunsPast("image plate");
    // A plate is optional: reading can succeed and leave it null. The image id then stays
    // kNoImageId and the clock has no image rectangle.
    if (fields.plate) {
        fields.imageId = fields.plate->GetImageID();
        fields.hasImageRect = true;
        fields.imageRect = QRect(fields.plate->GetX(), fields.plate->GetY(), fields.plate->GetWidth(),
                                 fields.plate->GetHeight());
    }
    return true;
}

bool ReadRasterBackground(ByteReader& in, ClockFields& fields)
{
    fields.imageKind = in.ReadU8();
    fields.imageId = in.ReadU32();
    // The rectangle is in the record only when there is an image, so it must not be read for
    // kNoImageId.
    if (fields.imageId != kNoImageId) {
        fields.hasImageRect = true;
        fields.imageRect = ReadObjectRect(in);
    }
    return in.Ok() || RunsPast("background image");
}

// Reads strictly in record order, since each part starts where the previous one ended. The subtype
// is not in these bytes; it comes from the caller and picks the background layout.
bool ReadClock(CGraphicFactory& factory, std::span<const uint8_t> record, uint8_t subtype, ClockFields& fields)
{
    ByteReader in(record);
    if (!ReadHead(factory, in, record, fields))
        return false;
    const bool background = subtype == kClockVector ? ReadVectorBackground(factory, in, record, fields)
                                                    : ReadRasterBackground(in, fields);
    if (!background)
        return false;
    fields.dateForm = in.ReadU8();
    fields.timeForm = in.ReadU8();
    fields.textRect = ReadObjectRect(in);
    if (!in.Ok())
        return RunsPast("text rectangle");
    fields.text = std::make_unique<CTextDirectElem>();
    CTextDirectElem* text = fields.text.get();
    const int length = factory._MakeTextPropDirect(&text, record.subspan(in.Pos()), true);
    return length >= 0 || RunsPast("text properties");
}

// Moves the trigger, plate and text out of the fields with release(), which leaves those pointers
// null afterwards.
std::unique_ptr<CDigitalClockObject> MakeClock(CGraphic* parent, ClockFields& fields)
{
    const uint8_t flags = fields.flags;
    auto clock = std::make_unique<CDigitalClockObject>(
        parent->GetDrawDC(), fields.depth, (flags & kFlagDate) ? 1 : 0, fields.dateForm, (flags & kFlagTime) ? 1 : 0,
        fields.timeForm, (flags & kFlagWeekday) ? 1 : 0, (flags & kFlagTwoDigits) ? 1 : 0, fields.sourceKind);
    clock->SetPartnerObjectID(fields.partnerKey);
    clock->SetObjectID(fields.id);
    clock->SetTrigger(fields.trigger.release());
    clock->SetImage(fields.imageKind, fields.imageId);
    if (fields.plate)
        clock->GetDrawObjImage()->SetWMFPlate(fields.plate.release());
    clock->SetTextElement(fields.text.release());
    // The background decides the object's area; a clock without one shrinks to its text rectangle.
    const QRect area = fields.hasImageRect ? fields.imageRect : fields.textRect;
    clock->SetObjectRect(area.x(), area.y(), area.width(), area.height());
    clock->SetTextRect(fields.textRect.x(), fields.textRect.y(), fields.textRect.width(), fields.textRect.height());
    clock->SetTransparent(true, 0xFF00FF);
    // A parent that is not a CScreen leaves the clock without an object container.
    if (auto* screen = dynamic_cast<CScreen*>(parent))
        clock->SetObjectContainer(screen->GetObjectMap());
    return clock;
}

bool BuildClock(CGraphicFactory& factory, CGraphic* parent, std::span<const uint8_t> record, uint8_t subtype)
{
    ClockFields fields;
    if (!parent || !ReadClock(factory, record, subtype, fields))
        return false;
    std::unique_ptr<CDigitalClockObject> clock = MakeClock(parent, fields);
    // The parent owns the clock only when Add returns true; otherwise the unique_ptr destroys it
    // on return.
    if (parent->Add(clock.get()))
        clock.release();
    return true;
}

}  // namespace

// An unknown subtype returns false before the record is touched and without a log line.
bool CGraphicFactory::_CreateIndirectClock(CGraphic* parent, std::span<const uint8_t> record, uint8_t subtype)
{
    switch (subtype) {
    case kClockVector: return _CreateDigitClock(parent, record);
    case kClockRaster: return _CreateDigitClockRaster(parent, record);
    default: return false;
    }
}

bool CGraphicFactory::_CreateDigitClock(CGraphic* parent, std::span<const uint8_t> record)
{
    return BuildClock(*this, parent, record, kClockVector);
}

bool CGraphicFactory::_CreateDigitClockRaster(CGraphic* parent, std::span<const uint8_t> record)
{
    return BuildClock(*this, parent, record, kClockRaster);
}

void CGraphicFactory::AddClockRows(BuilderTable& table)
{
    table[OBJCAT_CLOCK] = [](CGraphicFactory& factory, const RecordArgs& args) {
        return factory._CreateIndirectClock(args.screen, args.body, args.subtype);
    };
}
