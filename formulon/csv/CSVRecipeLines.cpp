#include "formulon/csv/CSVRecipeLines.h"

#include "kernit/storage/StorageManager.h"

#include <algorithm>
#include <iterator>

namespace {

const uint8_t kSignature[] = {'D', 'a', 't', 'e'};
// What the encoding test looks at.
constexpr qsizetype kHeadBytes = 12;

}  // namespace

CCSVRecipeLines::~CCSVRecipeLines()
{
    Close();
}

bool CCSVRecipeLines::Open(const QString& path)
{
    Close();
    CStorageManager* storage = CStorageManager::Instance();
    m_file = storage->NimCreateFile(path, win32::GENERIC_READ, win32::FILE_SHARE_READ, nullptr, win32::OPEN_EXISTING,
                                    win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == nullptr || m_file == win32::INVALID_HANDLE_VALUE) {
        m_file = nullptr;
        return false;
    }
    m_buffer.resize(kReadBytes);
    // The first read holds the head whenever the file has one.
    Fill();
    int unicode = 0;
    if (!CStorageManager::IsUnicodeFile(reinterpret_cast<const uint8_t*>(m_buffer.constData()),
                                        std::min(m_end, kHeadBytes), kSignature, unicode)) {
        Close();
        return false;
    }
    m_unicode = unicode != 0;
    if (m_unicode)
        m_at = 2;  // the byte-order mark
    return true;
}

void CCSVRecipeLines::Close()
{
    if (m_file)
        CStorageManager::Instance()->NimCloseHandle(m_file);
    m_file = nullptr;
    m_unicode = false;
    m_textEnded = false;
    m_buffer = QByteArray();
    m_at = m_end = 0;
    m_pendingByte = -1;
}

bool CCSVRecipeLines::Fill()
{
    m_at = m_end = 0;
    if (!m_file)
        return false;
    win32::DWORD got = 0;
    if (!CStorageManager::Instance()->NimReadFile(m_file, m_buffer.data(), win32::DWORD(m_buffer.size()), &got,
                                                  nullptr))
        return false;
    m_end = qsizetype(got);
    return got > 0;
}

bool CCSVRecipeLines::Next(QString& line, bool& ended)
{
    line.resize(0);  // keeps its room for the next line
    ended = false;
    if (!m_file || m_textEnded)
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_buffer.constData());
    // Characters are decoded into a run and added to the line a run at a time.
    char16_t run[512];
    qsizetype held = 0;
    auto flush = [&] {
        line.append(reinterpret_cast<const QChar*>(run), held);
        held = 0;
    };
    for (;;) {
        if (m_at >= m_end) {
            if (!Fill()) {
                m_textEnded = true;
                break;
            }
        }
        char16_t c = 0;
        if (!m_unicode) {
            c = bytes[m_at++];
        } else if (m_pendingByte >= 0) {
            c = char16_t(m_pendingByte | (bytes[m_at++] << 8));
            m_pendingByte = -1;
        } else if (m_at + 1 < m_end) {
            c = char16_t(bytes[m_at] | (bytes[m_at + 1] << 8));
            m_at += 2;
        } else {
            m_pendingByte = bytes[m_at++];
            continue;
        }
        if (c == 0) {
            m_textEnded = true;
            break;
        }
        if (c == u'\n') {
            flush();
            ended = true;
            return true;
        }
        run[held++] = c;
        if (held == qsizetype(std::size(run)))
            flush();
    }
    flush();
    // The end of the text: what follows the last line feed. An ANSI file
    // ends in one byte 0xFF that is no part of its text.
    if (!m_unicode && line.endsWith(QChar(0xFF)))
        line.chop(1);
    return !line.isEmpty();
}

QString CCSVRecipeLines::HeadOf(const QString& path)
{
    CCSVRecipeLines lines;
    if (!lines.Open(path))
        return QString();
    QString head;
    QString line;
    bool ended = false;
    for (int n = 0; n < 3; ++n) {
        if (!lines.Next(line, ended) || !ended)
            return QString();
        head += line + QLatin1Char('\n');
    }
    return head;
}
