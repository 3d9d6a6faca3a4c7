/*
 * Fills tables of texts, fonts and styles from the project's text library, answers lookups from
 * them, and loads code page converters when they are asked for. LoadTextInfoTable reads the file
 * whole, and ParseTextLibInfo walks it front to back, passing records to the Add methods, where
 * the first record of a key wins. The Get methods search by the same keys and find nothing until
 * records have been added. Converters and the input error message have a lock each; the text, font
 * and style tables are filled and read here without one.
 */
#include "kernit/resources/TextManager.h"

#include "include/PathType.h"
#include "kernit/resources/NumericProperty.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/resources/Unicode.h"
#include "kernit/storage/WholeFile.h"
#include "kernit/resources/TextLibLayout.h"
#include "platform/ByteReader.h"
#include "platform/DebugLog.h"

#include <algorithm>

kernit::SingletonSlot<CTextManager> CTextManager::t_pTextManager;

namespace {

namespace tl = text_lib;

// Character strings of number formats find their converters here.
CUnicode* FindCodePage(uint32_t codePage)
{
    CTextManager* texts = CTextManager::GetInstance();
    return texts ? texts->GetCodePageLoader(codePage) : nullptr;
}

void RunsPast(const char* what, int index, int count)
{
    // The index counts from zero and the message from one, so index 2 of 5 is logged as "3 of 5".
    platform::DebugLog(QStringLiteral("text.dat: %1 %2 of %3 runs past the end of the file; the rest is not read")
                           .arg(QLatin1String(what))
                           .arg(index + 1)
                           .arg(count));
}

}  // namespace

CTextManager* CTextManager::Instance()
{
    return t_pTextManager.Instance([] {
        // The finder is installed along with the manager's creation, so number formats reach its
        // converters without a further call.
        SetCodePageFinder(&FindCodePage);
        return new CTextManager;
    });
}

CTextManager* CTextManager::GetInstance() { return t_pTextManager.GetInstance(); }

void CTextManager::ResetForTesting()
{
    t_pTextManager.ResetForTesting();
}

CTextManager::CTextManager() = default;

CTextManager::~CTextManager()
{
    if (t_pTextManager.Forget(this))
        SetCodePageFinder(nullptr);
}

void CTextManager::Init()
{
    // The tables own their records from the start; nothing more to ready.
}

// True means that the file was read and not empty, not that it parsed to its end: ParseTextLibInfo
// returns 1 on its early exits too, and the records added before a break stay. Nothing is cleared
// first, so a second file adds to the tables.
bool CTextManager::LoadTextInfoTable(const QString& path)
{
    QByteArray bytes;
    if (!ReadWholeFile(path, &bytes) || bytes.isEmpty())
        return false;
    ParseTextLibInfo(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    return true;
}

int CTextManager::ParseTextLibInfo(const uint8_t* start, size_t size)
{
    platform::ByteReader in(start, size);
    in.Skip(tl::kHeadBytes);
    const uint16_t fonts = in.ReadU16();
    // A file shorter than 10 bytes, the 8-byte head and the u16 count, stops here.
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("text.dat: %1 bytes hold no font count").arg(size));
        return 1;
    }
    for (int i = 0; i < fonts; ++i) {
        const uint8_t language = in.ReadU8();
        auto font = std::make_unique<_tagFONTINFO>();
        font->charSet = in.ReadU8();
        font->faceName = in.ReadUtf16(in.ReadU8());
        if (!in.Ok()) {
            RunsPast("font record", i, fonts);
            return 1;
        }
        // On true the table has taken the pointer, so the unique_ptr must let go or the record
        // would be deleted twice. On false, for a repeated language, it keeps the record and frees
        // it.
        if (AddTextFont(language, font.get()))
            font.release();
    }
    const uint16_t styles = in.ReadU16();
    // A style count that could not be read is not reported here; the loop is skipped and the check
    // after the text count catches it, which relies on Ok staying false after a failed read.
    for (int i = 0; i < styles && in.Ok(); ++i) {
        const uint8_t group = in.ReadU8();
        const uint16_t id = in.ReadU16();
        auto style = std::make_unique<_tagTEXTSTYLE>();
        style->color = in.ReadU32();
        const uint8_t flags = in.ReadU8();
        if (!in.Ok()) {
            RunsPast("style record", i, styles);
            return 1;
        }
        // Flags of 0x09, for example, set italic and bold and leave the other two off.
        style->italic = flags & tl::kItalic;
        style->underline = flags & tl::kUnderline;
        style->strikeOut = flags & tl::kStrikeOut;
        style->bold = flags & tl::kBold;
        if (AddTextStyle(group, id, style.get()))
            style.release();
    }
    const uint16_t texts = in.ReadU16();
    if (!in.Ok()) {
        platform::DebugLog(QStringLiteral("text.dat: the file ends before its style or text count"));
        return 1;
    }
    for (int i = 0; i < texts; ++i) {
        const uint8_t language = in.ReadU8();
        const uint8_t group = in.ReadU8();
        const uint16_t id = in.ReadU16();
        const QString text = in.ReadUtf16(in.ReadU16());
        if (!in.Ok()) {
            RunsPast("text record", i, texts);
            return 1;
        }
        AddTextContent(language, group, id, text);
    }
    return 1;
}

