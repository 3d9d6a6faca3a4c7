/*
 * Plays a panel's memory for the link: Handle picks one of four handlers by method id, and that
 * handler decodes the request, takes m_lock, reads or changes the stored values and fills the
 * reply. Internal memory is four byte arrays reached through Area, while PLC devices live in a
 * sparse table of 16-bit words keyed by connection and address. The setters and getters use the
 * same storage under the same lock, so a test and the link see each other's writes. A handler
 * returns false for a request it cannot decode, and true once the reply holds data or a result
 * code.
 */
#include "tools/panelsim/DeviceService.h"

#include "include/DeviceRecord.h"
#include "tools/panelsim/ReplyParams.h"

#include <QtEndian>

namespace panelsim {

namespace {

constexpr uint8_t kInternalMark = 0x80;
constexpr uint32_t kMaxValueBytes = 0x10000;

bool IsBit(const CDevice& device)
{
    // The top bit is the internal-memory mark, so it is masked off and a bit device is recognised
    // with or without it.
    return (device.m_nAccessType & 0x7F) == DEV_TYPE_BIT;
}

uint8_t AreaOf(const CDevice& device)
{
    // An internal address packs the area in its top byte and the bit or word number in the lower
    // 24 bits: 0x02000010 is area 2, number 16.
    return uint8_t(device.m_nAddress >> 24);
}

uint32_t NumberOf(const CDevice& device)
{
    return device.m_nAddress & 0x00FFFFFFu;
}

}  // namespace

// The lengths set here are the limits that the bounds checks below test against: 1024 bits in HX,
// 65536 words in HW, 1024 in HS and 8192 in HK.
DeviceService::DeviceService()
    : m_hx(128, '\0'), m_hw(0x20000, '\0'), m_hs(2048, '\0'), m_hk(0x4000, '\0')
{
}

// Gives a pointer into the object itself, or null for an unknown area, so callers take m_lock
// first and hold it while they use the bytes.
QByteArray* DeviceService::Area(uint8_t area)
{
    switch (area) {
    case DEV_AREA_HX: return &m_hx;
    case DEV_AREA_HW: return &m_hw;
    case DEV_AREA_HS: return &m_hs;
    case DEV_AREA_HK: return &m_hk;
    default: return nullptr;
    }
}

void DeviceService::SetPlcWord(uint8_t connection, uint32_t address, uint16_t value)
{
    std::lock_guard lock(m_lock);
    m_plcWords[{connection, address}] = value;
}

uint16_t DeviceService::PlcWord(uint8_t connection, uint32_t address) const
{
    std::lock_guard lock(m_lock);
    // A word that was not set reads as 0; find is used so that looking does not add an entry.
    const auto found = m_plcWords.find({connection, address});
    return found == m_plcWords.end() ? 0 : found->second;
}

void DeviceService::SetInternalWord(uint8_t area, uint32_t word, uint16_t value)
{
    std::lock_guard lock(m_lock);
    QByteArray* bytes = Area(area);
    // The word's second byte must fit too: in HX, word 63 ends at byte 127 and is stored, while
    // word 64 is ignored.
    if (bytes && qsizetype(word) * 2 + 1 < bytes->size())
        qToLittleEndian(value, bytes->data() + word * 2);
}

uint16_t DeviceService::InternalWord(uint8_t area, uint32_t word) const
{
    std::lock_guard lock(m_lock);
    QByteArray* bytes = const_cast<DeviceService*>(this)->Area(area);
    if (!bytes || qsizetype(word) * 2 + 1 >= bytes->size())
        return 0;
    return qFromLittleEndian<uint16_t>(bytes->constData() + word * 2);
}

bool DeviceService::Handle(uint16_t methodId, const CNimLMethod& request, Reply& reply)
{
    switch (methodId) {
    case LINK_DEVICE_INTERNAL_READ: return ReadInternal(request, reply);
    case LINK_DEVICE_INTERNAL_WRITE: return WriteInternal(request, reply);
    case LINK_DEVICE_PLC_READ: return ReadPlc(request, reply);
    case LINK_DEVICE_PLC_WRITE: return WritePlc(request, reply);
    default: return false;
    }
}

// ---- Internal memory ----

bool DeviceService::ReadInternal(const CNimLMethod& request, Reply& reply)
{
    Params in(request);
    const uint32_t count = in.U32(0);
    platform::ByteReader records = in.Bytes(1);
    // The count comes from the request, so it is checked against the record bytes before the loop
    // relies on it.
    if (!in.Ok() || !records.NeedItems(count, LINK_DEVICE_RECORD_SIZE))
        return false;
    QByteArray values;
    std::lock_guard lock(m_lock);
    for (uint32_t i = 0; i < count; ++i) {
        CDevice device;
        ReadDeviceRecord(records, device);
        const QByteArray* area = Area(AreaOf(device));
        const uint32_t number = NumberOf(device);
        const uint32_t size = device.m_nSize;
        if (area && IsBit(device) && number / 8 < uint32_t(area->size())) {
            // Bit 13 is bit 5 of byte 1. Its value takes the first byte, and zeros fill the rest
            // of the device's size.
            values.append(char((area->at(number / 8) >> (number % 8)) & 1));
            values.append(QByteArray(qsizetype(size ? size - 1 : 0), '\0'));
        } else if (area && !IsBit(device) && uint64_t(number) * 2 + size <= uint64_t(area->size())) {
            // The number counts words but the size counts bytes: number 10 with size 4 gives bytes
            // 20 to 23.
            values.append(area->mid(qsizetype(number) * 2, size));
        } else {
            // One device outside its area fails the whole request: the values gathered so far are
            // dropped, and true still lets the error go out.
            reply.result = LINK_DEVICE_RESULT_BAD_ADDRESS;
            return true;
        }
    }
    DataReply(reply, BlockParam(values), uint32_t(values.size()));
    return true;
}

bool DeviceService::WriteInternal(const CNimLMethod& request, Reply& reply)
{
    Params in(request);
    platform::ByteReader record = in.Bytes(0);
    const uint16_t count = in.U16(1);
    platform::ByteReader values = in.Bytes(2);
    CDevice device;
    // A record without the internal mark is treated like an unreadable one and gets no answer.
    if (!in.Ok() || !ReadDeviceRecord(record, device) || !(device.m_nAccessType & kInternalMark))
        return false;
    std::lock_guard lock(m_lock);
    QByteArray* area = Area(AreaOf(device));
    const uint32_t number = NumberOf(device);
    // A size of 0 counts as 1, so that an item takes at least one byte.
    const uint32_t size = std::max<uint32_t>(device.m_nSize, 1);
    const std::span<const uint8_t> bytes = values.Take(size_t(count) * size);
    if (!area || !values.Ok()) {
        reply.result = LINK_DEVICE_RESULT_BAD_REQUEST;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (IsBit(device)) {
            const uint32_t bit = number + i;
            if (bit / 8 >= uint32_t(area->size()))
                break;
            // Bit 13 gives mask 0x20 in byte 1. A value of 1 sets the bit, and any other value
            // clears it.
            const char mask = char(1 << (bit % 8));
            char& byte = (*area)[qsizetype(bit / 8)];
            byte = bytes[i * size] == 1 ? char(byte | mask) : char(byte & ~mask);
        } else if (uint64_t(number) * 2 + uint64_t(i + 1) * size <= uint64_t(area->size())) {
            // Items lie back to back from the start word: with number 10 and size 4, the third
            // item goes to bytes 28 to 31.
            std::memcpy(area->data() + number * 2 + i * size, bytes.data() + i * size, size);
        }
    }
    reply.result = LINK_DEVICE_RESULT_OK;
    return true;
}

// ---- PLC devices: one word table per connection ----

void DeviceService::SetPlcAnswering(uint8_t connection, bool answering)
{
    std::lock_guard lock(m_lock);
    if (answering)
        m_silentPlcs.erase(connection);
    else
        m_silentPlcs.insert(connection);
}

bool DeviceService::ReadPlc(const CNimLMethod& request, Reply& reply)
{
    Params in(request);
    platform::ByteReader record = in.Bytes(0);
    const uint16_t count = in.U16(1);
    CDevice device;
    if (!in.Ok() || !ReadDeviceRecord(record, device))
        return false;
    const uint32_t size = std::max<uint32_t>(device.m_nSize, 1);
    // The product is taken in 64 bits and checked before the loop, which bounds the memory one
    // request can fill.
    if (uint64_t(count) * size > kMaxValueBytes) {
        reply.result = LINK_DEVICE_RESULT_BAD_REQUEST;
        return true;
    }
    QByteArray values;
    std::lock_guard lock(m_lock);
    if (m_silentPlcs.count(device.m_nConnection)) {
        reply.result = LINK_DEVICE_RESULT_NO_ANSWER;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (IsBit(device)) {
            // PLC bits are numbered through the words, so bit 35 is bit 3 of word 2.
            const uint32_t bit = device.m_nAddress + i;
            const auto found = m_plcWords.find({device.m_nConnection, bit / 16});
            const uint16_t word = found == m_plcWords.end() ? 0 : found->second;
            values.append(char((word >> (bit % 16)) & 1));
            continue;
        }
        // An item covers its size rounded up to whole words. With size 3 at address 100, the
        // second item starts at word 102, and its last word gives only the low byte.
        for (uint32_t w = 0; w < (size + 1) / 2; ++w) {
            const auto found = m_plcWords.find({device.m_nConnection, device.m_nAddress + i * ((size + 1) / 2) + w});
            const uint16_t word = found == m_plcWords.end() ? 0 : found->second;
            values.append(char(word & 0xFF));
            if (w * 2 + 1 < size)
                values.append(char(word >> 8));
        }
    }
    DataReply(reply, BlockParam(values), uint32_t(values.size()));
    return true;
}

bool DeviceService::WritePlc(const CNimLMethod& request, Reply& reply)
{
    Params in(request);
    platform::ByteReader record = in.Bytes(0);
    const uint16_t count = in.U16(1);
    platform::ByteReader values = in.Bytes(2);
    CDevice device;
    if (!in.Ok() || !ReadDeviceRecord(record, device))
        return false;
    const uint32_t size = std::max<uint32_t>(device.m_nSize, 1);
    const std::span<const uint8_t> bytes = values.Take(size_t(count) * size);
    // Too few value bytes refuse the write before the table is touched.
    if (!values.Ok()) {
        reply.result = LINK_DEVICE_RESULT_BAD_REQUEST;
        return true;
    }
    std::lock_guard lock(m_lock);
    if (m_silentPlcs.count(device.m_nConnection)) {
        reply.result = LINK_DEVICE_RESULT_NO_ANSWER;
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (IsBit(device)) {
            const uint32_t bit = device.m_nAddress + i;
            // The lookup adds a missing word as 0, so its other bits stay clear.
            uint16_t& word = m_plcWords[{device.m_nConnection, bit / 16}];
            const uint16_t mask = uint16_t(1u << (bit % 16));
            word = bytes[i] == 1 ? uint16_t(word | mask) : uint16_t(word & ~mask);
            continue;
        }
        for (uint32_t w = 0; w < (size + 1) / 2; ++w) {
            const uint8_t low = bytes[i * size + w * 2];
            // With an odd size the last word has no high byte in the request and stores 0 there:
            // the single byte 0x7F becomes word 0x007F.
            const uint8_t high = w * 2 + 1 < size ? bytes[i * size + w * 2 + 1] : 0;
            m_plcWords[{device.m_nConnection, device.m_nAddress + i * ((size + 1) / 2) + w}] =
                uint16_t(low | high << 8);
        }
    }
    reply.result = LINK_DEVICE_RESULT_OK;
    return true;
}

}  // namespace panelsim
