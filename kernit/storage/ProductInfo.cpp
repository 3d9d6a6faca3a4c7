/*
 * Holds three process-wide things: the table of panel path texts, the table of product names and
 * the window that receives notices about unsupported items. SetPath changes the path table, and
 * setting the project root rewrites the entries that hang below it. The product table is built on
 * the first lookup from built-in names, then patched from BL.inf in the PATH_CONFIG folder, so
 * that entry has to be set before a product is asked for. The capability checks return 1 for what
 * is unavailable, and some of them also post to the main window, which SetMainWindow supplies.
 */
#include "kernit/storage/ProductInfo.h"

#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/resources/AnsiText.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/files/TokenString.h"
#include "platform/DebugLog.h"

#include <QFile>

#include <array>
#include <atomic>
#include <mutex>

namespace {

// The panel's layout as it stands before the mirror root and the project set
// anything (index = PATH_TYPE; entry 0 is unused).
const char* const kStartValues[PATH_TYPE_LAST + 1] = {
    "",
    "",
    "\\FlashDisk\\data\\",
    "\\FlashDisk\\PLCDrvs\\",
    "\\FlashDisk\\bgimage\\",
    "\\FlashDisk\\PrntDrvs\\",
    "\\FlashDisk\\NimLink\\",
    "\\FlashDisk\\resources",
    "\\FlashDisk\\resources\\LOC\\",
    "\\FlashDisk\\resources\\LOC_Temp\\",
    "\\FlashDisk\\",
    "\\FlashDisk\\",
    "\\USB Storage\\",
    "\\USB Storage2\\",
    "\\USB Storage3\\",
    "\\Storage Card\\",
    "\\Storage Card2\\",
    "\\Storage Card3\\",
    "\\SD Storage\\",
    "\\SD Storage2\\",
    "\\Windows\\",
    "\\FlashDisk\\TovuProduct\\",
    "\\FlashDisk\\TovuProduct_Backup\\",
    "\\windows\\temporaryfiles\\",
    "\\windows\\temporaryfiles\\screenfiles\\",
    "FlashDisk",
    "Storage Card",
    "SD Storage",
    "USB Storage",
    "USB Storage2",
    "USB Storage3",
    "image\\",
    "font\\",
    "sound\\",
    "Nim_Recipe_Bin\\",
    "backup\\",
    "Alarm_Bin\\",
    "Log_Bin\\",
    "ULog_Bin\\",
    "Dev_Bin\\",
    "Logging\\",
    "Recipe\\",
    "Alarm\\",
    "ScreenCapture\\",
    "Memo\\",
    "Movie\\",
    "MovieStill\\",
    "OPLog\\",
    // 48 to 64: filled by the project loader.
};

// The index is the row number, the same number that a line of BL.inf uses to rename a row.
const char* const kProducts[] = {
    "", "Nim-Runtime", "Nim-Builder", "Farview", "Nim-Simulator",
    "Nim-VNCServer", "Nim-WebServer", "Nim-CSVViewer", "Nim-MeidaPlayer", "wNim",
};

std::array<QString, PATH_TYPE_LAST + 1> StartTable()
{
    std::array<QString, PATH_TYPE_LAST + 1> table;
    // Entries without an initialiser are null pointers and become empty texts here.
    for (int i = 0; i <= PATH_TYPE_LAST; ++i)
        table[i] = QString::fromLatin1(kStartValues[i] ? kStartValues[i] : "");
    return table;
}

std::array<QString, PATH_TYPE_LAST + 1> t_paths = StartTable();
std::vector<_PRODUCT_INFO> t_vecProducts;
// Guards t_vecProducts, both its first build and the lookups. It is not recursive, so code run
// while the table is built must not call tGetProductInfo.
std::mutex t_productMutex;
std::atomic<platform::WindowId> t_mainWindow{0};

// Copies text into a fixed wide field, cut to the field with the terminator kept.
template <size_t N>
void SetField(char16_t (&field)[N], const QString& text)
{
    // Clearing first leaves the terminator in place whatever the length: a text of 25 characters
    // in a field of 20 keeps 19 and a zero.
    std::fill(std::begin(field), std::end(field), u'\0');
    const qsizetype count = std::min<qsizetype>(text.size(), N - 1);
    for (qsizetype i = 0; i < count; ++i)
        field[i] = text.at(i).unicode();
}

_PRODUCT_INFO MakeRow(const QString& product)
{
    _PRODUCT_INFO row;
    SetField(row.maker, QStringLiteral("Tovu"));
    SetField(row.product, product);
    return row;
}

void PostNotice(uint32_t message)
{
    platform::PostMsg(t_mainWindow.load(), message, 0, 0);
}

}  // namespace

