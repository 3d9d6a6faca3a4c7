#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <memory>
#include <span>
#include <vector>

class CScriptCode;
class CScriptRun;

// One run of a compiled script: a stack machine over the byte code of
// script.dat. Every user of scripts owns its own machine, sets the caller type
// and the temp value, runs one script by its key and reads the temp value
// back. A machine is used by one thread at a time; machines on other threads
// share only the global memory, the watchdog time and the cached file.
//
// The byte code comes from the panel and is run as given, so every instruction
// is bounds-checked when it is decoded: code that leaves the file stops the
// run (error 9), the stack has a ceiling (error 2), and errors are never
// reported to the host.
class STKMC {
public:
    static constexpr int kOpcodeCount = 170;
    static constexpr int kDataSegmentSize = 512;
    static constexpr int kGlobalDataSize = 2048;
    static constexpr int kInitialStackSize = 511;
    static constexpr int kCallLevels = 10;
    // A script never needs more; a runaway one stops with error 2 here instead
    // of taking the process's memory.
    static constexpr int kMaxStackSize = 1 << 20;

    // Error codes of a run (0 running, 1 a normal stop).
    enum : int32_t {
        ERR_RUNNING = 0,
        ERR_STOPPED = 1,
        ERR_MEMORY = 2,
        ERR_DIRECT_MEMORY = 3,
        ERR_TEMP_MEMORY = 4,
        ERR_FUNCTION = 5,
        ERR_INVALID_DATA = 6,
        ERR_NO_MORE_DATA = 7,
        ERR_DIVISION_BY_ZERO = 8,
        ERR_ILLEGAL_OPCODE = 9,
        ERR_SUBSCRIPT = 10,
        ERR_VALUE_RANGE = 11,
        ERR_NO_RETURN_VALUE = 12,
        ERR_SEMAPHORE = 13,
        ERR_WATCHDOG = 14,
        ERR_CALL_LEVEL = 15,
        ERR_DEADLOCK = 16,
        ERR_GLOBAL_MEMORY = 17,
        ERR_POINTER_MEMORY = 18,
        ERR_MEMORY_KIND = 19,
        ERR_MEMORY_TYPE = 20,
    };

    // The whole cached script.dat (head, table and code) and its entry count.
    struct ScriptFile {
        std::span<const uint8_t> bytes;
        uint16_t count = 0;
    };
    // How a machine reaches the cached script file: false when it cannot be
    // read. The default asks the project model (which reads the file at
    // `path` only while nothing is cached).
    using ScriptLoader = std::function<bool(const QString& path, ScriptFile& file)>;

    STKMC();
    virtual ~STKMC();
    STKMC(const STKMC&) = delete;
    STKMC& operator=(const STKMC&) = delete;

    static void CreateGlobalData();
    static void DeleteGlobalData();
    static void SetWatchDogTime(double seconds) { m_tnWatchDog.store(seconds); }
    static double GetWatchDogTime() { return m_tnWatchDog.load(); }
    // The watchdog time a project's setting gives: 5..60 s as set, else 5 s.
    static double WatchDogFromProject(uint8_t seconds);
    // Replaces how the script file is reached (an empty loader restores the
    // project model).
    static void SetScriptLoader(ScriptLoader loader);

    void SetCallerType(int type) { m_nCallerType = type; }
    int GetCallerType() const { return m_nCallerType; }

    void SetTempValue(float value);
    void SetTempValue(int value) { m_nTempValue = static_cast<uint32_t>(value); }
    void SetTempValue(unsigned int value) { m_nTempValue = value; }
    void SetTempValue(unsigned long value) { m_nTempValue = static_cast<uint32_t>(value); }
    void SetTempValue(short value) { m_nTempValue = static_cast<uint32_t>(static_cast<int32_t>(value)); }
    void SetTempValue(unsigned short value) { m_nTempValue = value; }
    void GetTempValue(int& value) const { value = static_cast<int32_t>(m_nTempValue); }
    void GetTempValue(unsigned int& value) const { value = m_nTempValue; }
    void GetTempValue(unsigned long& value) const { value = m_nTempValue; }
    void GetTempValue(float& value) const;
    void GetTempValue(short& value) const { value = static_cast<int16_t>(m_nTempValue); }
    void GetTempValue(unsigned short& value) const { value = static_cast<uint16_t>(m_nTempValue); }

