#pragma once

#include <QLabel>

#include <cstdint>

namespace farview {

// A static text in colours of its own that shows a cached project image in
// place of its text when it has an image number (see CImageCache).
class CFontStatic : public QLabel {
public:
    // Flags bit: draw the image with pure green see-through.
    static constexpr uint32_t kGreenIsClear = 0x2;
    // Static style bits the image is placed by.
    static constexpr uint32_t kCenter = 0x1;
    static constexpr uint32_t kRight = 0x2;

    explicit CFontStatic(QWidget* parent = nullptr);
    ~CFontStatic() override;

    // Plain setters: neither repaints.
    void SetTextFormat(uint32_t flags) { m_drawTextFlags = flags; }
    void SetTextColor(uint32_t color) { m_textColor = color; }
    uint32_t TextFormat() const { return m_drawTextFlags; }
    uint32_t TextColor() const { return m_textColor; }
    void SetBkColor(uint32_t color) { m_backColor = color; }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    void SetImageNumber(uint32_t number) { m_imageNumber = number; }
    uint32_t ImageNumber() const { return m_imageNumber; }
    void SetStaticStyle(uint32_t style) { m_staticStyle = style; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    uint32_t m_textColor = 0;
    uint32_t m_flags = 0;
    uint32_t m_imageNumber = 0xFFFFFFFF;
    uint32_t m_backColor = 0xFFFFFF;
    uint32_t m_drawTextFlags = 0;
    uint32_t m_staticStyle = 0;
};

}  // namespace farview
