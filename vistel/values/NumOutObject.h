#pragma once

#include "platform/GdiTypes.h"
#include "vistel/objects/Graphic.h"
#include "vistel/values/ValuePipeline.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CInputBufferAdapter;
class CRange;
class CTextElement;

// A number shown in a rectangle: one device value in the display format of
// the instance, over an optional picture whose state follows ranges of the
// value, each range with its own text style. With an input adapter it is the
// numeric input object as well: a touch offers its action, and while the
// keypad edits it the object shows the typed text inverted. The object owns
// its devices, text elements, ranges, adapter and script machine.
class CAbstractNumOutObject : public CGraphic {
public:
    // The object-data code that grid cells use to rebind and move the object.
    static constexpr uint32_t kObjectDataCode = 0xD08;

    CAbstractNumOutObject(QPainter* drawDC, uint32_t depth, bool floatFlag, bool bcdFlag, bool hiddenDigits,
                          int keypadX, int keypadY);
    ~CAbstractNumOutObject() override;

    // Take ownership (null allowed).
    virtual void SetDevices(CDeviceInfo* value, CDeviceInfo* offset);
    virtual void SetInputAdapter(CInputBufferAdapter* adapter);
    virtual void SetTextElement(CTextElement* text);
    virtual void SetImage(uint8_t kind, int32_t imageId);
    virtual void SetPosition(int x, int y, int width, int height);
    virtual void SetTransparent(uint8_t flag, COLORREF key);
    virtual void AddRangeText(CRange* range, CTextElement* text, uint32_t state);
    virtual void SetDigits(uint8_t reserved, uint8_t totalDigits, uint8_t alignment, uint8_t decimals,
                           uint8_t zeroSuppression, uint16_t flags);
    virtual void SetScaling(uint8_t enable, uint8_t rounding, uint32_t smin, uint32_t smax, uint32_t tmin,
                            uint32_t tmax) = 0;
    // A null pattern keeps the stored one.
    virtual void SetDisplayMask(uint8_t enable, uint16_t maskDigits, const QString* pattern);
    virtual void SetMask(uint32_t mask, uint32_t shift) = 0;
    // Makes the text from the last value; prints it when a text element is given.
    virtual void FormatValue(QPainter* dc, const QRect& rect, CTextElement* text) = 0;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void ClosePopupWindow() override;
    void Close() override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override;
    void ReplaceBaseDevice(CDeviceInfo* device, bool deleteOld) override;
    uint32_t SetObjectData(uint32_t code, uint32_t type, const uint8_t* data) override;

    CInputBufferAdapter* GetInputAdapter() const { return m_pAdapter.get(); }
    const QString& GetText() const { return m_text; }
    CTextElement* GetCurrentText() const { return m_pCurrentText; }
    uint32_t GetImageState() const { return m_nImageState; }
    int16_t GetRangePosition() const { return m_nRangePosition; }
    int32_t GetImageId() const { return m_nImageId; }
    uint8_t GetImageKind() const { return m_nImageKind; }
    bool IsValueValid() const { return m_bValueValid; }
    bool IsStatusSeen() const { return m_bStatusSeen; }
    uint8_t GetTotalDigits() const { return m_nTotalDigits; }
    uint8_t GetDecimals() const { return m_nDecimals; }
    uint8_t GetAlignment() const { return m_nAlignment; }
    bool IsShowZero() const { return m_bShowZero; }
    bool IsLeadingZeros() const { return m_bLeadingZeros; }
    bool IsHiddenDigits() const { return m_bHiddenDigits; }
    bool IsFloat() const { return m_bFloat; }
    bool IsBcd() const { return m_bBcd; }
    uint8_t GetDisplayMaskEnable() const { return m_nMaskEnable; }
    const QString& GetDisplayMaskPattern() const { return m_maskPattern; }
    bool IsTransparent() const { return m_nTransparent != 0; }
    size_t GetRangeCount() const { return m_ranges.size(); }
    virtual uint32_t GetValueMask() const = 0;
    virtual uint32_t GetValueShift() const = 0;

protected:
    struct RangeText {
        std::unique_ptr<CRange> range;
        std::unique_ptr<CTextElement> text;
        uint32_t state = 0;
    };
    // Reads the value into the last value; false when no value came.
    // *seen tells whether the device reported a status.
    virtual bool ReadValue(int mode, bool* seen, bool* differs) = 0;
    // The first range that holds for the last value, or -1.
    int FindRange();
    virtual bool EvaluateRange(CRange& range) = 0;
    // The pipeline's script machine goes with the close; the next read makes a new one.
    virtual void ReleaseScript() {}
    // The text made by the shaping rules, printed unless it is a zero that
    // must not show.
    void PrintFormatted(QPainter* dc, const QRect& rect, CTextElement* text, const QString& shaped, bool zero);

