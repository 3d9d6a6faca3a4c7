/*
 * Keeps the state the input adapters share and carries an entered value to its device. A write
 * first merges the value under the mask, then goes to the write device directly or at the offset
 * read from the offset device. The completion bit can be cleared again by a worker thread after a
 * delay, and that thread has to be joined before the devices go. The cursor and lock queries read
 * their bits afresh at each call, and errors travel to a window as a posted message.
 */
#include "vistel/input/InputBufferAdapter.h"

#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/resources/TextManager.h"
#include "platform/DebugLog.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/actions/ActionTrigger.h"
#include "vistel/conditions/Range.h"

#include <cstring>

namespace {

// The slot owns its device, so the new pointer must not be the one already held. Null empties the
// slot.
void Replace(CDeviceInfo*& slot, CDeviceInfo* device)
{
    delete slot;
    slot = device;
}

// One bit read with its status; false unless the read was valid.
bool ReadBit(const CDeviceInfo& device, bool direct, uint8_t& value)
{
    // Zeroed first, so the caller does not see a leftover value when the read fails.
    value = 0;
    const uint8_t status = direct ? CActionMemWrap::GetDirectDevData(device, &value, 1)
                                  : CActionMemWrap::GetGlobalDevData(device, &value, 1);
    return status == DEV_STATUS_VALID;
}

}  // namespace

CInputBufferAdapter::CInputBufferAdapter() = default;

CInputBufferAdapter::~CInputBufferAdapter()
{
    // The worker uses this object and its completion device, so it is joined before anything is
    // deleted.
    StopCompletionReset();
    m_keyWindow = 0;
    for (CDeviceInfo* device : {m_writeDevice, m_completionDevice, m_offsetDevice, m_autoCursorDevice,
                                m_interlockDevice})
        delete device;
    _DeleteRangeList(m_inputCases);
}

void CInputBufferAdapter::SetText(const QString& text)
{
    // The cleared flag stays as it is; MarkEditStarted and ClearText decide whether the next key
    // replaces this text.
    m_inputText = text;
}

bool CInputBufferAdapter::InputKey(uint16_t key, platform::WindowId notify, uint32_t)
{
    // The parameter is dropped here, so an adapter that needs it has to override this method.
    return OnKey(key, notify);
}

void CInputBufferAdapter::MergeMaskedValue(void* value, uint16_t size)
{
    // The merge works in 32 bits; a wider value is left as the caller gave it.
    if (m_mask == 0 || !m_writeDevice || size == 0 || size > sizeof(uint32_t))
        return;
    uint32_t wanted = 0;
    std::memcpy(&wanted, value, size);
    uint32_t current = 0;
    bool read = false;
    // The current value has to come from the same offset address that WriteDeviceValue writes to,
    // or the bits outside the mask would be taken from another device.
    if (m_offsetDevice) {
        uint16_t offset = 0;
        uint8_t ok = 0;
        read = CActionMemWrap::GetDevData(*m_offsetDevice, &offset, 2) == DEV_STATUS_VALID &&
               CActionMemWrap::GetDevDataUrgently(*m_writeDevice, offset, &current, &ok) && ok;
    } else {
        // Capped at four bytes so that a longer device cannot overrun the local variable.
        const uint16_t length = std::min<uint16_t>(m_writeDevice->m_Device.m_nSize, sizeof current);
        read = CActionMemWrap::GetDevData(*m_writeDevice, &current, length) == DEV_STATUS_VALID;
    }
    if (!read)
        return;
    // With mask 0xF0, shift 4, a current 0xA5 and a wanted 3, 0x05 is kept, 0x30 is added and 0x35
    // results. The value must already fit the masked field. The & 31 keeps the shift count below
    // the width of the type.
    const uint32_t merged = (current & ~m_mask) | (wanted << (m_shift & 31));
    std::memcpy(value, &merged, std::min<size_t>(size, m_writeDevice->m_Device.m_nSize));
}

bool CInputBufferAdapter::WriteDeviceValue(void* value, uint16_t size)
{
    if (!m_writeDevice)
        return false;
    // The merge changes the caller's buffer in place, so it holds the merged value afterwards.
    MergeMaskedValue(value, size);
    if (!m_offsetDevice)
        return CActionMemWrap::SetDevData(*m_writeDevice, value, size, 1, 0);
    // An offset that cannot be read stops the write; otherwise the value would land at the
    // unshifted address.
    uint16_t offset = 0;
    if (CActionMemWrap::GetDevData(*m_offsetDevice, &offset, 2) != DEV_STATUS_VALID)
        return false;
    return CActionMemWrap::SetDevData(*m_writeDevice, offset, value, size, 1, 0);
}