void CTextManager::AddTextContent(uint8_t language, uint8_t group, uint16_t id, const QString& text)
{
    m_texts.try_emplace(TextKey(language, group, id), text);
    // A language is listed even if its text was a duplicate. SetCurLanguageID accepts listed
    // languages only, and AddTextFont does not list any, so a font record alone does not make a
    // language selectable.
    if (std::find(m_languages.begin(), m_languages.end(), language) == m_languages.end())
        m_languages.push_back(language);
}

bool CTextManager::AddTextFont(uint8_t language, _tagFONTINFO* font)
{
    if (!font || m_fonts.count(language))
        return false;
    m_fonts.emplace(language, font);
    return true;
}

bool CTextManager::AddTextStyle(uint8_t group, uint16_t id, _tagTEXTSTYLE* style)
{
    const uint32_t key = StyleKey(group, id);
    if (!style || m_styles.count(key))
        return false;
    m_styles.emplace(key, style);
    return true;
}

QString CTextManager::GetTextContent(uint8_t language, uint8_t group, uint16_t id) const
{
    auto it = m_texts.find(TextKey(language, group, id));
    return it != m_texts.end() ? it->second : QString();
}

bool CTextManager::GetTextFont(uint8_t language, LOGFONTW* font) const
{
    auto it = m_fonts.find(language);
    if (!font || it == m_fonts.end())
        return false;
    font->lfCharSet = it->second->charSet;
    const QString& face = it->second->faceName;
    // Names are cut to 31 code units, because LF_FACESIZE is 32 and the last place is kept for the
    // closing zero.
    const qsizetype n = std::min<qsizetype>(face.size(), LF_FACESIZE - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(face.utf16()), n, font->lfFaceName);
    font->lfFaceName[n] = u'\0';
    return true;
}

// Complements GetTextFont, which sets the character set and face; neither sets the height, so that
// stays the caller's. A null color is allowed, a null font gives false.
bool CTextManager::GetTextStyle(uint8_t group, uint16_t id, LOGFONTW* font, COLORREF* color) const
{
    auto it = m_styles.find(StyleKey(group, id));
    if (!font || it == m_styles.end())
        return false;
    const _tagTEXTSTYLE& style = *it->second;
    font->lfOutPrecision = 0;
    font->lfClipPrecision = 0;
    font->lfQuality = ANTIALIASED_QUALITY;
    font->lfPitchAndFamily = FF_SWISS;
    font->lfItalic = style.italic;
    font->lfUnderline = style.underline;
    font->lfStrikeOut = style.strikeOut;
    font->lfWeight = style.bold ? FW_BOLD : FW_NORMAL;
    if (color)
        *color = style.color;
    return true;
}

void CTextManager::SetCurLanguageID(uint8_t language)
{
    if (std::find(m_languages.begin(), m_languages.end(), language) != m_languages.end())
        m_curLanguage.store(language);
}

CUnicode* CTextManager::GetCodePageLoader(uint32_t codePage)
{
    {
        // This block releases the lock before AddCodePageConverter, which takes the same one
        // itself.
        std::lock_guard lock(m_converterLock);
        auto it = m_converters.find(codePage);
        if (it != m_converters.end())
            return it->second.get();
    }
    return AddCodePageConverter(codePage);
}

CUnicode* CTextManager::AddCodePageConverter(uint32_t codePage)
{
    const QString path = CPanelPath::Join(CProductInfo::PathText(PATH_FONT),
                                          QString::asprintf("%d.cpg", static_cast<int>(codePage)));
    // Page 932 is looked for as "932.cpg". A failure is not remembered, so the next request tries
    // the file again.
    if (path.isEmpty() || CStorageManager::NimGetFileAttributes(path) == win32::INVALID_FILE_ATTRIBUTES)
        return nullptr;
    QByteArray bytes;
    if (!ReadWholeFile(path, &bytes)) {
        platform::DebugLog(QStringLiteral("code page %1: %2 cannot be read").arg(codePage).arg(path));
        return nullptr;
    }
    auto converter = std::make_unique<CUnicode>();
    if (!converter->Initialize(codePage, bytes))
        return nullptr;
    // The file is read without the lock; when another thread loaded the same
    // page meanwhile, its converter stays and this one goes.
    std::lock_guard lock(m_converterLock);
    return m_converters.try_emplace(codePage, std::move(converter)).first->second.get();
}

void CTextManager::SetInputErrorMsg(const QString& message)
{
    std::lock_guard lock(m_messageLock);
    m_inputError = message;
}

QString CTextManager::GetInputErrorMsg() const
{
    std::lock_guard lock(m_messageLock);
    return m_inputError;
}

void CTextManager::ClearInputErrorMsg()
{
    std::lock_guard lock(m_messageLock);
    m_inputError.clear();
}
