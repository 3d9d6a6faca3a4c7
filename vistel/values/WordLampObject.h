#pragma once

#include "platform/GdiTypes.h"
#include "vistel/objects/Graphic.h"
#include "vistel/values/ValuePipeline.h"

#include <QImage>

#include <cstdint>
#include <memory>
#include <vector>

class CRange;
class CTextElement;

// A lamp whose look (an image, a blink rhythm and an optional text) is the
// one of the first of its states whose condition holds for a device value,
// or its default look. In N-state mode the value is composed from up to
// sixteen bit devices and the states are conditions "value = n".
//
// A hardware lamp (default image kind 0) draws nothing: it sends the image id
// of its current look to the panel's lamp hardware. The lamp owns its device
// descriptors, states (conditions and texts), default text, memory bitmap and
// script machine.
class CWordLampAbstractObject : public CGraphic {
public:
    // Slots of the bit-device table.
    static constexpr uint8_t kMaxBitDevices = 16;
    // The selected state before the first refresh.
    static constexpr uint16_t kNoState = 0xFFFF;
    // The image kind of a default look that drives the lamp hardware.
    static constexpr uint8_t kHardwareLamp = 0;
    // The peripheral code of the lamp hardware.
    static constexpr int32_t kLampPeripheral = 113;

    CWordLampAbstractObject(QPainter* drawDC, uint32_t depth, uint8_t dataType, bool nState, uint8_t mode);
    ~CWordLampAbstractObject() override;

    // Both take ownership (null allowed): slot 0 the value, slot 1 the offset device.
    virtual void SetDevices(CDeviceInfo* value, CDeviceInfo* offset);
    // N-state mode: slot `index` of `count` bit devices; past the sixteenth
    // the device is deleted.
    virtual void SetBitDevice(uint8_t count, uint8_t index, CDeviceInfo* device);
    // Takes ownership of the text.
    virtual void SetDefaultState(uint8_t kind, uint32_t imageId, uint8_t blinkKind, CTextElement* text,
                                 bool useDefaultImage);
    virtual void SetPosition(int x, int y, int width, int height);
    virtual void SetTransparent(bool use, COLORREF keyColor);
    virtual void SetInvertWhenOn(bool invert) { m_bInvertWhenOn = invert; }
    // Takes ownership of the range and the text.
    virtual void SetState(uint8_t kind, uint32_t imageId, uint16_t number, CRange* range, uint8_t blinkKind,
                          CTextElement* text);
    virtual void SetTextAlign(uint8_t alignment) { m_nTextAlign = alignment; }
    // The byte of a word the lamp shows (0 = the whole value).
    virtual void SetMask(uint32_t mask, uint32_t shift) = 0;

    bool MakeDrawRegion(QRegion* region, bool addToRegion) override;
    void Draw(const QRegion* clip) override;
    int IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect) override;
    void Close() override;
    void Open() override;
    uint32_t FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions, std::recursive_mutex** lock,
                        bool** flag) override;
    // N-state lamps read bit devices only: no indexed pair to register.
    void InsertDevsToAcqList() override;

    uint8_t GetDataType() const { return m_nDataType; }
    bool IsNState() const { return m_bNState; }
    uint8_t GetMode() const { return m_nMode; }
    uint8_t GetBitDeviceCount() const { return m_nDeviceCount; }
    size_t GetStateCount() const { return m_states.size(); }
    bool IsHardwareLamp() const { return m_default.kind == kHardwareLamp; }
    uint32_t GetDefaultImage() const { return m_default.imageId; }
    uint8_t GetTextAlign() const { return m_nTextAlign; }
    bool GetInvertWhenOn() const { return m_bInvertWhenOn; }
    bool IsTransparent() const { return m_bTransparent; }
    // The current look.
    uint16_t GetSelectedState() const { return m_nSelected; }
    uint32_t GetCurrentImage() const { return m_current.imageId; }
    uint8_t GetCurrentBlink() const { return m_current.blinkKind; }
    CTextElement* GetCurrentText() const { return m_current.text; }
    bool IsValueValid() const { return m_bValueValid; }
    bool IsShown() const { return m_bShown; }
    // The last hardware-lamp write's result (-1 before the first).
    int GetLastHardwareResult() const { return m_nLastHardwareResult; }

protected:
    // The lamp's value into the low bytes of *word (as the conditions read
    // it); false when no value could be read. *seen tells a device that has
    // reported something from one never scanned.
    virtual bool ReadWord(uint32_t* word, bool* seen) = 0;
    // Called by Close; the pipeline of a lamp being destroyed goes with it.
    virtual void ReleaseScript() {}

    // N-state mode: the value composed from the bit devices.
    bool ComposeBits(uint32_t* value);
    RawValue ReadWordDevice();

    uint8_t m_nDataType;

private:
    struct Look {
        uint8_t kind = 0;
        uint32_t imageId = 0xFFFFFFFFu;
        uint8_t blinkKind = 0;
        CTextElement* text = nullptr;
    };
    struct State {
        std::unique_ptr<CRange> range;
        std::unique_ptr<CTextElement> text;
        uint32_t imageId = 0;
        uint16_t number = 0;
        uint8_t kind = 0;
        uint8_t blinkKind = 0;
    };

    // Picks the look for a valid value; true when the selected state changed.
    bool SelectLook(uint32_t word);
    void RestartLook();
    bool FollowBlink();
    void DrawImage();
    void PrintText();

    bool m_bNState;
    uint8_t m_nMode;
    uint8_t m_nDeviceCount = 0;
    Look m_default;
    std::unique_ptr<CTextElement> m_pDefaultText;
    bool m_bUseDefaultImage = true;
    std::vector<State> m_states;
    uint16_t m_nSelected = kNoState;
    Look m_current;
    bool m_bValueValid = false;
    bool m_bShown = true;
    bool m_bReadOnce = false;
    uint32_t m_nLastWord = 0;
    bool m_bMatched = false;
    bool m_bInvertWhenOn = false;
    bool m_bTransparent = false;
    COLORREF m_crKeyColor = 0xFF00FF;
    uint8_t m_nTextAlign = 0;
    bool m_bOpen = false;
    QImage m_cached;
    uint16_t m_nCachedState = kNoState;
    int m_nLastHardwareResult = -1;
};

// The word lamp of one value type: short, unsigned short, int, 32-bit
// unsigned or float.
template <class T>
class CWordLampObject : public CWordLampAbstractObject {
public:
    CWordLampObject(QPainter* drawDC, uint32_t depth, uint8_t dataType, bool nState, uint8_t mode);

    void SetMask(uint32_t mask, uint32_t shift) override;
    // The lamp's value: composed or read, cut, passed through the operation
    // script and decoded from BCD. *seen (when given) tells whether the
    // device reported anything.
    bool ReadValue(T* value, bool* seen = nullptr);
    const CValuePipeline<T>& Pipeline() const { return m_pipeline; }

protected:
    bool ReadWord(uint32_t* word, bool* seen) override;
    void ReleaseScript() override { m_pipeline.ReleaseScriptMachine(); }

private:
    CValuePipeline<T> m_pipeline;
};

extern template class CWordLampObject<int16_t>;
extern template class CWordLampObject<uint16_t>;
extern template class CWordLampObject<int32_t>;
extern template class CWordLampObject<uint32_t>;
extern template class CWordLampObject<float>;