    // Runs the script of `key` with reads from the monitored copy of the
    // devices. The name is not used; the path is needed only while no copy
    // of the file is cached.
    void FileEmulator(const QString& name, const QString& path, int key);
    // The same with immediate device reads (screen open and close scripts).
    void FileEmulator_Direct(const QString& name, const QString& path, int key);

    // The two loops, from an entry point (a byte offset in the file). The
    // streams are optional: the input feeds the read instructions, the output
    // takes prints, dumps, trace lines and the error report.
    void emulator(int entry, std::istream* in, std::ostream* out, int trace);
    // For tools that drive the loops themselves: reaches the script file
    // (false when it cannot be read), and the entry point of a key in it.
    bool LoadCode(const QString& path);
    static constexpr int kNoEntry = std::numeric_limits<int>::min();
    int EntryPoint(int key) const;
    // Fuzzing bounds every run to this many instructions (0: no bound); a
    // run that reaches it stops as on the watchdog, past every trap.
    static void SetStepLimitForTesting(uint64_t steps) { t_stepLimit.store(steps); }
    // Runs without a trace step through decoded instructions; tests and
    // fuzzing compare them with the loop that fetches every instruction from
    // the code bytes, which this switches every run to.
    static void SetFetchingForTesting(bool fetching) { t_fetching.store(fetching); }
    void emulator_direct(int entry, std::istream* in, std::ostream* out, int trace);

    // The opcode of a mnemonic (upper-cased in place), 169 when none matches.
    int opcode(QString& name) const;
    static const char* MnemonicOf(int opcode);

    // State after a run.
    int32_t GetErrorCode() const { return m_nErrorCode; }
    int32_t GetLastError() const { return m_nLastError; }
    int32_t GetStackSize() const { return m_nStackSize; }
    // The text of an error code, empty for 0, 1 and unknown codes.
    static const char* ErrorText(int code);

    // The global memory, one byte or a little-endian 32-bit word at a time.
    // Machines on the drawing, touch and engine threads share it, so every
    // access takes its lock; each machine sees the others' writes at once.
    // False when there is no global memory or the address is outside it.
    static bool ReadGlobal8(int address, uint8_t& value);
    static bool WriteGlobal8(int address, uint8_t value);
    static bool ReadGlobal32(int address, uint32_t& value);
    static bool WriteGlobal32(int address, uint32_t value);
    // A read, change and write of `width` (1 or 4) bytes under one lock.
    static bool UpdateGlobal(int address, int width, const std::function<uint32_t(uint32_t)>& change);

private:
    friend class CScriptRun;

    struct ProcessRecord {
        int32_t stackLimit = 0;
        int32_t stackMark = 0;
        std::array<int32_t, kCallLevels> display{};
        std::array<bool, kCallLevels + 1> trapArmed{};
        std::array<int32_t, kCallLevels + 1> trapHandler{};
    };

    void Run(const QString& path, int key, bool direct);
    void StartRun(int entry);
    // The decoded instructions, kept with the machine so that their storage
    // serves its later runs.
    CScriptCode& DecodedCode();

    std::unique_ptr<CScriptCode> m_decoded;
    const uint8_t* m_pCodeBase = nullptr;
    size_t m_nCodeSize = 0;
    uint16_t m_nScriptCount = 0;
    std::vector<uint8_t> m_dataSegment;
    std::vector<int32_t> m_stack;
    int32_t m_nStackSize = kInitialStackSize;
    int32_t m_nCurrentOpcode = 0;
    int32_t m_nBP = 0;
    int32_t m_nSP = 0;
    int32_t m_nMP = 0;
    int32_t m_nPC = 0;
    int32_t m_nErrorCode = 0;
    int32_t m_nLastError = 0;
    int32_t m_nCurrentProcess = 0;
    ProcessRecord m_process;
    uint32_t m_nTempValue = 0;
    std::array<uint32_t, 9> m_spare{};
    int32_t m_nCallerType = 0;

    static std::atomic<double> m_tnWatchDog;
    static inline std::atomic<uint64_t> t_stepLimit{0};
    static inline std::atomic<bool> t_fetching{false};
};
