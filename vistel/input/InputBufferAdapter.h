#pragma once

#include "include/DeviceInfo.h"
#include "platform/Event.h"
#include "platform/Poster.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CActionTrigger;
class CGraphic;
class CRange;

// Adapter types: the numeric kinds of the value displays, then the
// character, password and virtual-keyboard adapters.
inline constexpr uint8_t INPUT_ADAPTER_BINARY = 0;
inline constexpr uint8_t INPUT_ADAPTER_FLOAT = 1;
inline constexpr uint8_t INPUT_ADAPTER_HEX = 2;
inline constexpr uint8_t INPUT_ADAPTER_OCTAL = 3;
inline constexpr uint8_t INPUT_ADAPTER_SIGNED = 4;
inline constexpr uint8_t INPUT_ADAPTER_UNSIGNED = 5;
inline constexpr uint8_t INPUT_ADAPTER_ASCII = 6;
inline constexpr uint8_t INPUT_ADAPTER_PASSWORD = 7;
inline constexpr uint8_t INPUT_ADAPTER_VKEYPAD = 9;

// Keypad key codes the adapters and the gateway understand.
inline constexpr uint16_t KEYPAD_KEY_BACKSPACE = 256;
inline constexpr uint16_t KEYPAD_KEY_CLEAR = 512;
inline constexpr uint16_t KEYPAD_KEY_ENTER = 768;
inline constexpr uint16_t KEYPAD_KEY_CAPS = 1024;
inline constexpr uint16_t KEYPAD_KEY_CANCEL = 1280;
// The top bit of a key's parameter: the key code is a character to insert as is.
inline constexpr uint32_t KEYPAD_PARAM_CHARACTER = 0x80000000u;

// The editing buffer of one value display that accepts input: the text being
// typed, the devices the value goes to, the limits, the keypad screen to open
// and the object's place in an input-order group. The key input gateway
// attaches one adapter at a time; Enter commits. The adapter owns every
// device, trigger and input case given to it.
class CInputBufferAdapter {
public:
    CInputBufferAdapter();
    virtual ~CInputBufferAdapter();
    CInputBufferAdapter(const CInputBufferAdapter&) = delete;
    CInputBufferAdapter& operator=(const CInputBufferAdapter&) = delete;

    // Checks the text and fills the typed value or buffer; sets *quiet for
    // inputs that must fail without a notice.
    virtual bool Validate(bool* quiet) = 0;
    // With a mask, merges the value into the device's current value.
    virtual void MergeMaskedValue(void* value, uint16_t size);
    virtual void SetActive(bool active) { m_active = active; }
    virtual bool IsActive() const { return m_active; }
    virtual void SetText(const QString& text);
    virtual QString GetInputText() const = 0;
    virtual QString GetMaxText() const { return m_maxText; }
    virtual QString GetMinText() const { return m_minText; }
    virtual void ResetInput() = 0;
    virtual bool Commit(const bool* resetAfter, platform::WindowId notify) = 0;
    virtual bool InputKey(uint16_t key, platform::WindowId notify, uint32_t param);
    virtual bool OnKey(uint16_t key, platform::WindowId notify) = 0;
    virtual void SetScaling(bool, bool, int32_t, int32_t, int32_t, int32_t) {}

    // Writes the value (merged under the mask) at the offset device's value
    // when there is one; true when the write succeeded.
    bool WriteDeviceValue(void* value, uint16_t size);
    bool IsAutoCursorOn(bool direct) const;
    bool IsInputLocked(bool direct) const;
    bool HasAutoCursorDevice() const { return m_autoCursorDevice != nullptr; }
    // Lets the pressed key switch go.
    void ReleaseKeyWnd();
    // Hands an input error to the user-interface thread: posted as
    // UM_SHOW_INPUT_ERROR to the notify window, or to the screen manager's
    // window without one; an error while one is pending is dropped.
    void ShowInputError(platform::WindowId notify, const QString& text);
    void StartCompletionReset();
    void StopCompletionReset();
    // Inverts the keypad's Caps Lock bit; answers false.
    bool ToggleCapsLock();
    static void _DeleteRangeList(std::vector<CRange*>& ranges);

    // Devices, all owned.
    void ReplaceDevice(CDeviceInfo* device, bool deleteOld);
    CDeviceInfo* GetWriteDevice() const { return m_writeDevice; }
    void SetOffsetDevice(CDeviceInfo* device);
    void SetCompletionDevice(CDeviceInfo* device);
    void SetAutoCursorDevice(CDeviceInfo* device);
    void SetInterlockDevice(CDeviceInfo* device, uint8_t allowedState);
    void SetOwnerInputDisabled(uint8_t disabled) { m_ownerInputDisabled = disabled; }
    void SetMask(uint32_t mask, uint32_t shift);

