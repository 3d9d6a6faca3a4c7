/*
 * Builds alarm elements from section data and reports how many bytes of it were used. A creator
 * draws an id, then makes a bit or a range element; range data passes through _MakeRange and
 * _InsertExpressions, whose returned lengths tell the caller where the next part begins. A
 * negative length means malformed data and ends the record, and what was half built is freed by
 * its unique_ptr. A history record goes on with its text and with extras that CAlarmInfo receives
 * under the element's id.
 */
#include "alertor/factory/AlarmElementFactory.h"

#include "alertor/devices/AlarmDevices.h"
#include "alertor/engine/AlarmElement.h"
#include "kernit/conditions/Range.h"
#include "kernit/project/AlarmInfo.h"
#include "kernit/project/DeviceCodeReader.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <memory>

using platform::ByteReader;

std::atomic<uint32_t> CAlarmElementFactory::t_AlarmID{0};
// Counters are raised before use, so the first id from here is 0x10001. The shared counter would
// have to give out 65537 ids to reach the same number.
std::atomic<uint32_t> CAlarmElementFactory::t_nHistoryAlarmID{0x10000};
std::atomic<int> CAlarmElementFactory::t_bAssignNewID{0};

namespace {

constexpr int kRefSlots = 10;

int Malformed(const char* what)
{
    platform::DebugLog(QStringLiteral("alarm section: %1 runs past its data or has an unknown kind")
                           .arg(QLatin1String(what)));
    return CAlarmElementFactory::kMalformed;
}

// The value width of a range's data kind: 16-bit kinds read 2 bytes.
int RangeValueSize(uint8_t dataKind)
{
    // Kinds 0, 1 and 4 take 2 bytes; the rest, unknown ones included, take 4.
    return dataKind == 0 || dataKind == 1 || dataKind == 4 ? 2 : 4;
}

}  // namespace

uint32_t CAlarmElementFactory::GetAlarmID() { return ++t_AlarmID; }

uint32_t CAlarmElementFactory::GetHistoryAlarmID()
{
    // Only the exact value 1 selects the separate counter; otherwise history alarms share the
    // numbering of the other types.
    return t_bAssignNewID == 1 ? ++t_nHistoryAlarmID : ++t_AlarmID;
}

int CAlarmElementFactory::DeviceSizeOf(uint8_t dataKind)
{
    // The high digit gives the size: 0x00 is 1 byte, 0x13 is 2 and 0x23 is 4.
    switch (dataKind >> 4) {
    case 0: return 1;
    case 1: return 2;
    default: return 4;
    }
}

CAlarmElement* CAlarmElementFactory::_CreateBitAlarm(const CDeviceInfo& device, E_AlarmType type,
                                                     uint32_t listId, uint32_t id, uint16_t number,
                                                     uint8_t option)
{
    return new CBitAlarmElement(device, type, listId, id, number, option);
}

CAlarmElement* CAlarmElementFactory::CreateSystemAlarmElement(uint16_t, uint32_t listId,
                                                              uint16_t number, uint8_t option,
                                                              const CDeviceInfo& device,
                                                              E_AlarmType type, uint8_t,
                                                              const QString& message)
{
    const uint32_t id = GetAlarmID();
    // A bit element reads one byte, so a device of another size gets no element. The id drawn
    // above stays used.
    if (device.m_Device.m_nSize != 1)
        return nullptr;
    CAlarmElement* element = _CreateBitAlarm(device, type, listId, id, number, option);
    element->SetAlarmMsg(message);
    return element;
}

CAlarmElement* CAlarmElementFactory::CreateFlowAlarmElement(uint16_t, uint32_t listId,
                                                            uint16_t number, uint8_t option,
                                                            const CDeviceInfo& device,
                                                            E_AlarmType type, uint8_t displayByte,
                                                            uint16_t textId)
{
    const uint32_t id = GetAlarmID();
    if (device.m_Device.m_nSize != 1)
        return nullptr;
    CAlarmElement* element = _CreateBitAlarm(device, type, listId, id, number, option);
    // The group is 0 because _Execute passes no group to a flow action.
    element->SetTextInfo(0, displayByte, textId, 0);
    return element;
}