const QChar* CProductInfo::GetPath(int code)
{
    if (code < PATH_TYPE_FIRST || code > PATH_TYPE_LAST)
        return nullptr;
    // This is the entry's own buffer, not a copy; take PathText instead when SetPath may run
    // before the text is used.
    return t_paths[code].constData();
}

QString CProductInfo::PathText(int code)
{
    if (code < PATH_TYPE_FIRST || code > PATH_TYPE_LAST)
        return QString();
    return t_paths[code];
}

void CProductInfo::SetPath(int code, QString value)
{
    switch (code) {
    case PATH_PRJROOT:
        // The suffixes start with a backslash, so the root is expected without one at its end.
        // Entries set one by one earlier, such as PATH_USB, are overwritten, so the root has to be
        // set first.
        t_paths[PATH_PRJROOT] = value;
        t_paths[PATH_PRJSAVE] = value + QStringLiteral("\\FlashDisk\\data\\");
        t_paths[PATH_PLCDRVS] = value + QStringLiteral("\\FlashDisk\\PLCDrvs\\");
        t_paths[PATH_FLASHDISK] = value + QStringLiteral("\\FlashDisk\\");
        t_paths[PATH_USB] = value + QStringLiteral("\\USB Storage\\");
        t_paths[PATH_CFCARD] = value + QStringLiteral("\\Storage Card\\");
        t_paths[PATH_SDCARD] = value + QStringLiteral("\\SD Storage\\");
        // Goes through the PATH_TEMP case so that the two folders derived from it follow: a root
        // "R" gives "R\temporaryfiles\" for PATH_DOWNLOADTEMP.
        SetPath(PATH_TEMP, value);
        break;
    case PATH_TEMP:
        t_paths[PATH_TEMP] = value;
        t_paths[PATH_DOWNLOADTEMP] = value + QStringLiteral("\\temporaryfiles\\");
        t_paths[PATH_SCRFILETEMP] = value + QStringLiteral("\\temporaryfiles\\screenfiles\\");
        break;
    case PATH_CONFIG:
    case PATH_FLASHDISK:
    case PATH_USB:
    case PATH_CFCARD:
    case PATH_SDCARD:
    case PATH_ENGINEROOT:
    case PATH_ENGINEBACKUP:
        t_paths[code] = value;
        break;
    default:
        // Of the remaining codes only this range can be set; the others are ignored without notice
        // to the caller.
        if (code >= PATH_IMAGE && code <= PATH_ULOG)
            t_paths[code] = value;
        break;
    }
}

_PRODUCT_INFO* CProductInfo::tGetProductInfo(uint32_t row)
{
    std::lock_guard lock(t_productMutex);
    if (t_vecProducts.empty()) {
        for (const char* name : kProducts)
            t_vecProducts.push_back(MakeRow(QString::fromLatin1(name)));
        _tParsePBInf();
    }
    // The pointer refers to the table itself. It stays good because the vector is filled once and
    // BL.inf only replaces rows in place; ResetForTesting ends its life.
    return row < t_vecProducts.size() ? &t_vecProducts[row] : nullptr;
}

QString CProductInfo::ProductName(uint32_t row)
{
    const _PRODUCT_INFO* info = tGetProductInfo(row);
    return info ? QString::fromUtf16(info->product) : QString();
}

