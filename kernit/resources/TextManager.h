#pragma once

#include "kernit/system/Singleton.h"
#include "platform/GdiTypes.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class CUnicode;

// The font of one language: its character set (the LOGFONT value) and face.
struct _tagFONTINFO {
    uint8_t charSet = 0;
    QString faceName;
};

// How one text is drawn.
struct _tagTEXTSTYLE {
    COLORREF color = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    bool bold = false;
};

// The process-wide text library: the project's texts in every language from
// text.dat, the font of each language and the colour and style of each text,
// the current language, the code-page converters through which byte text of
// the project becomes wide text, and at most one pending input-error message.
//
// Texts, fonts and styles are loaded once and only read afterwards. The
// current language, the pending message and the converter table may be used
// from several threads.
class CTextManager {
public:
    static CTextManager* Instance();
    static CTextManager* GetInstance();
    // Deletes the instance, if any.
    static void ResetForTesting();

    ~CTextManager();
    CTextManager(const CTextManager&) = delete;
    CTextManager& operator=(const CTextManager&) = delete;

    // Called once after Instance, before loading.
    void Init();

    // Reads text.dat (panel path text). False when the file cannot be read;
    // a file that ends inside a record keeps what came before that record.
    bool LoadTextInfoTable(const QString& path);

    // The first text of a key wins; the language joins the language list
    // either way.
    void AddTextContent(uint8_t language, uint8_t group, uint16_t id, const QString& text);
    // Take the record over and answer true, unless the key is present: then
    // nothing changes, the answer is false and the caller keeps the record.
    bool AddTextFont(uint8_t language, _tagFONTINFO* font);
    bool AddTextStyle(uint8_t group, uint16_t id, _tagTEXTSTYLE* style);

    // Empty when the key is not in the table.
    QString GetTextContent(uint8_t language, uint8_t group, uint16_t id) const;
    // Sets the character set and the face name (cut to 31 characters); false
    // when the language has no font. Other fields stay as the caller set them.
    bool GetTextFont(uint8_t language, LOGFONTW* font) const;
    // Sets the quality, family, italic, underline, strike-out and weight of
    // the text's style and its colour (when color is not null); false when the
    // text has no style. Size, character set and face stay as they were.
    bool GetTextStyle(uint8_t group, uint16_t id, LOGFONTW* font, COLORREF* color) const;

    // 0 until a language was made current.
    uint8_t GetCurLanguageID() const { return m_curLanguage.load(); }
    // Only a language that has texts becomes current.
    void SetCurLanguageID(uint8_t language);
    const std::vector<uint8_t>& GetLanguageList() const { return m_languages; }

    // The converter of a code page, loaded from "<font folder><page>.cpg" on
    // first request and kept until the library is destroyed; null while the
    // page has no sound file (a later request looks again).
    CUnicode* GetCodePageLoader(uint32_t codePage);

    void SetInputErrorMsg(const QString& message);
    QString GetInputErrorMsg() const;
    void ClearInputErrorMsg();

protected:
    CTextManager();

    // Parses text.dat from offset 8 of its bytes; returns 1.
    int ParseTextLibInfo(const uint8_t* start, size_t size);
    CUnicode* AddCodePageConverter(uint32_t codePage);

private:
    static uint32_t TextKey(uint8_t language, uint8_t group, uint16_t id)
    {
        return uint32_t(language) << 24 | uint32_t(group) << 16 | id;
    }
    static uint32_t StyleKey(uint8_t group, uint16_t id) { return uint32_t(group) << 16 | id; }

    static kernit::SingletonSlot<CTextManager> t_pTextManager;

    std::map<uint32_t, QString> m_texts;
    std::map<uint8_t, std::unique_ptr<_tagFONTINFO>> m_fonts;
    std::map<uint32_t, std::unique_ptr<_tagTEXTSTYLE>> m_styles;
    std::vector<uint8_t> m_languages;
    std::atomic<uint8_t> m_curLanguage{0};

    mutable std::mutex m_converterLock;
    std::map<uint32_t, std::unique_ptr<CUnicode>> m_converters;

    mutable std::mutex m_messageLock;
    QString m_inputError;
};