    uint8_t GetAdapterType() const { return m_type; }
    void SetMaxMinText(const QString& maxText, const QString& minText);
    QString GetErrorText() const { return m_errorText; }
    void SetPrefillValue(bool on) { m_prefill = on; }
    bool IsPrefillValue() const { return m_prefill; }
    void MarkEditStarted();
    bool IsEditStarted() const { return m_editStarted; }
    virtual void ClearText();
    bool IsTextCleared() const { return m_textCleared; }
    void SetKeypadScreen(uint32_t id) { m_keypadScreen = id; }
    uint32_t GetKeypadScreen() const { return m_keypadScreen; }
    void SetOwnerDrawn(uint8_t drawn) { m_ownerDrawn = drawn; }
    void SetGroupOrderInfo(bool inGroup, uint32_t key, uint8_t firstByte, uint8_t group, uint32_t order);
    // False when the adapter is in no group.
    bool GetGroupOrderInfo(uint32_t& key, uint8_t& firstByte, uint8_t& group, uint32_t& order) const;
    bool IsInGroup() const { return m_inGroup; }
    void SetUseKeypad(uint8_t use) { m_useKeypad = use; }
    bool IsUseKeypad() const { return m_useKeypad != 0; }
    void SetScript(uint8_t use, uint16_t scriptId);
    void SetDigits(uint8_t digits, uint8_t decimals);
    uint8_t GetDigits() const { return m_digits; }
    void SetDataFormat(uint8_t dataType, uint8_t displayFormat);
    // Kept only while none is held.
    void SetKeyWnd(platform::WindowId window);
    platform::WindowId GetKeyWnd() const { return m_keyWindow; }
    void SetCompletionReset(uint8_t use, uint32_t ms);
    void AddInputCase(CRange* range);
    void SetSwapBytes(uint8_t swap) { m_swapBytes = swap; }
    bool IsHidden() const { return m_hidden; }
    void SetKeypadPosition(int x, int y, int width, int height);
    void SetUseKeypadPosition(uint8_t use) { m_useKeypadPosition = use; }
    void GetKeypadPosition(int& x, int& y, int& width, int& height, uint8_t& use) const;
    void SetOwnerObject(CGraphic* owner) { m_owner = owner; }
    CGraphic* GetOwnerObject() const { return m_owner; }
    void SetTrigger(CActionTrigger* trigger);
    CActionTrigger* GetTrigger() const { return m_trigger.get(); }
    // The text alignment of the owner's field, which a monitor of the typed
    // text takes over.
    void SetTextAlignment(uint8_t alignment) { m_textAlignment = alignment; }
    uint8_t GetTextAlignment() const { return m_textAlignment; }

protected:
    // Writes one byte to the completion bit; true when written.
    bool WriteCompletion(uint8_t value);
    bool HasCompletionDevice() const { return m_completionDevice != nullptr; }
    CDeviceInfo* GetOffsetDevice() const { return m_offsetDevice; }
    bool IsSwapBytes() const { return m_swapBytes != 0; }
    uint8_t GetDecimals() const { return m_decimals; }
    uint32_t GetMaskBits() const { return m_mask; }
    bool IsUseScript() const { return m_useScript != 0; }
    uint16_t GetScriptId() const { return m_scriptId; }
    const std::vector<CRange*>& GetInputCases() const { return m_inputCases; }
    void SetAdapterType(uint8_t type) { m_type = type; }
    void SetHidden(bool hidden) { m_hidden = hidden; }
    void SetErrorText(const QString& text) { m_errorText = text; }
    void SetTextCleared(bool cleared) { m_textCleared = cleared; }
    void SetEditStarted(bool started) { m_editStarted = started; }

    QString m_inputText;

private:
    void CompletionResetWorker(uint32_t ms);

    CDeviceInfo* m_writeDevice = nullptr;
    CDeviceInfo* m_offsetDevice = nullptr;
    CDeviceInfo* m_completionDevice = nullptr;
    CDeviceInfo* m_autoCursorDevice = nullptr;
    CDeviceInfo* m_interlockDevice = nullptr;
    uint8_t m_interlockState = 0;
    uint8_t m_ownerInputDisabled = 0;
    uint32_t m_mask = 0;
    uint32_t m_shift = 0;
    uint8_t m_type = 0;
    // Set on the user-interface thread, read by the refresh thread's drawing.
    std::atomic<bool> m_active{false};
    QString m_maxText;
    QString m_minText;
    QString m_errorText;
    bool m_prefill = false;
    bool m_editStarted = false;
    bool m_textCleared = true;
    uint32_t m_keypadScreen = 0;
    // Set by the refresh thread, read by a press's hit test.
    std::atomic<uint8_t> m_ownerDrawn{0};
    bool m_inGroup = false;
    uint32_t m_groupKey = 0;
    uint8_t m_firstGroupByte = 0;
    uint8_t m_group = 255;
    uint32_t m_order = 0xFFFFFFFFu;
    uint8_t m_useKeypad = 0;
    uint8_t m_useScript = 0;
    uint16_t m_scriptId = 0;
    uint8_t m_digits = 0;
    uint8_t m_decimals = 0;
    uint8_t m_dataType = 0;
    uint8_t m_displayFormat = 0;
    platform::WindowId m_keyWindow = 0;
    uint8_t m_useCompletionReset = 0;
    uint32_t m_completionResetMs = 0;
    std::mutex m_resetLock;
    std::thread m_resetThread;
    std::unique_ptr<platform::Event> m_resetStop;
    std::vector<CRange*> m_inputCases;
    uint8_t m_swapBytes = 0;
    bool m_hidden = false;
    int m_keypadX = 0;
    int m_keypadY = 0;
    int m_keypadWidth = 0;
    int m_keypadHeight = 0;
    uint8_t m_useKeypadPosition = 0;
    CGraphic* m_owner = nullptr;
    std::unique_ptr<CActionTrigger> m_trigger;
    uint8_t m_textAlignment = 0;
};
