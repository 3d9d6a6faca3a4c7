/*
 * Answers one remote request: the handler is found by method ID, checks the parameters, reads or
 * writes devices through CTimekeepDevices::Current and collects its results in an Answer. Serve
 * then copies these into the response and adds the return parameter. A handler that finds the
 * request malformed leaves through Refuse, which logs the reason. A device that cannot be read,
 * written or named does not make the request fail; that shows in the status or result bytes.
 * Counts from the request are limited before buffers are sized by them.
 */
#include "timekeep/link/SchLinkService.h"

#include "include/LinkMethods.h"
#include "meshwire/LinkConstants.h"
#include "meshwire/NimLMethod.h"
#include "meshwire/NimLParam.h"
#include "meshwire/NimLPayloadFactory.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "timekeep/devices/TimekeepDevices.h"
#include "timekeep/link/SchDeviceEntry.h"

#include <QString>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Devices = std::vector<CDeviceInfo>;

constexpr uint32_t kMax = CSchLinkService::kMaxAnswerBytes;

// What a served method answers: data parameters in order.
struct Answer {
    struct Param {
        uint8_t typeId;
        Bytes data;
    };
    std::vector<Param> params;

    void Add(uint8_t typeId, Bytes data) { params.push_back({typeId, std::move(data)}); }
};

bool Refuse(const CNimLMethod& request, const char* why)
{
    // The return value is false in every case, so a failed check can log and leave in one
    // statement.
    platform::DebugLog(QStringLiteral("remote schedule link: method %1 (sub-ID %2) refused: %3")
                           .arg(request.GetMethodID())
                           .arg(request.GetMethodSubID())
                           .arg(QLatin1String(why)));
    return false;
}

// The data of a request parameter; none when the slot is empty.
std::optional<std::span<const uint8_t>> ParamBytes(const CNimLMethod& request, int index)
{
    const CNimLParam* param = request.GetParameter(index);
    if (!param)
        return std::nullopt;
    const uint64_t size = param->GetDataSize();
    // An empty parameter is present, unlike a missing one: a count of 0 with an empty entry list
    // is a valid match. It needs no data pointer.
    if (size == 0)
        return std::span<const uint8_t>{};
    if (!param->GetData())
        return std::nullopt;
    // The span points into the request's own data, so it may be used only while the request lives.
    return std::span<const uint8_t>(param->GetData(), static_cast<size_t>(size));
}

// A number carried in 1, 2 or 4 bytes.
bool ReadNumber(const CNimLMethod& request, int index, uint32_t& value)
{
    const auto bytes = ParamBytes(request, index);
    if (!bytes)
        return false;
    platform::ByteReader in(*bytes);
    // The size alone picks the width; the parameter's type ID is not looked at. A size of 0 or 3
    // is refused.
    switch (bytes->size()) {
    case 1: value = in.ReadU8(); return true;
    case 2: value = in.ReadU16(); return true;
    case 4: value = in.ReadU32(); return true;
    default: return false;
    }
}

// Exactly `count` device entries, nothing more or less.
bool ReadEntries(const CNimLMethod& request, int index, uint32_t count, Devices& devices)
{
    const auto bytes = ParamBytes(request, index);
    // The product is formed in 64 bits: a count of 429496730 would need 4294967300 bytes, which 32
    // bits would cut to 4.
    if (!bytes || uint64_t(count) * SCH_DEVICE_ENTRY_SIZE != bytes->size())
        return false;
    platform::ByteReader in(*bytes);
    devices.assign(count, CDeviceInfo{});
    for (CDeviceInfo& device : devices) {
        if (!ReadDeviceEntry(in, device))
            return false;
    }
    return true;
}

// A buffer of `size` bytes that has an address even when empty.
Bytes Buffer(size_t size)
{
    Bytes bytes;
    // The spare byte makes even a buffer of size 0 allocate, so data() is not null. The resize
    // fills with zeros, so a value that no read fills in goes out as 0.
    bytes.reserve(size + 1);
    bytes.resize(size);
    return bytes;
}

