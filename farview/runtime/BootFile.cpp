/*
 * Reads and appends boot commands one line at a time, as 16-bit characters with the low byte
 * first. Each read or append opens a file, works on it and closes it again, so only the byte
 * offset kept in the object carries over to the next call. ReadLine passes its buffer to ParseLine
 * and moves the offset by the answer, while AppendLine moves the same offset by what it wrote. The
 * offset is not tied to one copy: it keeps its value when a read falls back to the second.
 */
#include "farview/runtime/BootFile.h"

#include "include/PathType.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/storage/Win32File.h"
#include "platform/DebugLog.h"

#include <QStringList>

#include <array>
#include <utility>

namespace {

const QString kFileName = QStringLiteral("bootup.inf");
constexpr char16_t kLineFeed = u'\n';

}  // namespace

CBootFile::CBootFile(QString firstCopy, QString secondCopy) : m_first(std::move(firstCopy)), m_second(std::move(secondCopy))
{
}

CBootFile CBootFile::ForProject()
{
    // The name is joined on directly, so both path texts have to end with their separator.
    return CBootFile(CProductInfo::PathText(PATH_TEMP) + kFileName, CProductInfo::PathText(PATH_FLASHDISK) + kFileName);
}

int CBootFile::ParseLine(const uint8_t* data, size_t size, QString& line)
{
    line.clear();
    if (!data)
        return 0;
    size = std::min<size_t>(size, kReadBytes);
    // The characters as a zeroed buffer holds them: an odd last byte is the
    // low half of a character whose high half stays 0.
    const size_t chars = (size + 1) / 2;
    for (size_t i = 0; i < chars; ++i) {
        const uint8_t low = data[2 * i];
        const uint8_t high = 2 * i + 1 < size ? data[2 * i + 1] : 0;
        const char16_t c = char16_t(low | high << 8);
        if (c == 0)
            break;
        // The bytes 41 00 0A 00 give "A" and the answer 4: one character plus the line feed, two
        // bytes each.
        if (c == kLineFeed)
            return int(line.size() + 1) * 2;
        line.append(QChar(c));
    }
    // A full read of 518 bytes with no line feed or NUL gives 259 characters and the answer 518,
    // so the next read goes on inside the same line.
    return int(line.size()) * 2;
}

bool CBootFile::ReadLine(QString& line)
{
    line.clear();
    win32::HANDLE file =
        win32::CreateFile(m_first, win32::GENERIC_READ, 0, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    if (file == win32::INVALID_HANDLE_VALUE)
        file = win32::CreateFile(m_second, win32::GENERIC_READ, 0, nullptr, win32::OPEN_EXISTING, 0, nullptr);
    if (file == win32::INVALID_HANDLE_VALUE)
        return false;
    bool read = false;
    if (win32::GetFileSize(file, nullptr) != win32::INVALID_FILE_SIZE &&
        win32::SetFilePointer(file, m_offset, nullptr, win32::FILE_BEGIN) != win32::INVALID_SET_FILE_POINTER) {
        std::array<uint8_t, kReadBytes> buffer{};
        win32::DWORD got = 0;
        // At the end of the file ReadFile succeeds with 0 bytes, so the count is what tells the
        // end from an empty line, which still has its line feed.
        if (win32::ReadFile(file, buffer.data(), kReadBytes, &got, nullptr) && got > 0) {
            m_offset += ParseLine(buffer.data(), got, line);
            read = true;
        }
    }
    win32::CloseHandle(file);
    return read;
}

bool CBootFile::AppendLine(bool secondCopy, const QString& text)
{
    if (text.isEmpty())
        return false;
    // The line and its line feed fit the line buffer.
    const QString whole = (text + QChar(kLineFeed)).left(kLineChars - 1);
    CStorageManager* storage = CStorageManager::Instance();
    const QString& path = secondCopy ? m_second : m_first;
    win32::HANDLE file = storage->NimCreateFile(path, win32::GENERIC_WRITE, 0, nullptr, win32::OPEN_ALWAYS,
                                                win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win32::INVALID_HANDLE_VALUE) {
        platform::DebugLog(QStringLiteral("boot file: %1 cannot be opened for writing").arg(path));
        return false;
    }
    bool written = false;
    // OPEN_ALWAYS keeps the old content and starts at its beginning; without this move the new
    // line would overwrite the first ones.
    if (win32::SetFilePointer(file, 0, nullptr, win32::FILE_END) != win32::INVALID_SET_FILE_POINTER) {
        QByteArray bytes;
        for (QChar c : whole) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        win32::DWORD count = 0;
        if (storage->NimWriteFile(file, bytes.constData(), win32::DWORD(bytes.size()), &count, nullptr) &&
            count == win32::DWORD(bytes.size())) {
            m_offset += int(count);
            written = true;
        }
    }
    storage->NimCloseHandle(file);
    return written;
}

bool CBootFile::DeleteFiles()
{
    // This result is dropped, so a missing first copy does not make the call fail. The offset is
    // left as it is.
    win32::DeleteFile(m_first);
    return win32::DeleteFile(m_second) != 0;
}

bool CBootFile::DeleteFirstCopy()
{
    CStorageManager* storage = CStorageManager::Instance();
    return storage->NimDeleteFile(m_first) != 0;
}

CBootFile::Command CBootFile::Split(const QString& line)
{
    // Empty pieces between repeated ">" count for nothing.
    const QStringList parts = line.split(QLatin1Char('>'), Qt::SkipEmptyParts);
    Command command;
    if (!parts.isEmpty())
        command.name = parts[0];
    // Pieces after the second are dropped: "a>b>c" gives a and b. A line without ">" leaves the
    // argument empty.
    if (parts.size() > 1)
        command.argument = parts[1];
    return command;
}
