#pragma once

#include "platform/GdiTypes.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/Graphic.h"

#include <QImage>

#include <cstdint>
#include <memory>

class CTextElement;

// A message with an ON and an OFF text of the text table, chosen by a bit
// device, over an optional background image and inside an optional frame.
class CBitMsgObject : public CGraphic {
public:
    CBitMsgObject(QPainter* drawDC, uint32_t depth, uint8_t textAlign);
    ~CBitMsgObject() override;

    // Both take ownership of the text.
    void SetOnText(CTextElement* text, uint16_t textId);
    void SetOffText(CTextElement* text, uint16_t textId);
    void SetImage(uint8_t kind, uint32_t imageId);
    // The object rectangle: the picture's, or the text's without a picture.
    void SetPosition(int x, int y, int width, int height);
    // Sets the text's rectangle and its origin.
    void SetTextRect(int x, int y, int width, int height);
    void SetTransparent(bool use, COLORREF keyColor);
    void SetFrame(bool use, COLORREF color, uint8_t width);

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Close() override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override;
    // Stored only: the message always reads its bit.
    void SetReadValFromDevice(bool read) override { m_bReadFromDevice = read; }
    void UpdateOffset(int dx, int dy) override;

    CTextElement* GetCurrentText() const { return m_pCurrentText; }
    uint16_t GetCurrentTextId() const { return m_nCurrentTextId; }
    QRect GetTextRect() const { return QRect(m_nTextX, m_nTextY, m_nTextWidth, m_nTextHeight); }
    bool IsValid() const { return m_bValid; }

private:
    BitRead ReadBit();
    bool RefreshBit();

    uint8_t m_nTextAlign;
    CTextElement* m_pCurrentText = nullptr;
    uint16_t m_nCurrentTextId = 0;
    std::unique_ptr<CTextElement> m_pOnText;
    uint16_t m_nOnTextId = 0;
    std::unique_ptr<CTextElement> m_pOffText;
    uint16_t m_nOffTextId = 0;
    bool m_bStateChanged = true;
    bool m_bReadFromDevice = true;
    bool m_bHasData = false;
    int m_nTextOriginX = 0;
    int m_nTextOriginY = 0;
    int m_nTextX = 0;
    int m_nTextY = 0;
    int m_nTextWidth = 0;
    int m_nTextHeight = 0;
    bool m_bTransparent = false;
    COLORREF m_crKeyColor = 0;
    uint32_t m_nImageKind = 0;
    uint32_t m_nImageId = 0;
    QImage m_cached;
    bool m_bLastBit = false;
    bool m_bInitialised = false;
    bool m_bValid = false;
    bool m_bFrame = false;
    uint8_t m_nFrameWidth = 0;
    COLORREF m_crFrameColor = 0;
};