Bytes Le32(uint32_t value)
{
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

uint64_t SizeSum(const Devices& devices)
{
    uint64_t sum = 0;
    for (const CDeviceInfo& device : devices)
        sum += device.m_Device.m_nSize;
    return sum;
}

// Count n, n entries and the total of their sizes, as methods 1 and 4 start.
bool ReadDeviceList(const CNimLMethod& request, Devices& devices, uint32_t& total)
{
    uint32_t count = 0;
    // The count is limited first, because ReadEntries makes that many devices. Two devices of 2
    // and 4 bytes come as count 2, 20 entry bytes and total 6.
    if (!ReadNumber(request, 0, count) || count > kMax || !ReadEntries(request, 1, count, devices))
        return Refuse(request, "the device entries do not match their count");
    // With the total equal to the sum, callers can step through a buffer of that size by adding
    // device sizes and never pass its end.
    if (!ReadNumber(request, 2, total) || total != SizeSum(devices) || total > kMax)
        return Refuse(request, "the total is not the sum of the device sizes");
    return true;
}

bool ReadDevices(const CNimLMethod& request, Answer& answer)
{
    Devices devices;
    uint32_t total = 0;
    if (!ReadDeviceList(request, devices, total))
        return false;
    CTimekeepDevices& access = CTimekeepDevices::Current();
    // Both buffers get their final size here, since the group keeps pointers into them that a
    // later resize would break.
    Bytes values = Buffer(total), statuses = Buffer(devices.size());
    // The three group lists run in parallel: the same index in each belongs to the same device.
    Devices group;
    std::vector<void*> groupValues;
    std::vector<uint8_t*> groupStatuses;
    size_t at = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        const uint16_t size = devices[i].m_Device.m_nSize;
        // A registered device whose status is still DEV_STATUS_NONE is not read again; it is
        // answered with that status.
        statuses[i] = access.ReadScreen(devices[i], values.data() + at, size);
        // Devices nobody monitors are read at once, in one go.
        if (statuses[i] == DEV_STATUS_NONE && !access.IsRegistered(devices[i])) {
            group.push_back(devices[i]);
            groupValues.push_back(values.data() + at);
            groupStatuses.push_back(&statuses[i]);
        }
        at += size;
    }
    // The group's results land directly in the slots pointed to, so values and statuses keep the
    // order of the entries.
    if (!group.empty())
        access.ReadGroup(group, groupValues, groupStatuses);
    answer.Add(LINK_TYPE_BYTE, std::move(values));
    answer.Add(LINK_TYPE_BYTE, std::move(statuses));
    return true;
}

// Unit count, one entry and a byte length, as methods 2 and 5 start.
bool ReadBlockHead(const CNimLMethod& request, uint32_t& count, CDeviceInfo& device,
                   uint32_t& length)
{
    Devices one;
    // The count is of units of one device, not of entries, so the entry parameter must be exactly
    // one entry long.
    if (!ReadNumber(request, 0, count) || !ReadEntries(request, 1, 1, one) ||
        !ReadNumber(request, 2, length))
        return Refuse(request, "the unit count, device entry or length is malformed");
    device = one.front();
    return true;
}

bool ReadBlock(const CNimLMethod& request, Answer& answer)
{
    uint32_t count = 0, length = 0, option = 0;
    CDeviceInfo device;
    if (!ReadBlockHead(request, count, device, length))
        return false;
    // With the plain sub-ID the option stays 0.
    if (request.GetMethodSubID() == SCH_LINK_SUB_EXTENDED && !ReadNumber(request, 3, option))
        return Refuse(request, "the read option is malformed");
    // In 32 bits, 0x80000000 units of 2 bytes would give 0 and pass the length test below.
    const uint64_t bytes = uint64_t(count) * device.m_Device.m_nSize;
    if (device.m_Device.m_nSize == 0)
        return Refuse(request, "the device has no size");
    // A longer length is accepted but not filled: 3 units of 2 bytes with length 8 are answered
    // with 6 bytes.
    if (bytes > length)
        return Refuse(request, "the length does not cover the units");
    if (count > kMax || bytes > kMax)
        return Refuse(request, "the block is larger than an answer carries");
    Bytes data = Buffer(bytes);
    uint8_t status = DEV_STATUS_NONE;
    CTimekeepDevices::Current().ReadBlock(device, count, data.data(), &status,
                                          static_cast<int>(option));
    answer.Add(LINK_TYPE_BYTE, std::move(data));
    answer.Add(LINK_TYPE_BYTE, {status});
    return true;
}

