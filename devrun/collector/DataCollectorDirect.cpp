// Direct reads and writes built on the module's block read and write, and the
// PLC clock.

#include "devrun/collector/DataCollector.h"

#include <algorithm>
#include <cstring>

namespace {

// Builds offset, bit and multi-device access on the collector's block calls,
// ReceiveDeviceDataDirectly and SendDeviceData. Bit access goes through the 16-bit words that
// contain the bits: a read unpacks them to one byte per bit, a write reads the words, changes the
// wanted bits and sends them back. MultipleDeviceRead merges neighbouring devices into fewer reads
// and spreads the data over the callers' buffers. GetPLCTime uses the same direct read and turns
// BCD digits into a binary record.
constexpr uint32_t kNumberMask = 0x00FFFFFFu;
constexpr unsigned long kWideDriverIDVersion = 1030;

// Adds the offset within the low 24 bits and keeps the top byte, so an overflow wraps instead of
// changing the device code: 0x04FFFFFF moved by 1 gives 0x04000000.
CDevice Moved(const CDevice& device, uint32_t offset)
{
    CDevice moved = device;
    moved.m_nAddress = (device.m_nAddress & ~kNumberMask) | ((device.m_nAddress + offset) & kNumberMask);
    return moved;
}

// The words that hold count bits from a bit device, and where the first bit lies.
struct BitWords {
    CDevice words;
    uint32_t first = 0;
    int count = 0;
};

// Rounds the bit range outwards to whole words. Thirty bits from bit 20 start at bit 4 of word 1
// and need (30 + 4 - 1) / 16 + 1 = 3 words; a count of 0 still gives one word.
BitWords WordsOfBits(const CDevice& device, unsigned short count)
{
    BitWords w;
    const uint32_t number = device.m_nAddress & kNumberMask;
    w.words = device;
    w.words.m_nAccessType = DEV_TYPE_WORD;
    w.words.m_nSize = 2;
    w.words.m_nAddress = (device.m_nAddress & ~kNumberMask) | ((number / 16) & 0xFFFFFu);
    w.first = number % 16;
    w.count = (static_cast<int>(count) + static_cast<int>(w.first) - 1) / 16 + 1;
    return w;
}

}  // namespace

void CDataCollector::ReceiveDeviceDataDirectly(const CDevice* device, unsigned short offset, unsigned short count,
                                               void* destination, unsigned char* status, int scan)
{
    if (!device)
        return;
    const CDevice moved = Moved(*device, offset);
    ReceiveDeviceDataDirectly(&moved, count, destination, status, nullptr, scan);
}

E_DeviceStatus CDataCollector::SendDeviceData(const CDevice* device, unsigned short offset, unsigned short count,
                                              void* source)
{
    if (!device)
        return DEVICE_FAILED;
    const CDevice moved = Moved(*device, offset);
    return SendDeviceData(&moved, count, source);
}

E_DeviceStatus CDataCollector::SendDeviceDataEx(const CDevice* device, unsigned short offset, unsigned short count,
                                                void* source, unsigned long)
{
    return SendDeviceData(device, offset, count, source);
}

E_DeviceStatus CDataCollector::SendDeviceDataEx(const CDevice* device, unsigned short count, void* source,
                                                unsigned long)
{
    return SendDeviceData(device, count, source);
}

// Whole words are sent, so the current ones are read first to keep the bits outside the range. The
// source holds one byte per bit, and a nonzero byte sets the bit.
E_DeviceStatus CDataCollector::SendBitDeviceData(const CDevice* device, unsigned short count, void* source)
{
    if (!device || !source || !IsAvailableAddress(device, count))
        return DEVICE_BAD_ADDRESS;
    const BitWords w = WordsOfBits(*device, count);
    std::vector<uint8_t> words(static_cast<size_t>(w.count) * 2, 0);
    // Starts as an error so that a read which leaves the status alone cannot lead to a write of
    // zeroed words.
    uint8_t status = DEV_STATUS_ERROR;
    ReceiveDeviceDataDirectly(&w.words, static_cast<unsigned short>(w.count), words.data(), &status, nullptr, 0);
    if (status != DEV_STATUS_VALID)
        return static_cast<E_DeviceStatus>(status);
    const auto* bits = static_cast<const uint8_t*>(source);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bit = w.first + i;
        // Bits count from the low end of the low byte: with first = 4 and i = 5, bit 9 is mask
        // 0x02 in byte 1.
        const auto mask = static_cast<uint8_t>(1u << (bit % 8));
        if (bits[i] != 0)
            words[bit / 8] |= mask;
        else
            words[bit / 8] &= static_cast<uint8_t>(~mask);
    }
    return SendDeviceData(&w.words, static_cast<unsigned short>(w.count), words.data());
}

