#include "vistel/drawing/FontBufferManager.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

kernit::SingletonSlot<CFontBufferManager> CFontBufferManager::t_pFontBufferManager;

struct CFontBufferManager::Entry {
    explicit Entry(const QFont& made) : font(made) {}
    QFont font;
    // What the painter last made of the font, and at which resolution (which
    // sizes a font given in points).
    QFont selected;
    int dpi = -1;
};

namespace {

// Quarter turns share a key however they are written; other escapements
// share the key of no turn.
uint64_t EscapementClass(int32_t escapement)
{
    switch (escapement) {
    case 900:
    case -2700: return 1;
    case 1800:
    case -1800: return 2;
    case 2700:
    case -900: return 3;
    default: return 0;
    }
}

QString FaceName(const LOGFONTW& font)
{
    int length = 0;
    while (length < LF_FACESIZE && font.lfFaceName[length] != 0)
        ++length;
    return QString::fromUtf16(font.lfFaceName, length);
}

}  // namespace

CFontBufferManager* CFontBufferManager::Instance()
{
    return t_pFontBufferManager.Instance([] { return new CFontBufferManager; });
}

CFontBufferManager* CFontBufferManager::GetInstance() { return t_pFontBufferManager.GetInstance(); }

void CFontBufferManager::ResetForTesting()
{
    t_pFontBufferManager.ResetForTesting();
}

CFontBufferManager::~CFontBufferManager()
{
    Close();
    t_pFontBufferManager.Forget(this);
}

void CFontBufferManager::Init()
{
    std::lock_guard lock(m_lock);
    m_faceCounter = 0;
}

void CFontBufferManager::Close()
{
    std::lock_guard lock(m_lock);
    m_recent = {};
    m_fonts.clear();
    // The numbers start again at 0, so the names must go with them: a face
    // kept under its old number would share keys with the next new face.
    m_faceNames.clear();
    m_faceCounter = 0;
}

uint16_t CFontBufferManager::_GetFontKeyNum(const QString& faceName)
{
    auto it = m_faceNames.constFind(faceName);
    if (it != m_faceNames.constEnd())
        return it.value();
    const uint16_t number = m_faceCounter++;
    m_faceNames.insert(faceName, number);
    return number;
}

uint64_t CFontBufferManager::MakeKey(uint16_t faceNumber, const LOGFONTW& font)
{
    uint64_t key = uint64_t(faceNumber & 0x3FFF) << 50;
    key |= EscapementClass(font.lfEscapement) << 48;
    key |= uint64_t(uint16_t(font.lfHeight)) << 32;
    key |= uint64_t(uint16_t(font.lfWidth)) << 16;
    if (font.lfQuality & 4)
        key |= 1u << 12;
    if (font.lfWeight == FW_BOLD)
        key |= 1u << 11;
    if (font.lfItalic)
        key |= 1u << 10;
    if (font.lfUnderline)
        key |= 1u << 9;
    if (font.lfStrikeOut)
        key |= 1u << 8;
    return key | font.lfCharSet;
}

QFont CFontBufferManager::FontFromLogFont(const LOGFONTW& logFont)
{
    QFont font(FaceName(logFont));
    // A negative height is the character height, a positive one the cell's;
    // both are pixels here.
    if (logFont.lfHeight != 0)
        font.setPixelSize(std::abs(logFont.lfHeight));
    const int weight = logFont.lfWeight > 0 ? std::min(logFont.lfWeight, 1000) : FW_NORMAL;
    font.setWeight(QFont::Weight(weight));
    font.setItalic(logFont.lfItalic != 0);
    font.setUnderline(logFont.lfUnderline != 0);
    font.setStrikeOut(logFont.lfStrikeOut != 0);
    font.setStyleStrategy((logFont.lfQuality & ANTIALIASED_QUALITY) ? QFont::PreferAntialias
                                                                     : QFont::NoAntialias);
    return font;
}

CFontBufferManager::Entry& CFontBufferManager::_FindEntry(const LOGFONTW& font)
{
    static_assert(std::has_unique_object_representations_v<LOGFONTW>, "compared byte for byte");
    for (const Recent& recent : m_recent) {
        if (recent.entry && std::memcmp(&font, &recent.font, sizeof font) == 0)
            return *recent.entry;
    }
    const uint64_t key = MakeKey(_GetFontKeyNum(FaceName(font)), font);
    auto [it, inserted] = m_fonts.try_emplace(key, nullptr);
    if (inserted)
        it->second = std::make_unique<Entry>(FontFromLogFont(font));
    m_recent[m_nextRecent] = {font, it->second.get()};
    m_nextRecent = (m_nextRecent + 1) % m_recent.size();
    return *it->second;
}

const QFont* CFontBufferManager::GetFontHandle(const LOGFONTW& font)
{
    std::lock_guard lock(m_lock);
    return &_FindEntry(font).font;
}

const QFont* CFontBufferManager::DrawingFont(QPainter& dc, const LOGFONTW& font)
{
    std::lock_guard lock(m_lock);
    Entry& entry = _FindEntry(font);
    const int dpi = dc.device() ? dc.device()->logicalDpiY() : 0;
    if (entry.dpi != dpi) {
        const QFont previous = dc.font();
        dc.setFont(entry.font);
        entry.selected = dc.font();
        entry.dpi = dpi;
        dc.setFont(previous);
    }
    return &entry.selected;
}

const QFont* CFontBufferManager::SelectFont(QPainter& dc, const LOGFONTW& font)
{
    std::lock_guard lock(m_lock);
    Entry& entry = _FindEntry(font);
    dc.setFont(entry.font);
    const QFont& now = dc.font();
    const int dpi = dc.device() ? dc.device()->logicalDpiY() : 0;
    // The painter resolves the font against its device's font; an equal
    // result at the same resolution draws the same glyphs.
    if (entry.dpi != dpi || !(entry.selected == now)) {
        entry.selected = now;
        entry.dpi = dpi;
    }
    return &entry.selected;
}