bool CInputBufferAdapter::IsAutoCursorOn(bool direct) const
{
    if (!m_inGroup || !m_ownerDrawn)
        return false;
    // Without a device to switch it, the cursor is on for each drawn group member.
    if (!m_autoCursorDevice)
        return true;
    uint8_t value = 0;
    return ReadBit(*m_autoCursorDevice, direct, value) && value == 1;
}

bool CInputBufferAdapter::IsInputLocked(bool direct) const
{
    if (!m_ownerDrawn)
        return false;
    if (m_ownerInputDisabled)
        return true;
    if (!m_interlockDevice)
        return false;
    // With an allowed state of 1, a bit read as 0 locks the input. A failed read does not lock it.
    uint8_t value = 0;
    return ReadBit(*m_interlockDevice, direct, value) && value != m_interlockState;
}

void CInputBufferAdapter::ReleaseKeyWnd()
{
    if (m_keyWindow == 0)
        return;
    // The window is told before it is forgotten; afterwards SetKeyWnd can accept a new one.
    platform::SendMsg(m_keyWindow, UM_RELEASE_ACTIONS, 0, 0);
    m_keyWindow = 0;
}

void CInputBufferAdapter::ShowInputError(platform::WindowId notify, const QString& text)
{
    // Errors are shown by the user-interface thread; keys may arrive elsewhere.
    if (notify == 0) {
        if (CProjectProperty* property = CProjectProperty::GetInstance())
            notify = property->GetScrMngWnd();
    }
    CTextManager* texts = CTextManager::GetInstance();
    if (notify == 0 || !texts) {
        platform::DebugLog(QStringLiteral("Input error with no window to show it: %1").arg(text));
        return;
    }
    if (!texts->GetInputErrorMsg().isEmpty())
        return;
    // The text is stored before the message is posted, so the receiver finds it. While it is not
    // empty, it also marks an error as pending.
    texts->SetInputErrorMsg(text);
    platform::PostMsg(notify, UM_SHOW_INPUT_ERROR, 0, 0);
}

void CInputBufferAdapter::StartCompletionReset()
{
    if (!m_useCompletionReset || !m_completionDevice)
        return;
    // Ends an earlier delay, so the time starts over. It runs before the lock is taken because it
    // locks the same non-recursive mutex.
    StopCompletionReset();
    std::lock_guard lock(m_resetLock);
    // The event must exist before the thread starts, since the worker waits on it at once.
    m_resetStop = std::make_unique<platform::Event>(false, false);
    m_resetThread = std::thread(&CInputBufferAdapter::CompletionResetWorker, this, m_completionResetMs);
}

void CInputBufferAdapter::StopCompletionReset()
{
    std::lock_guard lock(m_resetLock);
    if (m_resetThread.joinable()) {
        // Wakes the worker early. Joining under the lock cannot deadlock, as the worker does not
        // take it, and the event is freed only after the join.
        m_resetStop->Set();
        m_resetThread.join();
    }
    m_resetStop.reset();
}

void CInputBufferAdapter::CompletionResetWorker(uint32_t ms)
{
    // Only a full wait clears the completion bit; a stop leaves it as it is.
    if (m_resetStop->Wait(ms) == platform::kWaitTimeout)
        WriteCompletion(0);
}

bool CInputBufferAdapter::WriteCompletion(uint8_t value)
{
    return m_completionDevice && CActionMemWrap::SetDevData(*m_completionDevice, &value, 1, 1, 0);
}

bool CInputBufferAdapter::ToggleCapsLock()
{
    uint8_t caps = 0;
    CSpecialDevManager::sReadHSDevice(HS_BIT_KEYPAD_CAPS, &caps, 1, false);
    // Any nonzero value counts as on.
    caps = caps ? 0 : 1;
    CSpecialDevManager::sWrite2HSDevice(HS_BIT_KEYPAD_CAPS, &caps, 1, false);
    return false;
}

