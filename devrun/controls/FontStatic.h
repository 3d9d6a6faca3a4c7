#pragma once

#include <QLabel>
#include <QString>

#include <cstdint>

// A static text in colours of its own that can stand for a pre-rendered text
// bitmap of a language: with a text id it makes sure of the bitmap's cached
// file and shows its window text only when there is none.
class CFontStatic : public QLabel {
public:
    explicit CFontStatic(QWidget* parent = nullptr);
    ~CFontStatic() override;

    // Colours are COLORREFs (0x00BBGGRR); align holds DrawText format bits.
    // None of these repaints.
    void SetFontColor(uint32_t color) { m_crFont = color; }
    void SetBrushColor(uint32_t color) { m_crBrush = color; }
    void SetAlign(unsigned align) { m_nAlign = align; }
    // A null language stores an empty one.
    void SetLocaleInfoW(const QString* language, uint32_t flags, uint32_t textId);

    uint32_t GetTextId() const { return m_nTextId; }
    QString GetLanguage() const { return m_strLanguage; }
    uint32_t GetLocaleFlags() const { return m_dwLocaleFlags; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t m_crFont = 0;
    uint32_t m_dwLocaleFlags = 0;
    uint32_t m_nTextId = 0xFFFFFFFF;
    QString m_strLanguage;
    uint32_t m_crBrush = 0xFFFFFF;
    unsigned m_nAlign = 0;
};
