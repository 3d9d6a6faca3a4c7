/*
 * Finds a script by its key in the cached script file, runs it on this machine, and keeps the
 * global memory all machines share. A run by key loads the code, looks up the entry point, resets
 * the machine and hands it to CScriptRun, which executes the instructions. An unreadable file or
 * an unknown key ends this before the reset, so the error code of the previous run stays. The
 * global memory and the loader each have a lock of their own, and global accesses fail until
 * CreateGlobalData has been called.
 */
#include "scriven/machine/STKMC.h"

#include "kernit/project/ProjectProperty.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"
#include "scriven/machine/ScriptCode.h"
#include "scriven/machine/ScriptRun.h"

#include <cstring>
#include <memory>
#include <mutex>

std::atomic<double> STKMC::m_tnWatchDog{60.0};

namespace {

// Two unread bytes, the body length (4) and two more unread bytes.
constexpr size_t kFileHead = 8;
// A table entry: key (2), unread (10), entry point (4), unread (1).
constexpr size_t kTableEntryRest = 10;

// The global memory of all machines and the lock every access takes.
std::mutex t_globalLock;
std::unique_ptr<uint8_t[]> t_globalData;

std::mutex t_loaderLock;
STKMC::ScriptLoader t_loader;

// The project model caches the file and keeps exactly the head and the body
// whose length the head gives, so that length is the size of the buffer.
bool LoadFromProject(const QString& path, STKMC::ScriptFile& file)
{
    CProjectProperty* project = CProjectProperty::GetInstance();
    if (!project)
        return false;
    const uint8_t* buffer = nullptr;
    uint16_t count = 0;
    if (project->ReadScriptData(path, buffer, count) != 1 || !buffer)
        return false;
    platform::ByteReader head(buffer, kFileHead);
    head.Skip(2);
    const uint32_t body = head.ReadU32();
    // The length in the head does not count the head itself: a body of 100 gives a span of 108
    // bytes. The span points into the project's buffer and copies nothing.
    file.bytes = std::span<const uint8_t>(buffer, kFileHead + body);
    file.count = count;
    return true;
}

uint8_t ProjectWatchDog()
{
    const CProjectProperty* project = CProjectProperty::GetInstance();
    // Without a project the 0 falls outside the range WatchDogFromProject accepts, so the time
    // becomes 5 s.
    return project ? project->GetScriptWatchDocTime() : 0;
}

bool InGlobal(int address, int width)
{
    // The width is taken from the size, not added to the address, so a huge address cannot
    // overflow; with width 4 the last valid address is 2044.
    return address >= 0 && address <= STKMC::kGlobalDataSize - width;
}

uint32_t LoadGlobal(int address, int width)
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i)
        value |= uint32_t(t_globalData[size_t(address + i)]) << (8 * i);
    return value;
}

void StoreGlobal(int address, int width, uint32_t value)
{
    for (int i = 0; i < width; ++i)
        t_globalData[size_t(address + i)] = uint8_t(value >> (8 * i));
}

}  // namespace

STKMC::STKMC() : m_dataSegment(kDataSegmentSize, 0)
{
    // The time is shared, so making a machine sets it for all of them and replaces what
    // SetWatchDogTime gave before.
    m_tnWatchDog.store(WatchDogFromProject(ProjectWatchDog()));
}

STKMC::~STKMC() = default;

double STKMC::WatchDogFromProject(uint8_t seconds)
{
    return seconds >= 5 && seconds <= 60 ? double(seconds) : 5.0;
}

void STKMC::SetScriptLoader(ScriptLoader loader)
{
    std::lock_guard lock(t_loaderLock);
    t_loader = std::move(loader);
}

void STKMC::CreateGlobalData()
{
    // The block is made and zeroed before the lock is taken; a second call drops whatever the
    // machines had stored.
    auto fresh = std::make_unique<uint8_t[]>(kGlobalDataSize);
    std::lock_guard lock(t_globalLock);
    t_globalData = std::move(fresh);
}

void STKMC::DeleteGlobalData()
{
    std::lock_guard lock(t_globalLock);
    t_globalData.reset();
}

bool STKMC::ReadGlobal8(int address, uint8_t& value)
{
    uint32_t word = 0;
    // A read is an update that stores back the value it found; on failure the callback never runs
    // and the value comes out as 0.
    const bool read = UpdateGlobal(address, 1, [&word](uint32_t v) { return word = v; });
    value = uint8_t(word);
    return read;
}

bool STKMC::WriteGlobal8(int address, uint8_t value)
{
    return UpdateGlobal(address, 1, [value](uint32_t) { return uint32_t(value); });
}

bool STKMC::ReadGlobal32(int address, uint32_t& value)
{
    value = 0;
    return UpdateGlobal(address, 4, [&value](uint32_t v) { return value = v; });
}

bool STKMC::WriteGlobal32(int address, uint32_t value)
{
    return UpdateGlobal(address, 4, [value](uint32_t) { return value; });
}

// The change runs while the lock is held and the mutex is not recursive, so it must not call any
// of the global memory functions, or the thread would block on itself.
bool STKMC::UpdateGlobal(int address, int width, const std::function<uint32_t(uint32_t)>& change)
{
    if (!InGlobal(address, width))
        return false;
    std::lock_guard lock(t_globalLock);
    if (!t_globalData)
        return false;
    StoreGlobal(address, width, change(LoadGlobal(address, width)));
    return true;
}