bool WriteDevices(const CNimLMethod& request, Answer& answer)
{
    Devices devices;
    uint32_t total = 0;
    if (!ReadDeviceList(request, devices, total))
        return false;
    const auto data = ParamBytes(request, 3);
    if (!data || data->size() != total)
        return Refuse(request, "the data are not of the total size");
    CTimekeepDevices& access = CTimekeepDevices::Current();
    Bytes results = Buffer(devices.size());
    size_t at = 0;
    // A failed write does not stop the loop, and the offset moves on regardless, so the later
    // devices still get their own data.
    for (size_t i = 0; i < devices.size(); ++i) {
        const uint16_t size = devices[i].m_Device.m_nSize;
        // A device without size has nothing to write.
        results[i] = size && access.Write(devices[i], data->data() + at, size, false) ? 1 : 0;
        at += size;
    }
    answer.Add(LINK_TYPE_BYTE, std::move(results));
    return true;
}

bool WriteBlock(const CNimLMethod& request, Answer& answer)
{
    uint32_t count = 0, length = 0, bitFlag = 0;
    CDeviceInfo device;
    if (!ReadBlockHead(request, count, device, length))
        return false;
    if (request.GetMethodSubID() == SCH_LINK_SUB_EXTENDED && !ReadNumber(request, 4, bitFlag))
        return Refuse(request, "the bit flag is malformed");
    const auto data = ParamBytes(request, 3);
    if (!data || data->size() != length)
        return Refuse(request, "the data are not of the length given");
    const uint16_t size = device.m_Device.m_nSize;
    if (size == 0)
        return Refuse(request, "the device has no size");
    CTimekeepDevices& access = CTimekeepDevices::Current();
    bool written = false;
    // Flag 1 writes a single device as a bit: the count is ignored and data beyond the device's
    // size are left unused. Any other value means a block write.
    if (bitFlag == 1) {
        if (length < size)
            return Refuse(request, "the data are shorter than the device");
        written = access.Write(device, data->data(), size, true);
    } else {
        // Unlike a block read, the length must match exactly: 4 units of 2 bytes need 8, and 9 is
        // refused. The limit on the count also keeps the cast to 16 bits below from losing
        // anything.
        if (uint64_t(count) * size != length || count > kMax)
            return Refuse(request, "the length is not the units' size");
        written = access.WriteBlock(device, static_cast<uint16_t>(count), data->data(), size);
    }
    answer.Add(LINK_TYPE_BYTE, {uint8_t(written ? 1 : 0)});
    return true;
}

// The device's name, at most `units` - 1 UTF-16 units, and whether it was named.
bool NameOf(const CDeviceInfo& device, size_t units, std::u16string& name)
{
    // There must be at least one unit, as the search below stops one before the end. DeviceName
    // ensures it with its minimum of 2 bytes, and DeviceNames passes 128.
    std::vector<char16_t> text(units, u'\0');
    const bool named =
        CTimekeepDevices::Current().Name(device, text.data(), unsigned(units * 2)) != 0;
    // The name ends at its NUL, and never runs to the buffer's last unit.
    const auto end = std::find(text.begin(), text.end() - 1, u'\0');
    name.assign(text.begin(), end);
    return named;
}

void AppendUtf16(Bytes& out, const std::u16string& text)
{
    for (char16_t unit : text) {
        // Low byte first, whatever the host's byte order: 0x0041 goes out as 41 00.
        out.push_back(uint8_t(unit & 0xFF));
        out.push_back(uint8_t(unit >> 8));
    }
}

bool DeviceName(const CNimLMethod& request, Answer& answer)
{
    Devices one;
    uint32_t length = 0;
    if (!ReadEntries(request, 0, 1, one) || !ReadNumber(request, 1, length))
        return Refuse(request, "the device entry or buffer length is malformed");
    if (length < 2 || length > kMax)
        return Refuse(request, "the buffer length is out of range");
    std::u16string name;
    // An odd length is rounded down: 7 bytes make 3 units, room for two UTF-16 units and the NUL.
    const bool named = NameOf(one.front(), length / 2, name);
    Bytes bytes;
    AppendUtf16(bytes, name);
    answer.Add(LINK_TYPE_BYTE, std::move(bytes));
    answer.Add(LINK_TYPE_BYTE, {uint8_t(named ? 1 : 0)});
    return true;
}

