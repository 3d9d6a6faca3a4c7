#pragma once

#include "kernit/system/Singleton.h"
#include "platform/GdiTypes.h"

#include <QFont>
#include <QHash>
#include <QString>

class QPainter;

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

// The process-wide cache of the fonts that screens, viewers and vector images
// draw with. A font is described as a LOGFONTW and made once; requests that
// differ only in what the key leaves out (orientation, weights other than
// bold, precision, pitch, other quality bits, escapements other than the
// quarter turns) get the font made first for their key.
class CFontBufferManager {
public:
    static CFontBufferManager* Instance();
    static CFontBufferManager* GetInstance();
    // Deletes the instance, if any.
    static void ResetForTesting();

    virtual ~CFontBufferManager();
    CFontBufferManager(const CFontBufferManager&) = delete;
    CFontBufferManager& operator=(const CFontBufferManager&) = delete;

    void Init();
    // Drawing code holds the lock from the lookup until it has drawn.
    void Lock() { m_lock.lock(); }
    void UnLock() { m_lock.unlock(); }

    // The cached font, made on a miss. Valid until Close.
    const QFont* GetFontHandle(const LOGFONTW& font);
    const QFont* GetFontObj(const LOGFONTW& font) { return GetFontHandle(font); }
    // Sets the cached font on the painter and gives the font the painter
    // now holds as one object kept for every text drawn in this font on
    // painters of the same kind. Qt matches a font object to its glyph source
    // once, and the painter makes a new object on every setFont; measuring
    // and shaping in the object given here skip that match after the first
    // text. Null without a font; valid under Lock until the text is drawn.
    const QFont* SelectFont(QPainter& dc, const LOGFONTW& font);
    // The same object without setting it on the painter, for drawing that
    // takes its font as given: made by the painter once per resolution.
    const QFont* DrawingFont(QPainter& dc, const LOGFONTW& font);
    // Frees every font and forgets the face numbers.
    void Close();

    static uint64_t MakeKey(uint16_t faceNumber, const LOGFONTW& font);
    // The font a LOGFONTW describes (without its escapement, which drawing
    // code applies by turning the painter).
    static QFont FontFromLogFont(const LOGFONTW& font);

protected:
    CFontBufferManager() = default;

    uint16_t _GetFontKeyNum(const QString& faceName);
    struct Entry;
    Entry& _FindEntry(const LOGFONTW& font);

private:
    static kernit::SingletonSlot<CFontBufferManager> t_pFontBufferManager;

    uint16_t m_faceCounter = 0;
    QHash<QString, uint16_t> m_faceNames;  // exact, case-sensitive face names
    std::map<uint64_t, std::unique_ptr<Entry>> m_fonts;
    // The last fonts asked for, byte for byte, and their entries: a screen's
    // texts mostly take turns among a few fonts, and a key costs a face name
    // and two look-ups.
    struct Recent {
        LOGFONTW font;
        Entry* entry = nullptr;
    };
    std::array<Recent, 4> m_recent;
    size_t m_nextRecent = 0;
    std::recursive_mutex m_lock;
};
