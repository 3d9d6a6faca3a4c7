#include "scriven/machine/ScriptFunctions.h"

#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "include/SystemDevices.h"
#include "platform/Clock.h"
#include "platform/Poster.h"
#include "scriven/machine/ScriptRun.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"

namespace {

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
    case SF_GOTO_SCREEN: GotoScreen(uint32_t(p[0])); return std::nullopt;
    case SF_CLEAR_ALARM_HISTORY:
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_CLEAR_STORAGE, 2, 0);
        return std::nullopt;
    case SF_CLEAR_LOGGING:
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_CLEAR_STORAGE, 1, p[0]);
        return std::nullopt;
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
    case SF_DEC_TO_NUM: return TextToNumber(10, 10);
    case SF_NUM_TO_DEC: return NumberToText(10, 10);
    case SF_BACKLIGHT_PULSE:
        platform::SendMsg(CProductInfo::GetMainWindow(), UM_BACKLIGHT, 2, 500);
        return std::nullopt;
    case SF_STRLEN: {
        const auto text = Text(PointerAt(0));
        return text ? int32_t(text->size()) : 0;
    }
    case SF_STRCPY: return StrCopy(false);
    case SF_STRCMP: return StrCompare();
    case SF_STRCAT: return StrCopy(true);
    case SF_TICK_COUNT: return int32_t(uint32_t(r.Now()));
    default: return std::nullopt;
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

std::optional<std::string> CScriptFunctions::Text(const ScriptPointer& pointer)
{
    const int64_t room = Room(pointer);
    if (room <= 0 || !Usable(pointer, room))
        return std::nullopt;
    std::string text;
    for (int64_t k = 0; k < room; ++k) {
        uint32_t value = 0;
        if (!Get(pointer, k, value))
            return std::nullopt;
        if ((value & 0xFF) == 0)
            break;
        text.push_back(char(value & 0xFF));
    }
    return text;
}

bool CScriptFunctions::PutText(const ScriptPointer& pointer, int64_t from, const std::string& text)
{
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
    uint32_t value = 0;
    for (int64_t k = 0; k < count; ++k) {
        uint32_t element = 0;
        if (!Get(source, k, element))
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
    const auto source = Text(PointerAt(4));
    const auto present = Text(target);
    if (!source || !present)
        return 0;
    const int64_t from = append ? int64_t(present->size()) : 0;
    if (from + int64_t(source->size()) >= Room(target))
        return 0;
    return PutText(target, from, *source) ? 1 : 0;
}

int32_t CScriptFunctions::StrCompare()
{
    const auto first = Text(PointerAt(0));
    const auto second = Text(PointerAt(4));
    if (!first || !second)
        return -1;
    // std::string compares chars as unsigned bytes through char_traits.
    const int order = first->compare(*second);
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
        if (CActionMemWrap::SetDevData(*device, &value, 2, 1, 0))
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
