#pragma once

#include "platform/GdiTypes.h"
#include "vistel/objects/Graphic.h"
#include "vistel/values/ValuePipeline.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class CRange;
class CTextIndirectElem;

// A message whose text of the text table is chosen by a device value: the
// first case whose condition holds gives its text, else the default does. A
// case or the default without a text id prints the text numbered by the
// value itself. An optional picture (a vector picture recoloured per case,
// or a picture of another kind) lies under the text, inside an optional
// frame. The message owns its devices, cases, texts, bitmap and script
// machine.
class CAbstractWordMsgObject : public CGraphic {
public:
    using CGraphic::CGraphic;
    ~CAbstractWordMsgObject() override = default;

    // Take ownership: slot 0 the value, slot 1 the offset device (null allowed).
    virtual void SetDevices(CDeviceInfo* value, CDeviceInfo* offset) = 0;
    // Takes ownership of the element.
    virtual void SetDefaultText(CTextIndirectElem* element, uint16_t textId, bool hasId) = 0;
    virtual void SetPosition(int x, int y, int width, int height) = 0;
    virtual void SetTransparent(bool use, COLORREF keyColor) = 0;
    // Takes ownership of the condition and the element; appends the case.
    virtual bool AddCase(CRange* condition, int number, CTextIndirectElem* element, uint16_t textId,
                         bool hasId) = 0;
    virtual void SetTextRect(int x, int y, int width, int height) = 0;
    virtual void SetImage(uint8_t kind, uint32_t imageId) = 0;
    virtual void SetFrame(bool use, COLORREF color, uint8_t width) = 0;
};

// The message of one value type: short, unsigned short, int, float or
// 32-bit unsigned.
template <class T>
class CWordMsgObject : public CAbstractWordMsgObject {
public:
    // No case matched.
    static constexpr uint16_t kNoCase = 0xFFFF;

    CWordMsgObject(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t textAlign);
    ~CWordMsgObject() override;

    void SetDevices(CDeviceInfo* value, CDeviceInfo* offset) override;
    void SetDefaultText(CTextIndirectElem* element, uint16_t textId, bool hasId) override;
    void SetPosition(int x, int y, int width, int height) override;
    void SetTransparent(bool use, COLORREF keyColor) override;
    bool AddCase(CRange* condition, int number, CTextIndirectElem* element, uint16_t textId, bool hasId) override;
    void SetTextRect(int x, int y, int width, int height) override;
    void SetImage(uint8_t kind, uint32_t imageId) override;
    void SetFrame(bool use, COLORREF color, uint8_t width) override;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Close() override;
    void Open() override;
    void UpdateOffset(int dx, int dy) override;

    // The value through the pipeline (no mask, no scaling; a bad BCD digit
    // fails the read). *seen tells a device that reported anything.
    bool ReadValue(T* value, bool* seen);

    CTextIndirectElem* GetCurrentText() const { return m_pCurrentText; }
    uint16_t GetCurrentTextId() const { return m_nCurrentTextId; }
    int GetCurrentCaseNumber() const { return m_nCurrentCase; }
    uint16_t GetCasePosition() const { return m_nCasePosition; }
    bool HasValue() const { return m_bHasValue; }
    size_t GetCaseCount() const { return m_cases.size(); }
    QRect GetTextRect() const { return QRect(m_nTextX, m_nTextY, m_nTextWidth, m_nTextHeight); }
    uint8_t GetImageKind() const { return m_nImageKind; }
    uint32_t GetImageId() const { return m_nImageId; }
    bool IsBcd() const { return m_pipeline.IsBcd(); }
    T GetLastValue() const { return m_lastValue; }

private:
    struct Case {
        std::unique_ptr<CRange> condition;
        int number = 0;
        std::unique_ptr<CTextIndirectElem> text;
        uint16_t textId = 0;
        bool hasId = false;
    };

    // The text number a case or default without its own id prints.
    static uint16_t TextIdOf(T value);
    static bool Differs(T a, T b);
    // Steps of the refresh while the trigger holds; true when changed.
    bool TakeValue();
    bool FindCase(int& matchedNumber);
    void DrawPicture(QPainter& dc);
    void DrawFrame(QPainter& dc) const;

    uint8_t m_nTextAlign;
    std::unique_ptr<CTextIndirectElem> m_pDefaultText;
    uint16_t m_nDefaultTextId = 0;
    bool m_bDefaultHasId = false;
    uint8_t m_nImageKind = 0;
    uint32_t m_nImageId = 0xFFFFFFFFu;
    std::vector<Case> m_cases;
    T m_lastValue{};
    bool m_bTextChanged = false;
    bool m_bStatusSeen = true;
    int m_nTextOriginX = 0;
    int m_nTextOriginY = 0;
    int m_nTextX = 0;
    int m_nTextY = 0;
    int m_nTextWidth = 0;
    int m_nTextHeight = 0;
    bool m_bTransparent = false;
    COLORREF m_crKeyColor = 0;
    QImage m_cached;
    int m_nCurrentCase = -1;
    int m_nLastDrawnCase = -1;
    bool m_bHasValue = false;
    bool m_bTriggered = false;
    CTextIndirectElem* m_pCurrentText = nullptr;
    uint16_t m_nCurrentTextId = 0;
    uint16_t m_nCasePosition = kNoCase;
    CValuePipeline<T> m_pipeline;
    bool m_bFrame = false;
    uint8_t m_nFrameWidth = 0;
    COLORREF m_crFrameColor = 0;
};

extern template class CWordMsgObject<int16_t>;
extern template class CWordMsgObject<uint16_t>;
extern template class CWordMsgObject<int32_t>;
extern template class CWordMsgObject<float>;
extern template class CWordMsgObject<uint32_t>;
