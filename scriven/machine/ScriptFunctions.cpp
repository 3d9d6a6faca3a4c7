#include "scriven/machine/ScriptFunctions.h"

#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "include/SystemDevices.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "scriven/machine/ScriptDeviceAccess.h"
#include "scriven/machine/ScriptRun.h"
#include "tagpool/special/SpecialDevManager.h"

#include <algorithm>
#include <array>
#include <type_traits>

namespace {

// The most a device block may hold: the wrappers count its bytes in 16 bits.
constexpr int64_t kMostBlockBytes = 0xFFFF;
// The screens of display d are of kind 0x10 | d.
constexpr uint32_t kDisplayScreenKind = 0x10;
// lParam of a screen change asked for another display.
constexpr int64_t kOtherDisplay = 16;

uint16_t Crc16Modbus(const std::string& bytes)
{
    uint16_t crc = 0xFFFF;
    for (const char c : bytes) {
        crc ^= uint8_t(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

int DigitValue(char c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<int32_t> CScriptFunctions::Call(int number)
{
    const auto word = [this](size_t i) { return uint32_t(p[i]); };
    switch (number) {
    case SF_LAST_ERROR: return r.m.GetLastError();
    case SF_SLEEP: Sleep(); return std::nullopt;
    case SF_COPY_DEVICES: CopyBlock(0, 0, 3, 0, p[6]); return std::nullopt;
    case SF_GOTO_SCREEN: GotoScreen(uint32_t(p[0])); return std::nullopt;
    case SF_CLEAR_ALARM_HISTORY:
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_CLEAR_STORAGE, 2, 0);
        return std::nullopt;
    case SF_CLEAR_LOGGING:
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_CLEAR_STORAGE, 1, p[0]);
        return std::nullopt;
    case SF_COPY_OFFSET_DEVICES: return CopyBlock(0, p[3], 4, p[7], p[8]);
    case SF_CRC16: case SF_SUM: case SF_XOR: case SF_SUM_NEG: case SF_SUM_NOT: return Checksum(number);
    case SF_FILL: return Fill();
    case SF_COPY: return Copy();
    case SF_LOW_BYTE: return int32_t(word(0) & 0xFF);
    case SF_HIGH_BYTE: return int32_t((word(0) >> 8) & 0xFF);
    case SF_SWAP_BYTES: return int32_t(((word(0) & 0xFF) << 8) | ((word(0) >> 8) & 0xFF));
    case SF_SWAP_WORDS: return int32_t((word(0) << 16) | (word(0) >> 16));
    case SF_HEX_TO_NUM: return TextToNumber(16, 8);
    case SF_NUM_TO_HEX: return NumberToText(16, 8);
    case SF_COMPARE: return Compare();
    case SF_MAKE_WORD: return int32_t(((word(1) & 0xFF) << 8) | (word(0) & 0xFF));
    case SF_WRITE_DEVICE_AT: return WriteDeviceAt();
    case SF_READ_DEVICE_AT: return ReadDeviceAt();
    case SF_DEC_TO_NUM: return TextToNumber(10, 10);
    case SF_NUM_TO_DEC: return NumberToText(10, 10);
    case SF_BACKLIGHT_PULSE:
        platform::SendMsg(CProductInfo::GetMainWindow(), UM_BACKLIGHT, 2, 500);
        return std::nullopt;
    case SF_STRLEN: {
        const int64_t length = TextLength(PointerAt(0));
        return length < 0 ? 0 : int32_t(length);
    }
    case SF_STRCPY: return StrCopy(false);
    case SF_STRCMP: return StrCompare();
    case SF_STRCAT: return StrCopy(true);
    case SF_WRITE_STRING: return WriteString();
    case SF_READ_STRING: return ReadString();
    case SF_TICK_COUNT: return int32_t(uint32_t(r.Now()));
    case SF_SHOW_SCREEN: ShowScreen(uint32_t(p[0]), p[1]); return std::nullopt;
    default: return std::nullopt;
    }
}

bool CScriptFunctions::MayWait(int number)
{
    switch (number) {
    case SF_LAST_ERROR:
    case SF_CRC16: case SF_SUM: case SF_XOR: case SF_SUM_NEG: case SF_SUM_NOT:
    case SF_FILL: case SF_COPY: case SF_COMPARE:
    case SF_LOW_BYTE: case SF_HIGH_BYTE: case SF_SWAP_BYTES: case SF_SWAP_WORDS: case SF_MAKE_WORD:
    case SF_HEX_TO_NUM: case SF_NUM_TO_HEX: case SF_DEC_TO_NUM: case SF_NUM_TO_DEC:
    case SF_STRLEN: case SF_STRCPY: case SF_STRCMP: case SF_STRCAT:
    case SF_TICK_COUNT:
        return false;
    default:
        return true;
    }
}

ScriptPointer CScriptFunctions::PointerAt(size_t first) const
{
    return {p[first], p[first + 1], p[first + 2], p[first + 3]};
}

bool CScriptFunctions::Usable(const ScriptPointer& pointer, int64_t count)
{
    const bool space = pointer.Space() == ScriptPointer::kSpaceLocal ||
                       pointer.Space() == ScriptPointer::kSpaceGlobal;
    return space && pointer.CheckRun(count) == 0;
}

int64_t CScriptFunctions::Room(const ScriptPointer& pointer)
{
    const int p = pointer.PointerWidth();
    const int e = pointer.ElementWidth();
    if (p == 0 || e == 0)
        return 0;
    return int64_t(pointer.base) + int64_t(pointer.length) * e / p - pointer.index;
}

bool CScriptFunctions::Get(const ScriptPointer& pointer, int64_t k, uint32_t& value)
{
    return r.ReadElement(pointer, int64_t(pointer.index) + k, value);
}

bool CScriptFunctions::Put(const ScriptPointer& pointer, int64_t k, uint32_t value)
{
    return r.WriteElement(pointer, int64_t(pointer.index) + k, value);
}

int32_t* CScriptFunctions::ByteCells(const ScriptPointer& pointer, int64_t count) const
{
    if (pointer.Space() != ScriptPointer::kSpaceLocal || pointer.PointerWidth() != 1 ||
        pointer.ElementWidth() != 1)
        return nullptr;
    // A byte position over byte cells is the cell base + (position - base).
    return r.CellsOnStack(pointer.index, count);
}

int64_t CScriptFunctions::TextRoom(const ScriptPointer& pointer)
{
    const int64_t room = Room(pointer);
    return room > 0 && Usable(pointer, room) ? room : 0;
}

bool CScriptFunctions::Text(const ScriptPointer& pointer, std::string& text)
{
    text.clear();
    const int64_t room = TextRoom(pointer);
    if (room == 0)
        return false;
    if (const int32_t* cells = ByteCells(pointer, room)) {
        for (int64_t k = 0; k < room && uint8_t(cells[k]) != 0; ++k)
            text.push_back(char(cells[k]));
        return true;
    }
    // Every position of the run is checked by TextRoom: the elements are read
    // without a check of their own.
    for (int64_t k = 0; k < room; ++k) {
        uint32_t value = 0;
        if (!r.ReadCheckedElement(pointer, int64_t(pointer.index) + k, value))
            return false;
        if ((value & 0xFF) == 0)
            break;
        text.push_back(char(value & 0xFF));
    }
    return true;
}

int64_t CScriptFunctions::TextLength(const ScriptPointer& pointer)
{
    const int64_t room = TextRoom(pointer);
    if (const int32_t* cells = room > 0 ? ByteCells(pointer, room) : nullptr) {
        int64_t length = 0;
        while (length < room && uint8_t(cells[length]) != 0)
            ++length;
        return length;
    }
    std::string text;
    return Text(pointer, text) ? int64_t(text.size()) : -1;
}

bool CScriptFunctions::PutText(const ScriptPointer& pointer, int64_t from, const std::string& text)
{
    const int64_t end = from + int64_t(text.size());
    if (int32_t* cells = Usable(pointer, end + 1) ? ByteCells(pointer, end + 1) : nullptr) {
        for (size_t k = 0; k < text.size(); ++k)
            cells[from + int64_t(k)] = uint8_t(text[k]);
        cells[end] = 0;
        return true;
    }
    for (size_t k = 0; k < text.size(); ++k)
        if (!Put(pointer, from + int64_t(k), uint8_t(text[k])))
            return false;
    return Put(pointer, from + int64_t(text.size()), 0);
}

// Source pointer, count, target pointer: a check value of count bytes.
int32_t CScriptFunctions::Checksum(int number)
{
    const ScriptPointer source = PointerAt(0);
    const ScriptPointer target = PointerAt(5);
    const int64_t count = p[4];
    if (!Usable(source, count) || !Usable(target, 1))
        return 0;
    std::string bytes;
    for (int64_t k = 0; k < count; ++k) {
        uint32_t value = 0;
        if (!Get(source, k, value))
            return 0;
        bytes.push_back(char(value & 0xFF));
    }
    uint32_t sum = 0, exclusive = 0;
    for (const char c : bytes) {
        sum += uint8_t(c);
        exclusive ^= uint8_t(c);
    }
    uint32_t result = 0;
    switch (number) {
    case SF_CRC16: result = Crc16Modbus(bytes); break;
    case SF_SUM: result = sum & 0xFF; break;
    case SF_XOR: result = exclusive; break;
    case SF_SUM_NEG: result = 256 - (sum & 0xFF); break;
    default: result = 255 - (sum & 0xFF); break;
    }
    return Put(target, 0, result) ? 1 : 0;
}

int32_t CScriptFunctions::Fill()
{
    const ScriptPointer target = PointerAt(0);
    const int64_t count = p[5];
    if (!Usable(target, count))
        return 0;
    for (int64_t k = 0; k < count; ++k)
        if (!Put(target, k, uint32_t(p[4])))
            return 0;
    return 1;
}

int32_t CScriptFunctions::Copy()
{
    const ScriptPointer target = PointerAt(0);
    const ScriptPointer source = PointerAt(4);
    const int64_t count = p[8];
    if (!Usable(target, count) || !Usable(source, count))
        return 0;
    for (int64_t k = 0; k < count; ++k) {
        uint32_t value = 0;
        if (!Get(source, k, value) || !Put(target, k, value))
            return 0;
    }
    return 1;
}

int32_t CScriptFunctions::Compare()
{
    const ScriptPointer first = PointerAt(0);
    const ScriptPointer second = PointerAt(4);
    const int64_t count = p[8];
    const ScriptPointer result = PointerAt(9);
    if (!Usable(first, count) || !Usable(second, count) || !Usable(result, 1))
        return 0;
    uint32_t differs = 0;
    for (int64_t k = 0; k < count && !differs; ++k) {
        uint32_t a = 0, b = 0;
        if (!Get(first, k, a) || !Get(second, k, b))
            return 0;
        differs = a != b;
    }
    return Put(result, 0, differs) ? 1 : 0;
}

// Source pointer, target pointer, count: the value of the leading digits.
int32_t CScriptFunctions::TextToNumber(int base, int maxDigits)
{
    const ScriptPointer source = PointerAt(0);
    const ScriptPointer target = PointerAt(4);
    const int64_t count = p[8];
    if (count < 1 || count > maxDigits || !Usable(source, count) || !Usable(target, 1))
        return 0;
    const int32_t* cells = ByteCells(source, count);
    uint32_t value = 0;
    for (int64_t k = 0; k < count; ++k) {
        uint32_t element = 0;
        if (cells)
            element = uint32_t(cells[k]);
        else if (!Get(source, k, element))
            return 0;
        const int digit = DigitValue(char(element & 0xFF), base);
        if (digit < 0)
            break;
        value = value * uint32_t(base) + uint32_t(digit);
    }
    return Put(target, 0, value) ? 1 : 0;
}

// Value, target pointer, count: count digits, most significant first. A
// negative decimal value is written by its magnitude.
int32_t CScriptFunctions::NumberToText(int base, int maxDigits)
{
    const ScriptPointer target = PointerAt(1);
    const int64_t count = p[5];
    if (count < 1 || count > maxDigits || !Usable(target, count))
        return 0;
    uint64_t value = uint32_t(p[0]);
    if (base == 10 && p[0] < 0)
        value = uint64_t(-int64_t(p[0]));
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (int32_t* cells = ByteCells(target, count)) {
        // A constant base divides by multiplying.
        const auto write = [&](auto radix) {
            for (int64_t k = count - 1; k >= 0; --k) {
                cells[k] = uint8_t(kDigits[value % radix]);
                value /= radix;
            }
        };
        if (base == 10)
            write(std::integral_constant<uint64_t, 10>{});
        else
            write(std::integral_constant<uint64_t, 16>{});
        return 1;
    }
    for (int64_t k = count - 1; k >= 0; --k) {
        if (!Put(target, k, uint8_t(kDigits[value % uint64_t(base)])))
            return 0;
        value /= uint64_t(base);
    }
    return 1;
}

// Target pointer, source pointer: the source text (after the target's own
// text when appending) and a 0, only when all of it fits the target array.
int32_t CScriptFunctions::StrCopy(bool append)
{
    const ScriptPointer target = PointerAt(0);
    std::string source, present;
    const bool sourceRead = Text(PointerAt(4), source);
    const bool presentRead = Text(target, present);
    if (!sourceRead || !presentRead)
        return 0;
    const int64_t from = append ? int64_t(present.size()) : 0;
    if (from + int64_t(source.size()) >= Room(target))
        return 0;
    return PutText(target, from, source) ? 1 : 0;
}

int32_t CScriptFunctions::StrCompare()
{
    const ScriptPointer firstPointer = PointerAt(0);
    const ScriptPointer secondPointer = PointerAt(4);
    const int64_t firstRoom = TextRoom(firstPointer);
    const int64_t secondRoom = TextRoom(secondPointer);
    const int32_t* a = firstRoom > 0 ? ByteCells(firstPointer, firstRoom) : nullptr;
    const int32_t* b = secondRoom > 0 ? ByteCells(secondPointer, secondRoom) : nullptr;
    if (a && b) {
        // Each text ends at its first 0 or at its array's end; the bytes
        // compare unsigned.
        for (int64_t k = 0;; ++k) {
            const uint8_t x = k < firstRoom ? uint8_t(a[k]) : 0;
            const uint8_t y = k < secondRoom ? uint8_t(b[k]) : 0;
            if (x != y)
                return x < y ? -1 : 1;
            if (x == 0)
                return 0;
        }
    }
    std::string first, second;
    const bool firstRead = Text(firstPointer, first);
    const bool secondRead = Text(secondPointer, second);
    if (!firstRead || !secondRead)
        return -1;
    // std::string compares chars as unsigned bytes through char_traits.
    const int order = first.compare(second);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// A project with a screen-change device asks the panel through it; without
// one the screen manager changes the base screen itself.
void CScriptFunctions::GotoScreen(uint32_t screen)
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    if (!project || project->GetCurBaseScreen(0) == screen)
        return;
    if (const CDeviceInfo* device = project->GetSystemDev(0)) {
        const uint16_t value = uint16_t(screen);
        const uint16_t cleared = 0;
        if (r.m_devices.Write(*device, &value, 2))
            CSpecialDevManager::sWrite2HSDevice(HS_SCREEN_CHANGE_REQUEST, &cleared, 2, true);
        return;
    }
    const platform::WindowId window = project->GetScrMngWnd();
    if (window == 0)
        return;
    if (CScreenList* screens = CScreenList::GetInstance())
        screens->AddGotoBaseCount();
    platform::PostMsg(window, UM_GOTO_SCREEN, screen, 1);
    platform::PostMsg(window, UM_GOTO_SCREEN, screen, 0);
    platform::CurrentClock().Sleep(100);
}

void CScriptFunctions::Sleep()
{
    if (p[0] > 0)
        platform::CurrentClock().Sleep(uint32_t(p[0]));
}

// A display of its own shows a screen through its screen device when it has
// one; otherwise its window is asked, for a screen that exists and is not
// shown already. On the PC a display without a window of its own is not
// shown, and nothing is posted.
void CScriptFunctions::ShowScreen(uint32_t screen, int32_t display)
{
    CScreenList* screens = CScreenList::GetInstance();
    if (!screens || display < 0 || display > 0xFF)
        return;
    const _tagDispDevInfo* record = screens->GetDisplayByID(uint8_t(display));
    if (!record)
        return;
    if (record->screenChangeDev) {
        const uint16_t value = uint16_t(screen);
        r.m_devices.Write(*record->screenChangeDev, &value, 2);
        return;
    }
    const uint32_t id = ((kDisplayScreenKind | uint32_t(display)) << 16) | (screen & 0xFFFF);
    if (!screens->GetScreenInfoObj(id) || record->currentScreen == screen || record->window == 0)
        return;
    platform::PostMsg(record->window, UM_GOTO_SCREEN, screen, kOtherDisplay);
}

std::optional<CScriptRun::Device> CScriptFunctions::DeviceAt(size_t first)
{
    if (p[first] < 0 || p[first] >= 8)
        return std::nullopt;
    // The run keeps the devices it met decoded: a loop names the same few.
    const CScriptRun::KnownDevice& known = r.CachedDevice(p[first], p[first + 1], p[first + 2]);
    return CScriptRun::Device{known.device.info, p[first]};
}

std::optional<uint16_t> CScriptFunctions::Offset(int32_t word)
{
    if (word < 0 || word > 0xFFFF)
        return std::nullopt;
    return uint16_t(word);
}

// count values of the source's size read at once from the source (moved by
// its offset) and written to the target (moved by its): 1 when both went
// through. The write is given the size of one value, which the internal
// memory steps by (the whole block's size would make it read past the
// block). A count that is not positive, or a block larger than the wrappers
// carry, copies nothing.
int32_t CScriptFunctions::CopyBlock(size_t source, int32_t sourceOffset, size_t target,
                                    int32_t targetOffset, int32_t count)
{
    const auto from = DeviceAt(source);
    const auto to = DeviceAt(target);
    const auto fromOffset = Offset(sourceOffset);
    const auto toOffset = Offset(targetOffset);
    if (!from || !to || !fromOffset || !toOffset || count < 1)
        return 0;
    const auto unit = uint16_t(CScriptRun::DataSizeOfKind(from->kind));
    const int64_t bytes = int64_t(count) * unit;
    if (bytes > kMostBlockBytes)
        return 0;
    std::vector<uint8_t> block(size_t(bytes), 0);
    CScriptDeviceAccess& devices = r.m_devices;
    if (!devices.ReadBlock(from->info, *fromOffset, uint16_t(count), block.data(), unit))
        return 0;
    return devices.WriteBlock(to->info, *toOffset, uint16_t(count), block.data(), unit) ? 1 : 0;
}

// Device, offset, value: the value in the device's size.
int32_t CScriptFunctions::WriteDeviceAt()
{
    const auto device = DeviceAt(0);
    const auto offset = Offset(p[3]);
    if (!device || !offset)
        return 0;
    const uint32_t value = uint32_t(p[4]);
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    const auto length = uint16_t(CScriptRun::DataSizeOfKind(device->kind));
    return r.m_devices.WriteAt(device->info, *offset, bytes, length) ? 1 : 0;
}

// Device, offset, target pointer: the value read at once.
int32_t CScriptFunctions::ReadDeviceAt()
{
    const auto device = DeviceAt(0);
    const auto offset = Offset(p[3]);
    const ScriptPointer target = PointerAt(4);
    if (!device || !offset || !Usable(target, 1))
        return 0;
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (!r.m_devices.ReadAt(device->info, *offset, bytes))
        return 0;
    return Put(target, 0, CScriptRun::ValueOf(device->kind, bytes)) ? 1 : 0;
}

// Device, offset, source pointer: the text's bytes as words, the last one
// padded with 0 when the text's length is odd.
int32_t CScriptFunctions::WriteString()
{
    auto device = DeviceAt(0);
    const auto offset = Offset(p[3]);
    std::string text;
    const bool read = Text(PointerAt(4), text);
    if (!device || !offset || !read || text.empty())
        return 0;
    const size_t size = (text.size() + 1) & ~size_t(1);
    if (int64_t(size) > kMostBlockBytes)
        return 0;
    // An odd length's last word is padded with 0.
    text.resize(size, '\0');
    device->info.m_Device.m_nSize = uint16_t(size);
    device->info.m_Device.m_nAccessType = DEV_TYPE_WORD;
    return r.m_devices.WriteAt(device->info, *offset, text.data(), uint16_t(size)) ? 1 : 0;
}

// Device, length, target pointer: up to length bytes of the words read at
// once, ending at the first 0 byte or at the first position the target
// cannot take. 1 only when all length bytes were written.
int32_t CScriptFunctions::ReadString()
{
    auto device = DeviceAt(0);
    const int64_t length = p[3];
    const ScriptPointer target = PointerAt(4);
    const int64_t words = (length + 1) / 2;
    if (!device || length < 1 || words * 2 > kMostBlockBytes)
        return 0;
    // A text of a few words, the common one, needs no allocation.
    std::array<uint8_t, 256> few;
    std::vector<uint8_t> many;
    const size_t size = size_t(words) * 2;
    uint8_t* bytes = few.data();
    if (size > few.size()) {
        many.resize(size);
        bytes = many.data();
    }
    std::fill_n(bytes, size, uint8_t(0));
    device->info.m_Device.m_nSize = 2;
    device->info.m_Device.m_nAccessType = DEV_TYPE_WORD;
    if (!r.m_devices.ReadBlock(device->info, 0, uint16_t(words), bytes, 2))
        return 0;
    int64_t written = 0;
    if (int32_t* cells = Usable(target, length) ? ByteCells(target, length) : nullptr) {
        while (written < length && bytes[written] != 0) {
            cells[written] = bytes[written];
            ++written;
        }
    } else {
        while (written < length && bytes[written] != 0 && Usable(target, written + 1) &&
               Put(target, written, bytes[written]))
            ++written;
    }
    return written == length ? 1 : 0;
}
