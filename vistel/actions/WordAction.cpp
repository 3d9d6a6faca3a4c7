/*
 * Computes a new value for a word at each press and writes it to the target device. DoAction
 * brackets the work with _BeginPress and _EndPress: Compute reads the operand and, where the
 * operation needs it, the current value, then Write sends the result. When Compute yields an empty
 * optional, the press ends without a write. Masked operations split the current word, change one
 * field and join it back, so the split and the join must use the same mask and shift.
 */
#include "vistel/actions/WordAction.h"

#include "kernit/project/FvrScreenMgr.h"
#include "scriven/machine/STKMC.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "vistel/actions/DeviceWrite.h"
#include "vistel/conditions/DataKind.h"

#include <algorithm>
#include <vector>

namespace {

// A buffer for a device value: the device's size, and at least the type's.
template <class T>
std::vector<uint8_t> ValueBuffer(const CDeviceInfo& device)
{
    // The device's size decides how many bytes are read in and T how many are taken out, so the
    // buffer must cover both. With a 2-byte device and a 4-byte T the last two bytes stay zero.
    return std::vector<uint8_t>(std::max<size_t>(device.m_Device.m_nSize, sizeof(T)), 0);
}

template <class T>
std::optional<T> ReadGraphic(const CDeviceInfo& device)
{
    std::vector<uint8_t> bytes = ValueBuffer<T>(device);
    if (CGraphicMemWrap::GetDevData(device, bytes.data(), device.m_Device.m_nSize) != DEV_STATUS_VALID)
        return std::nullopt;
    return ReadAs<T>(bytes.data());
}

// Picks the operations for which ReadCurrent first tries the PC's own screen numbers. Script and
// masked set also use the current value but go straight to the device.
bool IsReadModifyWrite(uint8_t operation)
{
    return operation == WORD_OP_ADD || operation == WORD_OP_SUBTRACT || operation == WORD_OP_DIGIT_STEP;
}

}  // namespace

CAbstractWordAction::CAbstractWordAction()
{
    AddDeviceSlots(3);
}

void CAbstractWordAction::SetTargetDevice(CDeviceInfo* device)
{
    SetDevice(0, device);
}

// Null empties the slot but leaves the use-offset flag as it was, which is why ReadCurrent and
// Write test the flag and the slot together.
void CAbstractWordAction::SetOffsetDevice(CDeviceInfo* device)
{
    if (device)
        SetUseOffsetDev(true);
    SetDevice(1, device);
}

void CAbstractWordAction::SetSourceDevice(CDeviceInfo* device)
{
    SetDevice(2, device);
}

template <class T>
void CWordAction<T>::SetParameter(uint8_t kind, const uint32_t* value)
{
    if (kind == 1 && value)
        m_nDigitParameter = *value;
}

template <class T>
void CWordAction<T>::DoAction(platform::WindowId, QWidget* view)
{
    _BeginPress(view);
    if (const std::optional<T> value = Compute())
        Write(*value);
    _EndPress();
}

template <class T>
void CWordAction<T>::EndAction(QWidget* view)
{
    _Release(view, Release::RedrawInTouchMode);
}

template <class T>
std::optional<T> CWordAction<T>::Compute()
{
    const uint32_t mask = m_nMask;
    const uint32_t shift = m_nShift;
    switch (m_nOperation) {
    case WORD_OP_SET: {
        const std::optional<T> operand = ReadOperand();
        if (!operand)
            return std::nullopt;
        // Without a mask the operand replaces the whole value, so the target is not read and the
        // set works even when its current value is unavailable.
        if (!mask)
            return operand;
        const std::optional<WordField<T>> current = ReadField();
        if (!current)
            return std::nullopt;
        return JoinWord(*operand, *current, mask, shift);
    }
    case WORD_OP_ADD:
    case WORD_OP_SUBTRACT: {
        const std::optional<T> operand = ReadOperand();
        if (!operand)
            return std::nullopt;
        const std::optional<WordField<T>> current = ReadField();
        if (!current)
            return std::nullopt;
        const T result = m_nOperation == WORD_OP_ADD ? AddWrapped(current->field, *operand)
                                                     : SubtractWrapped(current->field, *operand);
        return JoinWord(result, *current, mask, shift);
    }
    case WORD_OP_SCRIPT: {
        const std::optional<WordField<T>> current = ReadField();
        // Script id 0 means no script is assigned, and the press then writes nothing.
        if (!current || m_nScriptId == 0)
            return std::nullopt;
        const std::optional<T> result = RunScript(current->field);
        if (!result)
            return std::nullopt;
        return JoinWord(*result, *current, mask, shift);
    }
    case WORD_OP_DIGIT_STEP: {
        const std::optional<WordField<T>> current = ReadField();
        if (!current)
            return std::nullopt;
        const std::optional<T> stepped = StepDigitOf(current->field, m_nDigitParameter);
        if (!stepped)
            return std::nullopt;
        return JoinWord(*stepped, *current, mask, shift);
    }
    default:
        return std::nullopt;
    }
}

