/*
 * Gives checked access to the battery-backed memory through the hardware wrapper. Init must
 * succeed first: it sets m_allocated, without which Read, Write and GetReadBuffer refuse.
 * UseRegion records which regions are in use, and InitUnusedRegion later zeroes the headers of the
 * others.
 */
#include "kernit/backup/NVRAMManager.h"

#include "kernit/system/HWWrap.h"

#include <array>

kernit::SingletonSlot<CNVRAMManager> CNVRAMManager::t_pNVRAMManager;

namespace {
constexpr uint32_t kClearAll = 0xFFFFFFFFu;
constexpr uint32_t kLoggingHeader = 0x902;
constexpr uint32_t kRecipeHeader = 0xC0900;
constexpr uint32_t kAlarmHeader = 0x80900;

// Subtracting avoids overflow: offset 0xFFFFFFF0 plus count 0x20 would wrap to 0x10 and look
// valid, whereas here the offset alone is refused.
bool FitsMemory(uint32_t offset, unsigned count)
{
    return offset <= CNimArchive::kMemorySize && count <= CNimArchive::kMemorySize - offset;
}
}  // namespace

CNVRAMManager* CNVRAMManager::Instance()
{
    return t_pNVRAMManager.Instance([] { return new CNVRAMManager; });
}

void CNVRAMManager::ResetForTesting() { t_pNVRAMManager.ResetForTesting(); }

CNVRAMManager::CNVRAMManager() : m_wrap(CHWWrap::Instance()) {}

CNVRAMManager::~CNVRAMManager()
{
    Close();
    t_pNVRAMManager.Forget(this);
}

bool CNVRAMManager::Init()
{
    if (!m_wrap || !m_wrap->HasLibrary())
        return false;
    uint32_t granted = 0;
    // A grant of any other size counts as failure, because FitsMemory checks against the full
    // kMemorySize.
    if (m_wrap->SRMAllocate(kMemorySize, &granted) != 0 || granted != kMemorySize)
        return false;
    m_allocated = true;
    return true;
}

// Clearing m_allocated makes a second call harmless, which matters because the destructor calls
// this again.
void CNVRAMManager::Close()
{
    if (m_wrap && m_allocated)
        m_wrap->SRMRelease();
    m_allocated = false;
}

bool CNVRAMManager::Write(uint32_t offset, const void* source, unsigned count)
{
    if (!m_wrap || !m_allocated || !source || count == 0 || !FitsMemory(offset, count))
        return false;
    return m_wrap->SRMWrite(offset, source, int(count)) == 0;
}

bool CNVRAMManager::Read(uint32_t offset, void* destination, unsigned count)
{
    if (!m_wrap || !m_allocated || !destination || count == 0 || !FitsMemory(offset, count))
        return false;
    return m_wrap->SRMRead(offset, destination, int(count)) == 0;
}

uint8_t* CNVRAMManager::GetReadBuffer(uint32_t offset)
{
    if (!m_wrap || !m_allocated)
        return nullptr;
    void* pointer = nullptr;
    if (m_wrap->SRMGetPointer(offset, &pointer) != 0)
        return nullptr;
    return static_cast<uint8_t*>(pointer);
}

// Without allocated memory there is nothing to clear, so this counts as success. The count must
// not exceed the 16 zero bytes held here.
bool CNVRAMManager::ClearHeader(uint32_t offset, unsigned count)
{
    if (!m_allocated)
        return true;
    const std::array<uint8_t, 16> zeros{};
    return m_wrap->SRMWrite(offset, zeros.data(), int(count)) == 0;
}

bool CNVRAMManager::InitLoggingRegion() { return ClearHeader(kLoggingHeader, 8); }
bool CNVRAMManager::InitRecipeRegion() { return ClearHeader(kRecipeHeader, 10); }
bool CNVRAMManager::InitAlarmRegion() { return ClearHeader(kAlarmHeader, 16); }

bool CNVRAMManager::ClearMemory()
{
    if (!m_wrap)
        return false;
    // kClearAll takes the place of an offset and lies outside the memory, so this goes straight to
    // the wrapper; Write would refuse it, along with the null source and zero count.
    return m_wrap->SRMWrite(kClearAll, nullptr, 0) == 0;
}

void CNVRAMManager::UseRegion(int region)
{
    if (region == 1)
        m_useLog = true;
    else if (region == 2)
        m_useRecipe = true;
    else if (region == 3)
        m_useAlarm = true;
}

// The flags start false, so UseRegion must be called for each region in use before this, or its
// header is zeroed. The results of the clears are dropped.
void CNVRAMManager::InitUnusedRegion()
{
    if (!m_useLog)
        InitLoggingRegion();
    if (!m_useAlarm)
        InitAlarmRegion();
    if (!m_useRecipe)
        InitRecipeRegion();
}
