#pragma once

#include "vistel/actions/ObjectAction.h"
#include "vistel/actions/WordArithmetic.h"

#include <cstdint>
#include <optional>

// A switch that writes a word: device slot 0 the target, 1 the optional
// offset device, 2 the optional source of the operand.
class CAbstractWordAction : public CObjectAction {
public:
    CAbstractWordAction();

    // All take ownership; a non-null offset device turns the offset on.
    virtual void SetTargetDevice(CDeviceInfo* device);
    virtual void SetOffsetDevice(CDeviceInfo* device);
    virtual void SetSourceDevice(CDeviceInfo* device);
    // Kind 1 stores the digit step's parameter; other kinds are ignored.
    virtual void SetParameter(uint8_t kind, const uint32_t* value) = 0;
};

// Sets, adds, subtracts, runs a script over or steps one digit of a value of
// type T (short, unsigned short, int, 32-bit unsigned or float), optionally
// only in the byte a mask selects. A read that is not valid writes nothing.
template <class T>
class CWordAction : public CAbstractWordAction {
public:
    CWordAction(T constant, bool operandFromDevice, uint8_t operation, uint16_t scriptId)
        : m_constant(constant), m_bOperandFromDevice(operandFromDevice), m_nOperation(operation),
          m_nScriptId(scriptId)
    {
    }

    void DoAction(platform::WindowId screen, QWidget* view) override;
    void EndAction(QWidget* view) override;
    void SetParameter(uint8_t kind, const uint32_t* value) override;

    // 0 for the whole value, else the byte's mask and position.
    void SetMask(uint32_t mask, uint32_t shift)
    {
        m_nMask = mask;
        m_nShift = shift;
    }

private:
    // The new value, or nothing to write.
    std::optional<T> Compute();
    std::optional<T> ReadOperand() const;
    // The current value, split at the mask.
    std::optional<WordField<T>> ReadField() const;
    std::optional<T> ReadCurrent() const;
    std::optional<T> RunScript(T field) const;
    void Write(T value) const;

    uint32_t m_nMask = 0;
    uint32_t m_nShift = 0;
    T m_constant;
    bool m_bOperandFromDevice;
    uint8_t m_nOperation;
    uint16_t m_nScriptId;
    uint32_t m_nDigitParameter = 0;
};

extern template class CWordAction<int16_t>;
extern template class CWordAction<uint16_t>;
extern template class CWordAction<int32_t>;
extern template class CWordAction<uint32_t>;
extern template class CWordAction<float>;