template <class T>
std::optional<T> CWordAction<T>::ReadOperand() const
{
    if (!m_bOperandFromDevice)
        return m_constant;
    const CDeviceInfo* source = GetDevice(2);
    if (!source)
        return std::nullopt;
    return ReadGraphic<T>(*source);
}

template <class T>
std::optional<WordField<T>> CWordAction<T>::ReadField() const
{
    const std::optional<T> current = ReadCurrent();
    if (!current)
        return std::nullopt;
    return SplitWord(*current, m_nMask, m_nShift);
}

template <class T>
std::optional<T> CWordAction<T>::ReadCurrent() const
{
    const CDeviceInfo* target = GetDevice(0);
    if (!target)
        return std::nullopt;
    const CDeviceInfo* offsetDevice = GetDevice(1);
    const bool useOffset = GetUseOffsetDev() && offsetDevice;
    // With screen synchronisation off, the PC's own screen numbers answer.
    const CFvrScreenMgr* screens = CFvrScreenMgr::GetInstance();
    if (IsReadModifyWrite(m_nOperation) && screens && !screens->IsScreenSyncMode()) {
        uint16_t offset = 0;
        if (useOffset) {
            const std::optional<uint16_t> read = ReadGraphic<uint16_t>(*offsetDevice);
            // In this branch an unreadable offset counts as 0; the device read further down yields
            // no value instead.
            offset = read.value_or(0);
        }
        uint16_t value = 0;
        // False falls through to the device read. The unsigned number is cast to T: 40000 becomes
        // -25536 in a signed 16-bit action and stays 40000 in the wider types.
        if (screens->GetScreenDeviceValue(*target, offset, value))
            return static_cast<T>(value);
    }
    if (!useOffset)
        return ReadGraphic<T>(*target);
    const std::optional<uint16_t> offset = ReadGraphic<uint16_t>(*offsetDevice);
    if (!offset)
        return std::nullopt;
    std::vector<uint8_t> bytes = ValueBuffer<T>(*target);
    // The urgent read is given no separate length, so the buffer holds at least four bytes even
    // for a 2-byte T.
    bytes.resize(std::max<size_t>(bytes.size(), 4), 0);
    uint8_t ok = 0;
    if (!CGraphicMemWrap::GetDevDataUrgently(*target, *offset, bytes.data(), &ok) || !ok)
        return std::nullopt;
    return ReadAs<T>(bytes.data());
}

// The machine's temp value carries the field in and the result out, so it must be set before the
// script runs and fetched afterwards.
template <class T>
std::optional<T> CWordAction<T>::RunScript(T field) const
{
    STKMC machine;
    machine.SetTempValue(field);
    machine.FileEmulator(QString(), QString(), m_nScriptId);
    T result{};
    machine.GetTempValue(result);
    return result;
}

template <class T>
void CWordAction<T>::Write(T value) const
{
    const CDeviceInfo* target = GetDevice(0);
    if (!target)
        return;
    // The device's size, not T's, is written: a 4-byte device with a 2-byte T gets zeros in its
    // last two bytes.
    const uint16_t size = target->m_Device.m_nSize;
    std::vector<uint8_t> bytes = ValueBuffer<T>(*target);
    std::memcpy(bytes.data(), &value, sizeof(T));
    const CDeviceInfo* offsetDevice = GetDevice(1);
    if (!GetUseOffsetDev() || !offsetDevice) {
        CActionMemWrap::SetDevData(*target, bytes.data(), size, 1, 0);
        return;
    }
    // The offset is read again for the write, and an unreadable one drops the write even though
    // Compute succeeded.
    const std::optional<uint16_t> offset = ReadActionOffset(*offsetDevice);
    if (offset)
        CActionMemWrap::SetDevData(*target, *offset, bytes.data(), size, 1, 0);
}

// The template bodies live here, so another T needs a line here and a matching extern declaration
// in the header, or its users fail to link.
template class CWordAction<int16_t>;
template class CWordAction<uint16_t>;
template class CWordAction<int32_t>;
template class CWordAction<uint32_t>;
template class CWordAction<float>;