void CDataCollector::ReceiveBitDeviceDataDirectly(const CDevice* device, unsigned short count, void* destination,
                                                  unsigned char* status, std::recursive_mutex* lock, int scan)
{
    // These early exits leave the status untouched, so a caller must preset it to tell them from a
    // finished read.
    if (!device || !status || !IsAvailableAddress(device, count))
        return;
    const BitWords w = WordsOfBits(*device, count);
    std::vector<uint8_t> words(static_cast<size_t>(w.count) * 2, 0);
    ReceiveDeviceDataDirectly(&w.words, static_cast<unsigned short>(w.count), words.data(), status, lock, scan);
    if (*status != DEV_STATUS_VALID || !destination)
        return;
    auto* bits = static_cast<uint8_t*>(destination);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t bit = w.first + i;
        bits[i] = (words[bit / 8] >> (bit % 8)) & 1;
    }
}

// The first failing group ends the call with its status: buffers of earlier groups may already be
// filled, but duplicates are not copied. With nothing to read the result is 0, and surplus devices
// or buffers without a partner are ignored.
unsigned char CDataCollector::MultipleDeviceRead(const std::vector<CDevice>& devices,
                                                 const std::vector<unsigned char*>& buffers)
{
    const size_t n = std::min(devices.size(), buffers.size());
    if (n == 0)
        return 0;
    std::vector<std::unique_ptr<CDeviceInfomation>> blocks;
    std::vector<std::pair<unsigned char*, const CDeviceInfomation*>> duplicates;
    CSortableObArray list;
    for (size_t i = 0; i < n; ++i) {
        if (!IsAvailableAddress(&devices[i], 0))
            return DEV_STATUS_BAD_ADDRESS;
        const auto same = std::find_if(blocks.begin(), blocks.end(),
                                       [&](const auto& b) { return b->IsSameDevice(devices[i]); });
        if (same != blocks.end()) {
            // A repeated device is not read twice but copied at the end from the block read for
            // it. The pointer stays good while the vector grows, because blocks holds each object
            // on the heap.
            duplicates.emplace_back(buffers[i], same->get());
            continue;
        }
        auto block = std::make_unique<CDeviceInfomation>(&devices[i], &m_nRegistrationGeneration, 0);
        block->SetTempBuffer(buffers[i]);
        list.Add(block.get());
        blocks.push_back(std::move(block));
    }
    // Grouping compares a block with the last one of a group, and the span below runs from first
    // to last, so ascending order is needed.
    list.Sort(&CSortableObArray::Compare);
    unsigned char result = DEV_STATUS_VALID;
    for (CSortableObArray& group : MakeReadGroups(&list)) {
        const CDeviceInfomation* first = group.GetAt(0);
        const uint32_t size = first->GetSize();
        // The span counts both ends: addresses 100 to 105 give 6. It must fit the 16-bit count of
        // the block read.
        const uint32_t count = group.Items().back()->GetAddress() + 1 - first->GetAddress();
        if (size == 0 || count == 0 || count > 0xFFFF)
            return DEV_STATUS_BAD_ADDRESS;
        const CDevice device = first->GetReadDevice();
        std::vector<uint8_t> data(static_cast<size_t>(count) * size);
        uint8_t status = 0;
        ReceiveDeviceDataDirectly(&device, static_cast<unsigned short>(count), data.data(), &status, nullptr, 0);
        result = status;
        if (status != DEV_STATUS_VALID)
            break;
        for (CDeviceInfomation* block : group.Items()) {
            // With two-byte devices, address 105 in a group that starts at 100 lies at byte 10.
            const size_t at = static_cast<size_t>(block->GetAddress() - first->GetAddress()) * size;
            if (at + block->GetSize() <= data.size())
                block->SetDeviceData(nullptr, data.data() + at);
        }
    }
    if (result == DEV_STATUS_VALID) {
        for (const auto& [buffer, block] : duplicates) {
            if (buffer && block->GetTempBuffer())
                std::memcpy(buffer, block->GetTempBuffer(), block->GetSize());
        }
    }
    return result;
}

