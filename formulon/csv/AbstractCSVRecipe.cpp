#include "formulon/csv/AbstractCSVRecipe.h"

#include "formulon/csv/CSVRecipeMultiByte.h"
#include "formulon/csv/CSVRecipeUnicode.h"
#include "kernit/files/TokenString.h"
#include "kernit/resources/AbstractNumProp.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/system/DetachSwitchManager.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/Win32Error.h"

#include <QStringList>

namespace {

constexpr uint32_t kCsvOwner = 0x60000;
const uint8_t kSignature[] = {'D', 'a', 't', 'e'};

// Where the values start among the tokens, or -1 for a file without the head.
int FirstValueToken(const QStringList& tokens)
{
    auto is = [&tokens](int at, const char* word) {
        return at < tokens.size() && tokens.at(at).compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    };
    if (!is(0, "DATE") || !is(2, "TITLE"))
        return -1;
    if (is(4, "ITEM COUNT"))
        return 6;
    // An empty title gives no token.
    if (is(3, "ITEM COUNT"))
        return 5;
    return -1;
}

// Whether a head line starts with its key, followed by a separator or nothing.
bool HeadLineIs(QStringView line, QLatin1StringView key)
{
    line = line.trimmed();
    if (!line.startsWith(key, Qt::CaseInsensitive))
        return false;
    QStringView rest = line.mid(key.size());
    while (rest.startsWith(QLatin1Char(' ')))
        rest = rest.mid(1);
    return rest.isEmpty() || rest.front() == QLatin1Char('\t') || rest.front() == QLatin1Char(',');
}

// Where the value lines start: after the three head lines, when the text has
// them; -1 otherwise. A title may hold a comma or a tab, which the token
// count cannot tell from a separator, but never a line break.
qsizetype ValueLinesStart(const QString& text)
{
    static const QLatin1StringView keys[] = {QLatin1StringView("Date"), QLatin1StringView("Title"),
                                             QLatin1StringView("Item count")};
    qsizetype at = text.startsWith(QChar(0xFEFF)) ? 1 : 0;
    for (const QLatin1StringView key : keys) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
        if (end < 0 || !HeadLineIs(QStringView(text).mid(at, end - at), key))
            return -1;
        at = end + 1;
    }
    return at;
}

}  // namespace

CAbstractCSVRecipe::CAbstractCSVRecipe(CAbstractNumProp* formatter) : m_formatter(formatter) {}

CAbstractCSVRecipe::~CAbstractCSVRecipe()
{
    LeaveStorage();
}

CAbstractCSVRecipe* CAbstractCSVRecipe::CreateByFile(const QString& path, CAbstractNumProp* formatter)
{
    std::unique_ptr<CAbstractNumProp> owned(formatter);
    CStorageManager* storage = CStorageManager::Instance();
    win32::HANDLE file = storage->NimCreateFile(path, win32::GENERIC_READ, win32::FILE_SHARE_READ, nullptr,
                                                win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win32::INVALID_HANDLE_VALUE || file == nullptr) {
        if (platform::GetLastError() == ERROR_FILE_NOT_FOUND)
            return new CCSVRecipeUnicode(owned.release());
        platform::DebugLog(QStringLiteral("recipe file %1 cannot be opened").arg(path));
        return nullptr;
    }
    uint8_t head[12] = {};
    win32::DWORD got = 0;
    const bool read = storage->NimReadFile(file, head, sizeof head, &got, nullptr);
    storage->NimCloseHandle(file);
    int unicode = 0;
    if (!read || !CStorageManager::IsUnicodeFile(head, got, kSignature, unicode)) {
        platform::DebugLog(QStringLiteral("recipe file %1 does not start with the Date head").arg(path));
        return nullptr;
    }
    if (unicode)
        return new CCSVRecipeUnicode(owned.release());
    return new CCSVRecipeMultiByte(owned.release());
}

bool CAbstractCSVRecipe::Close()
{
    m_text.clear();
    m_hasText = false;
    m_path.clear();
    m_opened = false;
    LeaveStorage();
    return true;
}