int CAlarmElementFactory::_CreateRangeAlarm(CAlarmElement** element, const CDeviceInfo& device,
                                            E_AlarmType type, uint32_t listId, uint32_t id,
                                            uint8_t dataKind, uint16_t number, uint8_t option,
                                            bool withRanges, std::span<const uint8_t> data)
{
    *element = nullptr;
    std::unique_ptr<CAbstractRangeAlarmElement> made;
    // The high digit sets the width, 1 for 16 bits and 2 for 32; the low digit sets the form, 1
    // for signed, 2 for unsigned and 3 for BCD. So 0x13 is a 16-bit BCD word.
    switch (dataKind) {
    case 0x11:
        made.reset(
            new CRangeAlarmElement<int16_t>(device, type, listId, id, number, option, false));
        break;
    case 0x12:
    case 0x13:
        made.reset(new CRangeAlarmElement<uint16_t>(device, type, listId, id, number, option,
                                                    dataKind == 0x13));
        break;
    case 0x22:
    case 0x23:
        made.reset(new CRangeAlarmElement<uint32_t>(device, type, listId, id, number, option,
                                                    dataKind == 0x23));
        break;
    default:
        // Other kinds with low digit 1, such as 0x21, become signed 32-bit elements. The rest,
        // such as 0x14, return 0 with a null element, which callers do not treat as malformed.
        if ((dataKind & 0x0F) != 1)
            return 0;
        made.reset(
            new CRangeAlarmElement<int32_t>(device, type, listId, id, number, option, false));
    }
    int used = 0;
    // Range data is present when the caller says so or option bit 3 is set. Otherwise the element
    // keeps no ranges and never raises its alarm.
    if (withRanges || (option & 0x08)) {
        ByteReader in(data);
        const uint8_t count = in.ReadU8();
        if (in.Failed())
            return Malformed("range count");
        used = 1;
        for (uint8_t i = 0; i < count; ++i) {
            CRange* range = nullptr;
            // Each range starts where the last one ended: after the count byte, a first range of
            // 14 bytes puts the second at offset 15. subspan needs an offset within the data, so a
            // returned length must count only bytes really read.
            const int length = _MakeRange(&range, data.subspan(size_t(used)));
            // A failed parse leaves range null, and SetRangeObj ignores null, so this may come
            // before the length check.
            made->SetRangeObj(range);
            if (length < 0)
                return kMalformed;
            used += length;
        }
    }
    *element = made.release();
    return used;
}

int CAlarmElementFactory::_MakeRange(CRange** out, std::span<const uint8_t> data)
{
    *out = nullptr;
    ByteReader in(data);
    // The head is four bytes: reference kind, data kind, one skipped byte and the number of terms.
    // A single check covers all four.
    const uint8_t referenceKind = in.ReadU8();
    const uint8_t dataKind = in.ReadU8();
    in.Skip(1);
    const uint8_t count = in.ReadU8();
    if (in.Failed())
        return Malformed("range");
    const int valueSize = RangeValueSize(dataKind);
    std::unique_ptr<CRange> range;
    // These two kinds carry no reference data, so the terms follow the head directly.
    if (referenceKind == 0 || referenceKind == 1) {
        range = std::make_unique<CRange>(referenceKind, nullptr, nullptr, dataKind, nullptr);
    } else if (referenceKind == RANGE_SRC_DEVICE) {
        auto device = TakeDeviceCode(in, valueSize, true);
        if (!device)
            return Malformed("range device");
        range = std::make_unique<CRange>(referenceKind, nullptr, device.get(), dataKind,
                                         &CAlarmDevices::ReadMonitored);
    } else if (referenceKind == RANGE_SRC_CONST) {
        const int32_t constant = in.ReadI32();
        if (in.Failed())
            return Malformed("range constant");
        range = std::make_unique<CRange>(referenceKind, &constant, nullptr, dataKind, nullptr);
    } else {
        return Malformed("range kind");
    }
    // The terms start after the reference. With a constant one that is 4 + 4 = 8; a single
    // constant term adds 2 + 4 = 6, so the range returns 14.
    const size_t head = in.Pos();
    const int terms =
        _InsertExpressions(range.get(), data.subspan(head), dataKind, count, valueSize);
    if (terms < 0)
        return kMalformed;
    *out = range.release();
    return int(head) + terms;
}