// ---- PLC clock ----

uint32_t CDataCollector::ConvertDriverID(uint32_t id, unsigned long version)
{
    if (version >= kWideDriverIDVersion)
        return id;
    static constexpr struct {
        uint32_t wide;
        uint32_t narrow;
    } kTable[] = {
        {0x01010001, 0x1101}, {0x01010002, 0x1102}, {0x01010003, 0x1103}, {0x01010004, 0x1104},
        {0x01010006, 0x1106}, {0x01010007, 0x1107}, {0x01020001, 0x1201}, {0x01020002, 0x1202},
        {0x01020003, 0x1203}, {0x01020006, 0x1206}, {0x01020007, 0x1207}, {0x01020008, 0x1208},
        {0x01020009, 0x1209}, {0x01030001, 0x1301}, {0x01030002, 0x1302}, {0x01030003, 0x1303},
        {0x01030006, 0x1306}, {0x01030007, 0x1307}, {0x02020005, 0x2205}, {0x02020030, 0x2230},
        {0x02020031, 0x2231}, {0x02030005, 0x2305}, {0x03020060, 0x3260}, {0x03030060, 0x3360},
        {0x040300B0, 0x43B0}, {0x0502000A, 0x520A}, {0x0582000B, 0x520B}, {0x06020010, 0x6210},
        {0xFB020001, 0x1401},
    };
    for (const auto& row : kTable) {
        if (row.wide == id)
            return row.narrow;
    }
    // An ID without a row passes through unchanged.
    return id;
}

// Supported becomes 1 once the driver is found in the list, so a result of 0 with supported 1
// means a failed read or a null record. For other drivers supported is left as it was. The record
// needs room for eight bytes.
int CDataCollector::GetPLCTime(unsigned char* record, int& supported)
{
    static constexpr uint32_t kClockDrivers[] = {0x01010001, 0x01020001, 0x01030001, 0x01010007, 0x01020007,
                                                 0x01030007, 0x01010006, 0x01020006, 0x01030006};
    constexpr uint32_t kClockArea = 0x35;
    // The list holds wide IDs, so each is converted for the HMI version before comparing: below
    // 1030, 0x01010006 is compared as 0x1106.
    const auto match = std::find_if(std::begin(kClockDrivers), std::end(kClockDrivers),
                                    [this](uint32_t id) { return ConvertDriverID(id, m_nHMIVersion) == m_nDriverID; });
    if (match == std::end(kClockDrivers))
        return 0;
    supported = 1;
    // The drivers of the ...06 family keep their clock in another area.
    const uint32_t code = (*match & 0xFFFFu) == 0x0006 ? 8 : 4;
    CDevice device;
    device.m_nConnection = 255;
    device.m_nNetwork = 255;
    device.m_nStation = 255;
    device.m_nAccessType = DEV_TYPE_WORD;
    device.m_nAddress = code << 24 | kClockArea;
    device.m_nSize = 2;
    uint8_t area[16] = {};
    uint8_t status = 0;
    ReceiveDeviceDataDirectly(&device, 8, area, &status, nullptr, 0);
    if (status != DEV_STATUS_VALID || !record)
        return 0;
    // Turns two BCD digits into a number: 0x59 gives 5 * 10 + 9 = 59.
    const auto bcd = [](uint8_t x) { return static_cast<uint8_t>((x / 16) * 10 + x % 16); };
    // The digits 0x20 in area[7] and 0x24 in area[0] give 2024, stored low byte first as 0xE8,
    // 0x07.
    const uint16_t year = static_cast<uint16_t>(bcd(area[7] & 0x3F) * 100 + bcd(area[0]));
    record[0] = static_cast<uint8_t>(year & 0xFF);
    record[1] = static_cast<uint8_t>(year >> 8);
    // The masks drop bits above the digits before the conversion: 0x92 & 0x1F leaves 0x12, which
    // is 12.
    record[2] = bcd(area[1] & 0x1F);
    record[3] = bcd(area[6] & 0x07);
    record[4] = bcd(area[2] & 0x3F);
    record[5] = bcd(area[3] & 0x3F);
    record[6] = bcd(area[4] & 0x7F);
    record[7] = bcd(area[5] & 0x7F);
    return 1;
}
