/*
 * Formats a trace message and sends it to a file, a shared memory buffer or the debugger output,
 * as the mode bits choose. Write and WriteV lead to Emit, which formats through FormatPanelText
 * and then calls the append functions. FormatPanelText also serves callers outside the trace, and
 * first rewrites the format for the C library. Threads may share one CWriteDebug: the roll-over
 * counter is atomic and a mutex guards the shared buffer update.
 */
#include "kernit/files/WriteDebug.h"

#include "kernit/storage/Win32File.h"
#include "platform/AnsiCodePage.h"
#include "platform/ByteReader.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/NamedSharedMemory.h"
#include "platform/Win32Error.h"

#include <clocale>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <vector>

using namespace win32;

namespace {

const QString kDebugFile = QStringLiteral("D:\\debug.txt");
const QString kDebugFolder = QStringLiteral("D:\\");
const QString kOverrun = QStringLiteral("==================== WriteDebug buffer overrun =======================");

bool IsFlagChar(wchar_t c) { return c == L'-' || c == L'+' || c == L' ' || c == L'#' || c == L'0'; }

// The panel's wide printf reads %s and %c as wide text and %hs/%S as narrow;
// the C library's reads them the other way round. Turns one form into the other.
std::wstring ToLibraryFormat(const wchar_t* format)
{
    std::wstring out;
    for (const wchar_t* p = format; *p;) {
        out += *p;
        if (*p++ != L'%')
            continue;
        if (*p == L'%') {
            out += *p++;
            continue;
        }
        // Flags, width and precision pass through unchanged; a '*' must survive, since it takes an
        // argument of its own.
        while (IsFlagChar(*p) || (*p >= L'0' && *p <= L'9') || *p == L'.' || *p == L'*')
            out += *p++;
        bool narrow = false, wide = false;
        if (*p == L'h' && (p[1] == L's' || p[1] == L'c')) {
            narrow = true;
            ++p;
        } else if ((*p == L'l' || *p == L'w') && (p[1] == L's' || p[1] == L'c')) {
            wide = true;
            ++p;
        } else if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') {
            // Turns %I64d into %lld. The final letter is copied by the next turn of the outer loop
            // as ordinary text, as it is for %d.
            out += L"ll";
            p += 3;
        }
        if (*p == L's' || *p == L'c') {
            // %s becomes %ls, while %hs loses its h and becomes %s, which the library reads as
            // narrow text.
            if (!narrow)
                out += L'l';
            out += *p++;
        } else if ((*p == L'S' || *p == L'C') && !wide) {
            out += wchar_t(*p++ == L'S' ? L's' : L'c');
        }
    }
    return out;
}

// Formats in the "C" locale whatever locale the program runs in. -1 when the
// message does not fit the buffer (or cannot be formatted).
int FormatInCLocale(wchar_t* buffer, size_t size, const wchar_t* format, va_list args)
{
    // Created once and kept for the life of the process. uselocale changes the calling thread
    // alone, so other threads keep their locale; the old one must be put back before returning.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const locale_t old = c ? uselocale(c) : locale_t(nullptr);
    const int n = vswprintf(buffer, size, format, args);
    if (c)
        uselocale(old);
    return n;
}

QString TimeStamped(const QString& message)
{
    const platform::LocalTime t = platform::CurrentClock().Now();
    return QString::asprintf("%.2d/%.2d/%.2d_%.2d:%.2d:%.2d\t", t.year, t.month, t.day, t.hour, t.minute, t.second) +
           message;
}

HANDLE OpenDebugFile()
{
    // OPEN_ALWAYS creates a missing file and keeps the contents of an existing one, which
    // appending relies on.
    return CreateFile(kDebugFile, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
}

}  // namespace

bool kernit::FormatPanelText(const wchar_t* format, va_list args, size_t maxChars, QString& out)
{
    // Cleared first, so out is empty after every false return.
    out.clear();
    if (!format || maxChars == 0)
        return false;
    std::vector<wchar_t> buffer(maxChars);
    // The terminator takes one place: with maxChars 512, a text of 511 characters fits and one of
    // 512 gives -1.
    const int n = FormatInCLocale(buffer.data(), maxChars, ToLibraryFormat(format).c_str(), args);
    if (n < 0)
        return false;
    out = QString::fromWCharArray(buffer.data(), n);
    return true;
}

CWriteDebug& KernitDebug()
{
    static CWriteDebug copy;
    return copy;
}

