#include "formulon/csv/AbstractCSVRecipe.h"

#include "formulon/csv/CSVRecipeLines.h"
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

// Calls take(token) for each token of one line: the text between tabs,
// commas and carriage returns, trimmed, empty ones left out; false from take
// stops the line.
template <typename Take>
bool ForEachToken(QStringView line, Take take)
{
    const char16_t* text = line.utf16();
    const qsizetype size = line.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && text[i] != u'\t' && text[i] != u',' && text[i] != u'\r')
            continue;
        const QStringView token = line.mid(start, i - start).trimmed();
        start = i + 1;
        if (!token.isEmpty() && !take(token))
            return false;
    }
    return true;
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
    // The file is read a line at a time and only as far as the values asked
    // for: a recipe of a few values in a large file costs a few lines.
    CCSVRecipeLines lines;
    if (!lines.Open(m_path))
        return 0;
    const size_t size = m_formatter->GetDataSize();
    size_t offset = 0;
    uint32_t taken = 0;
    int result = 0;
    // Converts one value token; false once no more are wanted.
    auto takeValue = [&](QStringView token) {
        if (taken >= count || size == 0 || buffer.size() - offset < size)
            return false;
        result = m_formatter->StringToValue(token.toString(), buffer.data() + offset);
        if (result != 0)
            return false;
        offset += size;
        ++taken;
        if (read)
            ++*read;
        return taken < count;
    };

    // The head is normally three lines of their own, the values on the lines after it.
    static const QLatin1StringView keys[] = {QLatin1StringView("Date"), QLatin1StringView("Title"),
                                             QLatin1StringView("Item count")};
    QStringList head;
    QString line;
    bool ended = false;
    bool onLines = true;
    for (const QLatin1StringView key : keys) {
        if (!lines.Next(line, ended)) {
            onLines = false;
            break;
        }
        head.append(line);
        if (!ended || !HeadLineIs(line, key)) {
            onLines = false;
            break;
        }
    }
    if (onLines) {
        bool first = true;
        while (lines.Next(line, ended)) {
            // A byte-order mark where the values start is none of them.
            QStringView values(line);
            if (first && values.startsWith(QChar(0xFEFF)))
                values = values.mid(1);
            first = false;
            if (!ForEachToken(values, takeValue))
                break;
        }
        return result;
    }

    // A file whose head is not on three lines of its own: the values are
    // found by counting tokens from the start of the file.
    QStringList early;
    int first = -1;
    auto takeAny = [&](QStringView token) {
        if (first < 0) {
            early.append(token.toString());
            if (early.size() < 5)
                return true;
            first = FirstValueToken(early);
            if (first < 0)
                return false;
            return true;
        }
        if (early.size() < first) {
            early.append(QString());  // the item count's value
            return true;
        }
        return takeValue(token);
    };
    bool more = true;
    for (const QString& text : std::as_const(head)) {
        more = ForEachToken(text, takeAny);
        if (!more)
            break;
    }
    while (more && lines.Next(line, ended))
        more = ForEachToken(line, takeAny);
    return result;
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

QString CAbstractCSVRecipe::DateText()
{
    const platform::LocalTime now = platform::CurrentClock().Now();
    const int hour12 = now.hour % 12 == 0 ? 12 : now.hour % 12;
    return QString::asprintf("%.2d/%.2d/%.4d %.2d/%.2d/%.2d %s", int(now.month), int(now.day), int(now.year), hour12,
                             int(now.minute), int(now.second), now.hour < 12 ? "AM" : "PM");
}

void CAbstractCSVRecipe::ClearWritten()
{
    m_title.clear();
    m_lines.clear();
    m_itemCount = 0;
    m_dirty = false;
}