    bool m_bFloat;
    bool m_bBcd;
    bool m_bHiddenDigits;
    QString m_text;
    uint8_t m_nTotalDigits = 0;
    uint8_t m_nDecimals = 0;
    bool m_bLeadingZeros = false;
    bool m_bShowZero = false;
    uint8_t m_nMaskEnable = 0;
    uint16_t m_nMaskDigits = 0;
    QString m_maskPattern;
    bool m_bValueValid = false;

private:
    int AutoCursorStep();
    bool InputStep(int& state);
    bool ReadStep(int state);
    bool PrefillStep();
    void DrawPicture();
    void DrawEditing(QPainter& dc);
    void DetachIfEditing();

    std::unique_ptr<CTextElement> m_pDefaultText;
    CTextElement* m_pCurrentText = nullptr;
    CTextElement* m_pCandidate = nullptr;
    uint32_t m_nImageState = 0;
    uint32_t m_nFoundState = 0;
    int16_t m_nRangePosition = -1;
    std::vector<RangeText> m_ranges;
    // A press sets it on the user-interface thread; the refresh thread too.
    std::atomic<bool> m_bStatusSeen{false};
    uint8_t m_nTransparent = 0;
    COLORREF m_crKey = 0xFF00FF;
    uint8_t m_nImageKind = 0;
    int32_t m_nImageId = -1;
    QImage m_cached;
    std::unique_ptr<CInputBufferAdapter> m_pAdapter;
    bool m_bHasValue = false;
    uint8_t m_nReservedDigit = 0;
    uint8_t m_nAlignment = 0;
    bool m_bEditingShown = false;
    int m_nKeypadX;
    int m_nKeypadY;
};

// The instance of one value type and display format (1 signed, 2 unsigned,
// 3 octal, 4 hexadecimal, 5 binary, 6 BCD, 7 float).
template <class T, int fmt>
class CNumOutObject : public CAbstractNumOutObject {
public:
    CNumOutObject(QPainter* drawDC, uint32_t depth, bool floatFlag, bool bcdFlag, bool hiddenDigits, int keypadX,
                  int keypadY);

    void SetScaling(uint8_t enable, uint8_t rounding, uint32_t smin, uint32_t smax, uint32_t tmin,
                    uint32_t tmax) override;
    void SetMask(uint32_t mask, uint32_t shift) override;
    void FormatValue(QPainter* dc, const QRect& rect, CTextElement* text) override;
    uint32_t GetValueMask() const override { return m_pipeline.GetMask(); }
    uint32_t GetValueShift() const override { return m_pipeline.GetShift(); }
    T GetLastValue() const { return m_last; }
    // Test seam and grid use: the value shown from now on.
    void SetLastValue(T value)
    {
        m_last = value;
        m_bValueValid = true;
    }

protected:
    bool ReadValue(int mode, bool* seen, bool* differs) override;
    bool EvaluateRange(CRange& range) override;
    void ReleaseScript() override { m_pipeline.ReleaseScriptMachine(); }

private:
    static T FromBits(uint32_t bits);

    T m_last{};
    CValuePipeline<T> m_pipeline;
};

extern template class CNumOutObject<int16_t, 1>;
extern template class CNumOutObject<int32_t, 1>;
extern template class CNumOutObject<uint16_t, 2>;
extern template class CNumOutObject<uint32_t, 2>;
extern template class CNumOutObject<uint16_t, 3>;
extern template class CNumOutObject<uint32_t, 3>;
extern template class CNumOutObject<uint16_t, 4>;
extern template class CNumOutObject<uint32_t, 4>;
extern template class CNumOutObject<uint16_t, 5>;
extern template class CNumOutObject<uint32_t, 5>;
extern template class CNumOutObject<uint16_t, 6>;
extern template class CNumOutObject<uint32_t, 6>;
extern template class CNumOutObject<float, 7>;