int CAlarmElementFactory::_InsertExpressions(CRange* range, std::span<const uint8_t> data,
                                             uint8_t dataKind, uint8_t count, int valueSize)
{
    ByteReader in(data);
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t kind = in.ReadU8();
        const uint8_t op = in.ReadU8();
        if (in.Failed())
            return Malformed("range term");
        // Such a term is complete after its kind and operator; no operand bytes follow.
        if (kind == 0 || kind == 1) {
            range->AddObjValueTerm(dataKind, op);
        } else if (kind == RANGE_SRC_DEVICE) {
            auto device = TakeDeviceCode(in, valueSize, true);
            if (!device)
                return Malformed("range term device");
            // A term's device is read directly, while the range's reference device goes through
            // the monitored value.
            range->AddDeviceTerm(dataKind, op, *device, &CAlarmDevices::ReadAtOnce);
        } else if (kind == RANGE_SRC_CONST) {
            // A constant takes 4 bytes in the data even when the value size is 2; that size
            // matters only for device codes.
            const uint32_t constant = in.ReadU32();
            if (in.Failed())
                return Malformed("range term constant");
            range->AddConstTerm(dataKind, op, constant);
        } else {
            // The length of an unknown kind is unknown too, so the parser cannot step over it and
            // gives up.
            return Malformed("range term kind");
        }
    }
    return int(in.Pos());
}

int CAlarmElementFactory::CreateHistoryAlarmElement(
    CAlarmElement** element, uint16_t, uint32_t groupId, uint32_t listId, uint8_t dataKind,
    uint8_t displayByte, uint16_t number, uint8_t option, uint16_t extendedOption,
    const CDeviceInfo& device, E_AlarmType type, std::span<const uint8_t> data)
{
    *element = nullptr;
    // The same id goes to the element and to its extras, which ties the two together.
    const uint32_t id = GetHistoryAlarmID();
    std::unique_ptr<CAlarmElement> made;
    int used = 0;
    if (dataKind == 0) {
        made.reset(_CreateBitAlarm(device, type, listId, id, number, option));
    } else {
        CAlarmElement* ranged = nullptr;
        // Passing false leaves it to option bit 3 whether ranges precede the text.
        used = _CreateRangeAlarm(&ranged, device, type, listId, id, dataKind, number, option, false,
                                 data);
        made.reset(ranged);
        if (used < 0)
            return kMalformed;
    }
    // From here made may be null because of an unsupported data kind; text and extras are still
    // read and counted.
    ByteReader in(data.subspan(size_t(used)));
    if (option & 0x04) {
        // With option bit 2 set, one byte is read and dropped in place of the two-byte text id.
        in.ReadU8();
        if (made)
            made->SetAlarmMsg(QString());
    } else {
        const uint16_t textId = in.ReadU16();
        if (made)
            made->SetAlarmTextInfo(groupId, displayByte, textId);
    }
    if (in.Failed())
        return Malformed("history alarm text");
    used += int(in.Pos());
    // Extras are read before the element is handed out, so if they are malformed the caller gets
    // null and made deletes the element.
    const int extras = ReadExtras(id, option, extendedOption, device, data.subspan(size_t(used)));
    if (extras < 0)
        return kMalformed;
    *element = made.release();
    // A bit alarm with a text id and no extras returns 0 + 2 + 0 = 2.
    return used + extras;
}