CWriteDebug::CWriteDebug(QString sharedName) : m_sharedName(std::move(sharedName)) {}

int CWriteDebug::Write(unsigned mode, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = WriteV(mode, format, args);
    va_end(args);
    return result;
}

int CWriteDebug::WriteV(unsigned mode, const wchar_t* format, va_list args)
{
    // Limits the format before expansion; the expanded text has its own limit in FormatPanelText.
    if (!(mode & DBG_ENABLED) || !format || std::wcslen(format) > kMessageChars)
        return 0;
    // Callers trace right after the call whose error they report.
    const uint32_t lastError = platform::GetLastError();
    Emit(mode, format, args);
    platform::SetLastError(lastError);
    return 0;
}

void CWriteDebug::Emit(unsigned mode, const wchar_t* format, va_list args)
{
    QString message;
    if (!kernit::FormatPanelText(format, args, kMessageChars, message)) {
        // Dropped rather than cut: the buffer holds nothing certain after an overrun.
        platform::DebugLog(kOverrun);
        return;
    }
    // The time stamp goes to the file and the shared buffer; the debugger output below gets the
    // plain message.
    const QString text = (mode & DBG_TIMESTAMP) ? TimeStamped(message) : message;
    if (mode & DBG_FILE)
        AppendToFile(mode, text);
    if (mode & DBG_SHARED)
        AppendToShared(mode, text);
    else
        platform::DebugLog(message);
}

void CWriteDebug::AppendToFile(unsigned mode, const QString& text)
{
    HANDLE file = OpenDebugFile();
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // A nonzero high word means at least 4 GB. The check comes before the write, so a file of
    // exactly 512000 bytes still takes one more message.
    if (size != INVALID_FILE_SIZE && (high != 0 || size > kRollOverBytes)) {
        // Closed before the move, because a handle opened without delete sharing would block the
        // rename.
        CloseHandle(file);
        QString name;
        do {
            // Names already on disk are skipped, so a restart, which begins again at 0, continues
            // at the first free number. fetch_add gives threads of this object different numbers.
            name = kDebugFolder + QString::asprintf("debug-%.3u.txt", m_rollOver.fetch_add(1));
        } while (GetFileAttributes(name) != INVALID_FILE_ATTRIBUTES);
        MoveFile(kDebugFile, name);
        // If the move failed, this opens the old file again and the text is still appended to it.
        file = OpenDebugFile();
        if (file == INVALID_HANDLE_VALUE)
            return;
    }
    const QByteArray bytes = (mode & DBG_ANSI)
                                 ? platform::WideToAnsi(text).left(kAnsiBytes)
                                 : QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    DWORD written = 0;
    // A newly opened file is positioned at its start, so without this seek the write would
    // overwrite the oldest text.
    if (SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER)
        WriteFile(file, bytes.constData(), DWORD(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

void CWriteDebug::AppendToShared(unsigned mode, const QString& text)
{
    // Makes reading the offset, copying the text and storing the new offset one step among the
    // threads using this object.
    std::lock_guard lock(m_sharedLock);
    platform::NamedSharedMemory shared;
    if (!shared.Open(m_sharedName, kSharedBytes))
        return;
    auto* bytes = static_cast<uint8_t*>(shared.Data());
    // The second word is the offset of the next write, counted from the buffer's start, so an
    // empty buffer has 8. The first word is carried through unchanged unless DBG_SHARED_INIT
    // resets it.
    uint32_t words[2] = {uint32_t(kSharedHeader), uint32_t(kSharedHeader)};
    if (!(mode & DBG_SHARED_INIT)) {
        // Another process may have written anything into the header.
        platform::ByteReader header(bytes, kSharedHeader);
        words[0] = header.ReadU32();
        words[1] = header.ReadU32();
        // Keeps the unsigned subtraction below from wrapping and the copy from landing in the
        // header. A zeroed header also gets 8 here.
        if (words[1] < kSharedHeader || words[1] > kSharedBytes)
            words[1] = uint32_t(kSharedHeader);
    }
    const size_t length = size_t(text.size()) * 2;
    // No wrap-around: a text that does not fit is dropped, never written past the end.
    if (length <= kSharedBytes - words[1]) {
        // At offset 8, a text of 5 UTF-16 units copies 10 bytes and moves the offset to 18.
        std::memcpy(bytes + words[1], text.utf16(), length);
        words[1] += uint32_t(length);
    }
    // Written even when the text was dropped, so a reset or corrected offset is kept.
    std::memcpy(bytes, words, sizeof words);
}