uint32_t CProductInfo::_GetFileBuffer(const QString& panelPath, QString* text)
{
    const QString local = CPanelPath::ToLocal(panelPath);
    QFile file(local);
    if (local.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    if (!AnsiBytesToText(bytes, text))
        return 0;
    // The terminator is counted, so an empty text gives 1 and only a failure gives 0.
    return uint32_t(text->size() + 1);
}

int CProductInfo::_XTokenString(const QString& text, const QString& delimiters, std::vector<QString>& tokens,
                                int maxTokens, int trim, int escape, int quotes, int keepEmpty)
{
    QStringList list(tokens.begin(), tokens.end());
    const int count = kernit::XTokenString(text, delimiters, list, maxTokens, trim, escape, quotes, keepEmpty);
    tokens.assign(list.begin(), list.end());
    return count;
}

void CProductInfo::_tParsePBInf()
{
    QString text;
    if (_GetFileBuffer(PathText(PATH_CONFIG) + QStringLiteral("BL.inf"), &text) == 0 || text.isEmpty())
        return;
    // Lines are found by '\r', so a text without one is left alone altogether.
    if (!text.contains(QLatin1Char('\r')))
        return;

    auto applyLine = [](const QString& line) {
        std::vector<QString> tokens;
        if (_XTokenString(line, QStringLiteral(","), tokens, 100, 1, 1, 0, 0) < 2)
            return;
        long long row = -1;
        // Only the rows that exist can be renamed; anything else is a typo in
        // the file, not a reason to grow the table.
        if (!kernit::LeadingInteger(tokens[0], &row) || row < 0 || row >= qsizetype(t_vecProducts.size())) {
            platform::DebugLog(QStringLiteral("BL.inf: no product row ") + tokens[0]);
            return;
        }
        // The line "3,Panel" turns row 3 from "Farview" into "Panel"; the maker's name is written
        // anew and stays the same.
        t_vecProducts[size_t(row)] = MakeRow(tokens[1]);
    };

    qsizetype pos = 0;
    bool header = true;
    for (qsizetype cr = text.indexOf(QLatin1Char('\r')); cr >= 0; cr = text.indexOf(QLatin1Char('\r'), pos)) {
        const QString line = text.mid(pos, cr - pos);
        // Steps over the "\r\n" pair. The first line is a header and is not applied.
        pos = cr + 2;
        if (!header)
            applyLine(line);
        header = false;
        if (pos >= text.size())
            break;
    }
    // A last line without a line end is still applied: in "H\r\n1,X" pos is 3 of 6 and "1,X" is
    // left. A single leftover character cannot hold both a row and a name.
    if (pos < text.size() && text.size() - pos >= 2)
        applyLine(text.mid(pos));
}

int CProductInfo::IsUnavailableDrawObj(uint8_t category, uint8_t subtype)
{
    if (category == 16) {
        PostNotice(UM_UNSUPPORTED_ITEM);
        return 1;
    }
    // Unlike category 16, this case posts no notice.
    if (category == OBJCAT_SWITCH && subtype == 68)
        return 1;
    return 0;
}

int CProductInfo::IsUnavailableActObj(uint8_t kind, uint8_t sub)
{
    bool unavailable = false;
    switch (kind) {
    case 24: case 25: case 26:
    case 29: case 30:
    case 76: case 80: case 84: case 85: case 86: case 87: case 88: case 89:
        unavailable = true;
        break;
    case 61: unavailable = sub <= 1; break;
    case 73: unavailable = sub == 4; break;
    case 75: unavailable = sub >= 2 && sub <= 7; break;
    case 255: unavailable = sub == 255; break;
    default: break;
    }
    if (!unavailable)
        return 0;
    PostNotice(UM_UNSUPPORTED_ACTION);
    return 1;
}

int CProductInfo::IsUnavailableScriptFunc(int function)
{
    switch (function) {
    case SF_NOTIFY_HOST: case SF_PRINT_SCREEN: case SF_PRINT: case SF_NOP4: case SF_NOP5: case SF_NOP6:
    case SF_SET_CLOCK: case SF_BACKLIGHT: case SF_WRITE_TO_IO: case SF_READ_FROM_IO:
        return 1;
    default:
        return 0;
    }
}

void CProductInfo::SetMainWindow(platform::WindowId window) { t_mainWindow.store(window); }

platform::WindowId CProductInfo::GetMainWindow() { return t_mainWindow.load(); }

void CProductInfo::ResetForTesting()
{
    // Rows handed out by tGetProductInfo are gone after this, and the next lookup reads BL.inf
    // again.
    t_paths = StartTable();
    std::lock_guard lock(t_productMutex);
    t_vecProducts.clear();
    t_mainWindow.store(0);
}