int CAlarmElementFactory::ReadExtras(uint32_t id, uint8_t option, uint16_t extendedOption,
                                     const CDeviceInfo& device, std::span<const uint8_t> data)
{
    ByteReader in(data);
    // Each field is present only when its option bit is set, and the order of reading is the order
    // in the data. An absent field takes no bytes and keeps its default.
    const uint16_t detailsWnd = (option & 0x02) ? in.ReadU16() : 0;
    std::unique_ptr<CDeviceInfo> countDevice;
    if (extendedOption & 0x01) {
        countDevice = TakeDeviceCode(in, 2, true);
        if (!countDevice)
            return Malformed("history alarm count device");
    }
    uint16_t optionLength = 0;
    QByteArray displayOptions;
    if (extendedOption & 0x04) {
        optionLength = in.ReadU16();
        const auto bytes = in.Take(optionLength);
        displayOptions =
            QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    AlarmDeviceList refDevices(kRefSlots);
    // Both lists have their ten entries from the start and are indexed by slot. A slot that gets
    // no device keeps all-ones in both words.
    std::vector<_DEVDISP_INFO> shows(kRefSlots, _DEVDISP_INFO{0xFFFFFFFFu, 0xFFFFFFFFu});
    if (extendedOption & 0x02) {
        const uint8_t count = in.ReadU8();
        // The Ok test ends the loop once data runs out, so a large count cannot keep it going.
        for (uint8_t i = 0; i < count && in.Ok(); ++i) {
            const uint8_t slot = in.ReadU8();
            uint32_t word1 = in.ReadU32();
            const uint32_t word2 = in.ReadU32();
            // The low byte of the first word is the data kind and gives the device size:
            // 0x00000112 has kind 0x12, so 2 bytes. It is taken here because word1 may be replaced
            // below.
            const uint8_t kind = static_cast<uint8_t>(word1);
            // The code is read even if the slot turns out to be unusable, so that the next entry
            // starts at the right byte.
            auto refDevice = TakeDeviceCode(in, DeviceSizeOf(kind), true);
            if (kind == 0)
                word1 = 0x00000100u;
            // Only ten slots exist; a device for another is left out.
            if (!refDevice || slot >= kRefSlots)
                continue;
            // A later entry for the same slot replaces the earlier one.
            refDevices[slot] = std::move(refDevice);
            shows[slot] = {word1, word2};
        }
    }
    // Checked before anything is stored, so a record cut short adds no extras to CAlarmInfo.
    if (in.Failed())
        return Malformed("history alarm extras");
    if (CAlarmInfo* alarms = CAlarmInfo::Instance())
        alarms->AddAlarmExtraInfo(id, detailsWnd, (option & 0x10) != 0, device,
                                  std::move(countDevice), optionLength, displayOptions,
                                  std::move(refDevices), std::move(shows));
    return int(in.Pos());
}

int CAlarmElementFactory::CreateSoundAlarmElement(CAlarmElement** element, uint16_t, uint32_t,
                                                  uint32_t secondWord, uint8_t dataKind,
                                                  uint16_t number, uint16_t optionWord,
                                                  const CDeviceInfo& device, uint32_t soundWord,
                                                  int16_t soundValue, std::span<const uint8_t> data)
{
    *element = nullptr;
    const uint32_t id = GetAlarmID();
    // The sound record keeps the alarm-on-0 flag in bit 1 of its option word.
    const uint8_t option = (optionWord & 0x02) ? 0x20 : 0;
    int used = 0;
    CAlarmElement* made = nullptr;
    if (dataKind == 0) {
        // The element's list id receives secondWord; the unnamed parameter before it is not used.
        made = _CreateBitAlarm(device, AT_SOUND, secondWord, id, number, option);
    } else {
        // The option made above holds at most 0x20, never bit 3, so the true argument is what
        // makes the range data get read.
        used = _CreateRangeAlarm(&made, device, AT_SOUND, secondWord, id, dataKind, number, option,
                                 true, data);
        if (used < 0)
            return kMalformed;
    }
    // An unsupported kind or a record without an element leaves made null. A plain pointer is
    // enough, because nothing between here and the hand-over returns early.
    if (made)
        made->SetSoundInfo(soundWord, soundValue);
    *element = made;
    return used;
}