void CInputBufferAdapter::_DeleteRangeList(std::vector<CRange*>& ranges)
{
    for (CRange* range : ranges)
        delete range;
    ranges.clear();
}

void CInputBufferAdapter::ReplaceDevice(CDeviceInfo* device, bool deleteOld)
{
    // With deleteOld false, the old device passes to the caller, who must already hold its
    // pointer.
    if (deleteOld)
        delete m_writeDevice;
    m_writeDevice = device;
}

void CInputBufferAdapter::SetOffsetDevice(CDeviceInfo* device)
{
    // Unlike the other device setters, this one ignores null and keeps the present offset device.
    if (device)
        Replace(m_offsetDevice, device);
}

void CInputBufferAdapter::SetCompletionDevice(CDeviceInfo* device)
{
    Replace(m_completionDevice, device);
}

void CInputBufferAdapter::SetAutoCursorDevice(CDeviceInfo* device)
{
    Replace(m_autoCursorDevice, device);
}

void CInputBufferAdapter::SetInterlockDevice(CDeviceInfo* device, uint8_t allowedState)
{
    Replace(m_interlockDevice, device);
    m_interlockState = allowedState;
}

void CInputBufferAdapter::SetMask(uint32_t mask, uint32_t shift)
{
    m_mask = mask;
    m_shift = shift;
}

void CInputBufferAdapter::SetMaxMinText(const QString& maxText, const QString& minText)
{
    m_maxText = maxText;
    m_minText = minText;
}

void CInputBufferAdapter::MarkEditStarted()
{
    // An unset cleared flag makes the gateway empty the text before the next key, so typing
    // replaces a shown value instead of extending it.
    m_editStarted = true;
    m_textCleared = false;
}

void CInputBufferAdapter::ClearText()
{
    m_inputText.clear();
    m_textCleared = true;
}

void CInputBufferAdapter::SetGroupOrderInfo(bool inGroup, uint32_t key, uint8_t firstByte, uint8_t group,
                                            uint32_t order)
{
    m_inGroup = inGroup;
    m_groupKey = key;
    m_firstGroupByte = firstByte;
    m_group = group;
    m_order = order;
}

// The outputs are filled even when the answer is false.
bool CInputBufferAdapter::GetGroupOrderInfo(uint32_t& key, uint8_t& firstByte, uint8_t& group,
                                            uint32_t& order) const
{
    key = m_groupKey;
    firstByte = m_firstGroupByte;
    group = m_group;
    order = m_order;
    return m_inGroup;
}

void CInputBufferAdapter::SetScript(uint8_t use, uint16_t scriptId)
{
    m_useScript = use;
    m_scriptId = scriptId;
}

void CInputBufferAdapter::SetDigits(uint8_t digits, uint8_t decimals)
{
    m_digits = digits;
    m_decimals = decimals;
}

void CInputBufferAdapter::SetDataFormat(uint8_t dataType, uint8_t displayFormat)
{
    m_dataType = dataType;
    m_displayFormat = displayFormat;
}

void CInputBufferAdapter::SetKeyWnd(platform::WindowId window)
{
    // A second key press does not displace a switch that still waits for its release.
    if (m_keyWindow == 0)
        m_keyWindow = window;
}

void CInputBufferAdapter::SetCompletionReset(uint8_t use, uint32_t ms)
{
    m_useCompletionReset = use;
    m_completionResetMs = ms;
}

void CInputBufferAdapter::AddInputCase(CRange* range)
{
    if (range)
        m_inputCases.push_back(range);
}

void CInputBufferAdapter::SetKeypadPosition(int x, int y, int width, int height)
{
    m_keypadX = x;
    m_keypadY = y;
    // A size of zero or less keeps the earlier one.
    if (width > 0)
        m_keypadWidth = width;
    if (height > 0)
        m_keypadHeight = height;
}

void CInputBufferAdapter::GetKeypadPosition(int& x, int& y, int& width, int& height, uint8_t& use) const
{
    x = m_keypadX;
    y = m_keypadY;
    width = m_keypadWidth;
    height = m_keypadHeight;
    use = m_useKeypadPosition;
}

void CInputBufferAdapter::SetTrigger(CActionTrigger* trigger)
{
    // Deletes the trigger held before. With none, the gateway's Enter ends the input without a
    // commit.
    m_trigger.reset(trigger);
}
