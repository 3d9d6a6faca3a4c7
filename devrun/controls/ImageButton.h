#pragma once

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPushButton>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>

class CDIBSectionLite;
class QPainter;

// Item state bits of a draw request.
enum : unsigned {
    ODS_SELECTED = 0x1,
    ODS_GRAYED = 0x2,
    ODS_DISABLED = 0x4,
    ODS_FOCUS = 0x10,
};

// Button style bits the image button places its image and text by.
enum : uint32_t {
    BS_LEFT = 0x100,
    BS_RIGHT = 0x200,
    BS_CENTER = 0x300,
    BS_TOP = 0x400,
    BS_BOTTOM = 0x800,
    BS_VCENTER = 0xC00,
    BS_MULTILINE = 0x2000,
};

// A button drawn from bitmaps: one each for up, down and disabled, placed by
// the button's alignment bits, with its text beside the image, either as
// window text or as a pre-rendered text bitmap of a language.
class CImageButton : public QPushButton {
public:
    // Where the image goes inside an item of `item` size. ox, oy: the image
    // frame's top left; dx, dy: where the bitmap goes; dw, dh: its drawn
    // size; sx, sy: where drawing starts in the bitmap; focus: the focus
    // frame. All in item coordinates.
    struct Placement {
        int ox = 0, oy = 0, dx = 0, dy = 0, dw = 0, dh = 0, sx = 0, sy = 0;
        QRect focus;
    };
    // The system's border width and height.
    static constexpr int kBorderX = 1;
    static constexpr int kBorderY = 1;
    static Placement PlaceImage(const QRect& inner, const QSize& image, bool stretch, uint32_t style, bool pressed);

    explicit CImageButton(QWidget* parent = nullptr);
    CImageButton(unsigned upId, unsigned downId, unsigned disabledId, int stretch, uint32_t localeFlags,
                 uint32_t textId, QWidget* parent = nullptr);
    ~CImageButton() override;

    void LoadBitmaps(unsigned upId, unsigned downId, unsigned disabledId);
    void GetBitmaps(unsigned& upId, unsigned& downId, unsigned& disabledId) const;
    // A null language keeps the current one.
    void SetLocaleInfoW(const QString* language, uint32_t flags, uint32_t textId);
    uint32_t GetTextId() const { return m_nTextId; }

    CImageButton& SetBorder(bool border);
    // A COLORREF (0x00BBGGRR).
    CImageButton& SetBkColor(uint32_t color);
    // Replace the horizontal (BS_LEFT, BS_RIGHT, BS_CENTER) or vertical
    // (BS_TOP, BS_BOTTOM, BS_VCENTER) alignment bits, repaint, and return
    // the bits that were set before.
    uint32_t SetHPos(uint32_t bits);
    uint32_t SetVPos(uint32_t bits);
    uint32_t GetButtonStyle() const { return m_dwStyle; }
    void SetButtonStyle(uint32_t style) { m_dwStyle = style; }

    // The brush the button's background is painted with.
    QBrush CtlColor() const { return m_brBackground; }

    // Paints the button into item with the given state bits.
    virtual void DrawItem(QPainter& painter, const QRect& item, unsigned state);

protected:
    // Draws the window text into rect.
    virtual void OnDraw(QPainter& painter, const QRect& rect, unsigned state, bool styled);
    virtual void OnDrawText(QPainter& painter, const QRect& rect, const QString& text, unsigned format,
                            unsigned state);
    // Gives the painter the system font and returns the one it had.
    virtual QFont SelectFont(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;

private:
    void DrawTextBitmap(QPainter& painter, const QRect& inner, const Placement& place, unsigned state);

    int m_nStretch = 0;
    QBrush m_brBackground;
    bool m_bBorder = true;
    unsigned m_nUpId = 0;
    unsigned m_nDownId = 0;
    unsigned m_nDisabledId = 0;
    uint32_t m_dwLocaleFlags = 1;
    uint32_t m_nTextId = 0;
    QString m_strLanguage;
    uint32_t m_dwStyle = 0;
    // The text bitmap is made by the first paint that needs it and kept.
    std::unique_ptr<CDIBSectionLite> m_pTextBitmap;
};