void STKMC::SetTempValue(float value)
{
    // Keeps the bit pattern, not the number: 1.0f is stored as 0x3F800000, and reading it back as
    // an int gives 1065353216.
    std::memcpy(&m_nTempValue, &value, sizeof value);
}

void STKMC::GetTempValue(float& value) const
{
    std::memcpy(&value, &m_nTempValue, sizeof value);
}

void STKMC::FileEmulator(const QString&, const QString& path, int key)
{
    Run(path, key, false);
}

void STKMC::FileEmulator_Direct(const QString&, const QString& path, int key)
{
    Run(path, key, true);
}

void STKMC::Run(const QString& path, int key, bool direct)
{
    if (!LoadCode(path))
        return;
    const int entry = EntryPoint(key);
    if (entry == kNoEntry)
        return;
    if (direct)
        emulator_direct(entry, nullptr, nullptr, 0);
    else
        emulator(entry, nullptr, nullptr, 0);
}

bool STKMC::LoadCode(const QString& path)
{
    ScriptLoader loader;
    {
        std::lock_guard lock(t_loaderLock);
        // Copied under the lock but called outside it, so a slow file read holds up no other
        // machine and a loader may itself call SetScriptLoader.
        loader = t_loader;
    }
    ScriptFile file;
    if (!(loader ? loader(path, file) : LoadFromProject(path, file)))
        return false;
    // Only a pointer is kept, so the loader's bytes must stay alive and unchanged until the run is
    // over.
    m_pCodeBase = file.bytes.data();
    m_nCodeSize = file.bytes.size();
    m_nScriptCount = file.count;
    return true;
}

int STKMC::EntryPoint(int key) const
{
    if (key < 0 || key > 0xFFFF)
        return kNoEntry;
    platform::ByteReader table(m_pCodeBase, m_nCodeSize);
    table.Skip(kFileHead);
    // Entries take 17 bytes each after the head, so entry 2 starts at 8 + 2 * 17 = 42. If a key
    // occurs twice, the first entry wins.
    for (uint16_t i = 0; i < m_nScriptCount; ++i) {
        const uint16_t entryKey = table.ReadU16();
        table.Skip(kTableEntryRest);
        const uint32_t entry = table.ReadU32();
        table.Skip(1);
        // Checked before the key is compared, so that nothing read past the end can pass for a
        // match.
        if (table.Failed()) {
            platform::DebugLog(QStringLiteral("script.dat: the script table ends after %1 of its %2 entries")
                                   .arg(i)
                                   .arg(m_nScriptCount));
            return kNoEntry;
        }
        // An entry point beyond 2 GiB lies outside any file the loader keeps;
        // as a negative PC the first fetch refuses it.
        if (entryKey == key)
            return entry > 0x7FFFFFFFu ? -1 : int(entry);
    }
    return kNoEntry;
}

void STKMC::StartRun(int entry)
{
    // One cell more than the stack size makes the index m_nStackSize itself valid: 511 gives 512
    // zeroed cells. The temp value, caller type and data segment are not reset here, so what the
    // caller set before the run reaches the script.
    m_stack.assign(size_t(m_nStackSize) + 1, 0);
    m_nPC = entry;
    m_nBP = m_nSP = m_nMP = 0;
    m_process = ProcessRecord{};
    m_process.stackLimit = m_nStackSize;
    m_nCurrentProcess = 0;
    m_nErrorCode = ERR_RUNNING;
    m_nLastError = 0;
}

CScriptCode& STKMC::DecodedCode()
{
    if (!m_decoded)
        m_decoded = std::make_unique<CScriptCode>();
    return *m_decoded;
}

void STKMC::emulator(int entry, std::istream* in, std::ostream* out, int trace)
{
    StartRun(entry);
    CScriptRun(*this, false, in, out, trace != 0).Execute();
}

void STKMC::emulator_direct(int entry, std::istream* in, std::ostream* out, int trace)
{
    StartRun(entry);
    CScriptRun(*this, true, in, out, trace != 0).Execute();
}

const char* STKMC::MnemonicOf(int opcode)
{
    return opcode >= 0 && opcode < kOpcodeCount ? CScriptRun::At(opcode).name : "";
}

int STKMC::opcode(QString& name) const
{
    name = name.toUpper();
    // The last opcode is left out because its number, 169, is also the answer when nothing
    // matches.
    for (int op = 0; op < kOpcodeCount - 1; ++op) {
        if (name == QLatin1String(MnemonicOf(op)))
            return op;
    }
    return kOpcodeCount - 1;
}

const char* STKMC::ErrorText(int code)
{
    static const char* const texts[] = {
        "Memory violation", "Direct memory violation", "Temp memory violation", "Bad function operation",
        "Invalid data", "No more data", "Division by zero", "Illegal opcode", "Subscript out of range",
        "Value out of range", "Function did not return value", "Bad Semaphore operation",
        "Watchdog time error", "Call leverl error", "Deadlock", "Global Memory violation",
        "Pointer Memory violation", "Unkown memory kind", "Unkown memory type",
    };
    // The texts must stay in the order of the error codes, which start at 2: code 8 takes
    // texts[6], "Division by zero".
    return code >= ERR_MEMORY && code <= ERR_MEMORY_TYPE ? texts[code - ERR_MEMORY] : "";
}