int CAbstractCSVRecipe::ReadValues(uint8_t, uint32_t count, std::span<uint8_t> buffer, int* read) const
{
    if (read)
        *read = 0;
    if (!m_hasText || !m_formatter)
        return 0;
    const int most = int(std::min<uint64_t>(uint64_t(count) + 6, 0x7FFFFFFF));
    const QString separators = QStringLiteral("\t,\r\n");
    QStringList tokens;
    int at = 0;
    if (const qsizetype values = ValueLinesStart(m_text); values >= 0) {
        kernit::XTokenString(m_text.mid(values), separators, tokens, most, 1, 0, 0, 0);
    } else {
        // A file whose head is not on three lines of its own: the values
        // are found by counting tokens.
        kernit::XTokenString(m_text, separators, tokens, most, 1, 0, 0, 0);
        at = FirstValueToken(tokens);
        if (at < 0)
            return 0;
    }
    const size_t size = m_formatter->GetDataSize();
    size_t offset = 0;
    for (uint32_t n = 0; at < tokens.size() && n < count; ++at, ++n) {
        if (size == 0 || buffer.size() - offset < size)
            break;
        if (const int result = m_formatter->StringToValue(tokens.at(at), buffer.data() + offset))
            return result;
        offset += size;
        if (read)
            ++*read;
    }
    return 0;
}

void CAbstractCSVRecipe::SetTitle(const QString& title)
{
    // The title has a head line of its own: a line break in it would move
    // the values.
    m_title = title;
    m_title.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_dirty = true;
}

int CAbstractCSVRecipe::SetValues(uint8_t, uint16_t count, std::span<const uint8_t> values)
{
    m_lines.clear();
    m_itemCount = 0;
    if (!m_formatter)
        return kSaveFailed;
    const size_t size = m_formatter->GetDataSize();
    size_t offset = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (size == 0 || values.size() - offset < size)
            return kSaveFailed;
        QString text;
        if (const int result = m_formatter->ValueToString(values.data() + offset, uint32_t(size), true, &text))
            return result;
        m_lines += text + QStringLiteral("\r\n");
        offset += size;
    }
    m_itemCount = count;
    m_dirty = true;
    return 0;
}

bool CAbstractCSVRecipe::OccupyStorage(const QString& path)
{
    LeaveStorage();
    m_storage = CStorageManager::GetStorageCodeByPath(path);
    m_occupied = CDetachSwitchManager::Instance()->Occupy(m_storage, kCsvOwner);
    return m_occupied;
}

void CAbstractCSVRecipe::LeaveStorage()
{
    if (!m_occupied)
        return;
    if (CDetachSwitchManager* manager = CDetachSwitchManager::GetInstance())
        manager->Leave(m_storage, kCsvOwner);
    m_occupied = false;
}

bool CAbstractCSVRecipe::ReadText(const QString& path, QString& text)
{
    const QByteArray bytes = CStorageManager::GetFileBuffer(path, kSignature, 1);
    if (bytes.isNull())
        return false;
    // The buffer ends in a zero character of its own; a file may hold an
    // earlier one (the Unicode files' final U+0000), where its text ends.
    text = QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    const qsizetype end = text.indexOf(QChar(0));
    if (end >= 0)
        text.truncate(end);
    return true;
}

QString CAbstractCSVRecipe::DateText()
{
    const platform::LocalTime now = platform::CurrentClock().Now();
    const int hour12 = now.hour % 12 == 0 ? 12 : now.hour % 12;
    return QString::asprintf("%.2d/%.2d/%.4d %.2d/%.2d/%.2d %s", int(now.month), int(now.day), int(now.year), hour12,
                             int(now.minute), int(now.second), now.hour < 12 ? "AM" : "PM");
}

QString CAbstractCSVRecipe::HeadOf(const QString& text)
{
    qsizetype at = -1;
    for (int line = 0; line < 3; ++line) {
        at = text.indexOf(QLatin1Char('\n'), at + 1);
        if (at < 0)
            return QString();
    }
    return text.left(at + 1);
}

void CAbstractCSVRecipe::ClearWritten()
{
    m_title.clear();
    m_lines.clear();
    m_itemCount = 0;
    m_dirty = false;
}
