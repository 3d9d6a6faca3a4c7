#pragma once

#include <QString>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// Mode bits of the development trace.
inline constexpr unsigned DBG_ENABLED = 0x01;     // without it nothing happens
inline constexpr unsigned DBG_FILE = 0x02;        // append to "D:\debug.txt"
inline constexpr unsigned DBG_TIMESTAMP = 0x04;   // prefix the UTC time
inline constexpr unsigned DBG_SHARED = 0x08;      // the shared text buffer, not the debugger output
inline constexpr unsigned DBG_SHARED_INIT = 0x10; // reset the shared buffer's offsets first
inline constexpr unsigned DBG_ANSI = 0x20;        // the file text in the ANSI code page

// One copy of the development trace: its roll-over counter and the lock of
// its writers to the shared text buffer. Each library that traces keeps its
// own copy; they behave alike and share nothing but the files and the buffer.
//
// Formats follow the wide printf of the panel's platform: %s and %c take wide
// text (pass a QString, or a wchar_t string), %hs and %S narrow text. They run
// in the "C" locale.
class CWriteDebug {
public:
    static constexpr size_t kMessageChars = 512;
    static constexpr uint32_t kRollOverBytes = 512000;
    static constexpr size_t kSharedBytes = 0x100000;
    static constexpr size_t kSharedHeader = 8;
    static constexpr uint32_t kAnsiBytes = 600;

    // The shared buffer's name; tests give their own so that they do not meet.
    explicit CWriteDebug(QString sharedName = QStringLiteral("MyFileMappingObject"));

    // Always 0; no caller uses the result.
    int Write(unsigned mode, const wchar_t* format, ...);
    int WriteV(unsigned mode, const wchar_t* format, va_list args);

private:
    void Emit(unsigned mode, const wchar_t* format, va_list args);
    void AppendToFile(unsigned mode, const QString& text);
    void AppendToShared(unsigned mode, const QString& text);

    const QString m_sharedName;
    std::mutex m_sharedLock;
    std::atomic<unsigned> m_rollOver{0};
};

namespace kernit::debug_args {
// A QString reaches the C-style formatter as a wide string that lives until
// the end of the call's full expression.
inline std::wstring Hold(const QString& text) { return text.toStdWString(); }
template <typename T>
const T& Hold(const T& value) { return value; }
inline const wchar_t* Pass(const std::wstring& text) { return text.c_str(); }
template <typename T>
const T& Pass(const T& value) { return value; }
}  // namespace kernit::debug_args

namespace kernit {
// Formats as the trace does (the panel's wide printf, "C" locale) into at most
// maxChars - 1 characters; false when the text does not fit.
bool FormatPanelText(const wchar_t* format, va_list args, size_t maxChars, QString& out);
}  // namespace kernit

// Kernit's own copy of the trace.
CWriteDebug& KernitDebug();

// The trace of the storage service and the other kernit services. Every call
// in the system passes mode 0, which costs only the call.
template <typename... Args>
int WriteDebug(unsigned mode, const wchar_t* format, const Args&... args)
{
    if (!(mode & DBG_ENABLED))
        return 0;
    using namespace kernit::debug_args;
    return KernitDebug().Write(mode, format, Pass(Hold(args))...);
}