bool DeviceNames(const CNimLMethod& request, Answer& answer)
{
    uint32_t count = 0;
    Devices devices;
    if (!ReadNumber(request, 0, count) || count > CSchLinkService::kMaxNamesCount ||
        !ReadEntries(request, 1, count, devices))
        return Refuse(request, "the device entries do not match their count");
    Bytes items;
    for (size_t i = 0; i < devices.size(); ++i) {
        std::u16string name;
        NameOf(devices[i], CSchLinkService::kNameBufferBytes / 2, name);
        // The index fits in one byte because kMaxNamesCount of 256 makes 255 the highest.
        items.push_back(uint8_t(i));
        // A buffer of 128 units leaves at most 127 for the name, so the length is at most 254 and
        // fits in its byte.
        items.push_back(uint8_t(name.size() * 2));
        AppendUtf16(items, name);
    }
    // The full count can just exceed the limit: 256 devices with 2 leading bytes and 254 name
    // bytes each make 65536, one more than kMax.
    if (items.size() > kMax)
        return Refuse(request, "the names are more than an answer carries");
    // Taken before the move below empties the list.
    const auto total = uint32_t(items.size());
    answer.Add(LINK_TYPE_BYTE, std::move(items));
    answer.Add(LINK_TYPE_DWORD2, Le32(total));
    return true;
}

// The served methods, and whether each also knows the extended sub-ID.
struct Handler {
    uint16_t methodId;
    bool extended;
    bool (*serve)(const CNimLMethod& request, Answer& answer);
};
// A new method needs a row here. Its handler must do its own parameter checks, as ServeKnown looks
// only at the method and sub-ID.
constexpr Handler kHandlers[] = {
    {SCH_LINK_READ_DEVICES, false, ReadDevices},   {SCH_LINK_READ_BLOCK, true, ReadBlock},
    {SCH_LINK_WRITE_DEVICES, false, WriteDevices}, {SCH_LINK_WRITE_BLOCK, true, WriteBlock},
    {SCH_LINK_DEVICE_NAME, false, DeviceName},     {SCH_LINK_DEVICE_NAMES, false, DeviceNames},
};

bool ServeKnown(const CNimLMethod& request, Answer& answer)
{
    const auto handler =
        std::find_if(std::begin(kHandlers), std::end(kHandlers),
                     [&](const Handler& h) { return h.methodId == request.GetMethodID(); });
    if (handler == std::end(kHandlers))
        return Refuse(request, "the method is not served");
    const uint16_t sub = request.GetMethodSubID();
    // Only rows marked extended accept the second sub-ID; their handlers test it again to decide
    // whether to read the extra parameter.
    if (sub != SCH_LINK_SUB_PLAIN && !(handler->extended && sub == SCH_LINK_SUB_EXTENDED))
        return Refuse(request, "the sub-ID is not served");
    return handler->serve(request, answer);
}

CNimLParam* DataParam(CNimLPayloadFactory& factory, const Answer::Param& param)
{
    const uint32_t unit = CNimLParam::GetBasicTypeSize(LINK_DCODE_BASIC, param.typeId);
    // The count field has 16 bits, which is enough because the handlers keep each data parameter
    // within kMax bytes.
    const auto count = static_cast<uint16_t>(param.data.size() / unit);
    return factory.CreateParameter(LINK_DCODE_BASIC, param.typeId, unit, count, param.data.data());
}

}  // namespace

void CSchLinkService::Serve(const CNimLMethod& request, CNimLMethod& response)
{
    Answer answer;
    const bool served = ServeKnown(request, answer);
    if (!served)
        answer.params.clear();
    CNimLPayloadFactory factory;
    if (!answer.params.empty())
        response.SetParameterCount(static_cast<int>(answer.params.size()));
    for (size_t k = 0; k < answer.params.size(); ++k)
        response.InsertParameter(static_cast<int>(k), DataParam(factory, answer.params[k]));
    const uint32_t result = served ? LINK_DEVICE_RESULT_OK : LINK_DEVICE_RESULT_BAD_REQUEST;
    // Set for served and refused requests alike. The bytes made by Le32 live only until the end of
    // this statement.
    response.SetReturnParameter(
        factory.CreateParameter(LINK_DCODE_SPECIAL, LINK_TYPE_RESULT, 4, 1, Le32(result).data()));
}
