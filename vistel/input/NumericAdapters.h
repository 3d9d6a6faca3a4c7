#pragma once

#include "vistel/input/InputBufferAdapter.h"

#include <QString>

#include <cstdint>
#include <memory>

class STKMC;

// Inverse scaling of a typed value from [inLow, inHigh] to [outLow, outHigh],
// in the arithmetic of the device type. With rounding exactly 1 (and no float
// flag) the result rounds half up for a positive value and floors otherwise;
// it is then truncated toward zero and cut to the type's width.
int16_t _ScaleInputS16(uint8_t floatFlag, uint8_t rounding, int16_t value, int16_t outLow, int16_t outHigh,
                       int16_t inLow, int16_t inHigh);
uint16_t _ScaleInputU16(uint8_t floatFlag, uint8_t rounding, uint16_t value, uint16_t outLow, uint16_t outHigh,
                        uint16_t inLow, uint16_t inHigh);
uint32_t _ScaleInputU32(uint8_t floatFlag, uint8_t rounding, uint32_t value, uint32_t outLow, uint32_t outHigh,
                        uint32_t inLow, uint32_t inHigh);
// Sixteen packed BCD digits, lowest byte first; false at the first nibble
// above 9, with the digits below it in out.
bool _BCD64ToBinary(uint64_t pattern, uint64_t* out);

// What the numeric adapters share: the typed text and the negative-entry
// flag, the keys, the limits and the commit (operation script, input cases,
// inverse scaling, the write and the completion bit). Each format decides
// which digits it takes, how its text parses and how its limits read.
//
// The limits are checked both ways at the commit. While keys are typed only
// the direction in which more digits move the value is checked, so that a
// first digit below the minimum can still grow into an accepted value.
template <class T>
class CNumericAdapter : public CInputBufferAdapter {
public:
    CNumericAdapter(uint8_t kind, T minimum, T maximum);
    ~CNumericAdapter() override;

    bool Validate(bool* quiet) override;
    QString GetInputText() const override;
    QString GetMaxText() const override;
    QString GetMinText() const override;
    void ResetInput() override;
    bool Commit(const bool* resetAfter, platform::WindowId notify) override;
    bool OnKey(uint16_t key, platform::WindowId notify) override;
    void SetScaling(bool use, bool rounding, int32_t outLow, int32_t outHigh, int32_t inLow,
                    int32_t inHigh) override;

    T GetValue() const { return m_value; }
    T GetMinimum() const { return m_minimum; }
    T GetMaximum() const { return m_maximum; }
    bool IsNegativeEntry() const { return m_negative; }

protected:
    enum class Check { Typing, Commit };
    struct Parsed {
        bool ok = false;
        bool quiet = false;
        T value{};
        QString reason;
    };
    // The digits the format takes (0-9 as '0'..'9', A-F as 'A'..'F'); a
    // letter the format ignores is handled without a change.
    virtual bool TakesDigit(QChar digit) const = 0;
    virtual bool IgnoresDigit(QChar) const { return false; }
    virtual bool HasPoint() const = 0;
    virtual bool HasSign() const { return false; }
    virtual Parsed Parse(const QString& text, Check check) const = 0;
    virtual QString LimitText(T limit) const = 0;
    // The value as the device takes it after the inverse scaling; false when
    // it lies outside the range that the scaling maps.
    virtual bool ScaleBack(T& value) const;
    virtual QString WriteFailureText() const { return QStringLiteral("Can't write Data"); }

    // The working text of the decimal formats: the number times 10^d.
    QString WorkingText() const;
    // Refused quietly when it has more digits than the input takes.
    bool TooLong(const QString& text) const;
    QString PointText(const QString& digits) const;
    static Parsed Refuse(const QString& reason, bool quiet = false);
    static Parsed Accept(T value);
    // A limit's decimal digits with the point of the decimal places.
    QString DecimalLimit(uint64_t magnitude, bool negative) const;

    T m_value{};
    T m_minimum;
    T m_maximum;
    bool m_negative = false;
    bool m_useScaling = false;
    bool m_rounding = false;
    T m_outLow{}, m_outHigh{}, m_inLow{}, m_inHigh{};

private:
    bool TypeCharacter(QChar c, platform::WindowId notify);
    bool TypePoint(platform::WindowId notify);
    void Minus();
    void Backspace();
    void UndoKey();
    bool ValidateAt(Check check, bool* quiet);
    void RunScript();
    bool MatchesInputCase();
    bool WriteValue();

    std::unique_ptr<STKMC> m_script;
    mutable QString m_maxText;
    mutable QString m_minText;
};

template <class T>
class CInputSignedAdapter : public CNumericAdapter<T> {
public:
    CInputSignedAdapter(bool bcd, T minimum, T maximum);
    void MergeMaskedValue(void* value, uint16_t size) override;

protected:
    bool TakesDigit(QChar digit) const override;
    bool HasPoint() const override { return true; }
    bool HasSign() const override { return true; }
    typename CNumericAdapter<T>::Parsed Parse(const QString& text, typename CNumericAdapter<T>::Check) const override;
    QString LimitText(T limit) const override;
};

template <class T>
class CInputUnsignedAdapter : public CNumericAdapter<T> {
public:
    CInputUnsignedAdapter(bool bcd, bool hidden, T minimum, T maximum);
    QString GetInputText() const override;

protected:
    bool TakesDigit(QChar digit) const override;
    bool HasPoint() const override { return true; }
    typename CNumericAdapter<T>::Parsed Parse(const QString& text, typename CNumericAdapter<T>::Check) const override;
    QString LimitText(T limit) const override;
};

template <class T>
class CInputOctalAdapter : public CNumericAdapter<T> {
public:
    CInputOctalAdapter(T minimum, T maximum);

protected:
    bool TakesDigit(QChar digit) const override;
    bool HasPoint() const override { return false; }
    typename CNumericAdapter<T>::Parsed Parse(const QString& text, typename CNumericAdapter<T>::Check) const override;
    QString LimitText(T limit) const override;
};

template <class T>
class CInputHexAdapter : public CNumericAdapter<T> {
public:
    // With bcd the typed digits are the packed BCD pattern written.
    CInputHexAdapter(T minimum, T maximum, bool bcd);
    bool IsBcd() const { return m_bcd; }

protected:
    bool TakesDigit(QChar digit) const override;
    bool IgnoresDigit(QChar digit) const override;
    bool HasPoint() const override { return true; }
    typename CNumericAdapter<T>::Parsed Parse(const QString& text, typename CNumericAdapter<T>::Check) const override;
    QString LimitText(T limit) const override;
    bool ScaleBack(T& value) const override;

private:
    bool m_bcd;
};

template <class T>
class CInputBinaryAdapter : public CNumericAdapter<T> {
public:
    CInputBinaryAdapter(T minimum, T maximum);

protected:
    bool TakesDigit(QChar digit) const override;
    bool HasPoint() const override { return false; }
    typename CNumericAdapter<T>::Parsed Parse(const QString& text, typename CNumericAdapter<T>::Check) const override;
    QString LimitText(T limit) const override;
    QString WriteFailureText() const override { return QStringLiteral("Can't write Data."); }
};

class CInputFloatAdapter : public CNumericAdapter<float> {
public:
    CInputFloatAdapter(float minimum, float maximum);
    QString GetInputText() const override;
    void SetScaling(bool use, bool rounding, int32_t outLow, int32_t outHigh, int32_t inLow,
                    int32_t inHigh) override;

protected:
    bool TakesDigit(QChar digit) const override;
    bool HasPoint() const override { return true; }
    bool HasSign() const override { return true; }
    Parsed Parse(const QString& text, Check check) const override;
    QString LimitText(float limit) const override;
    bool ScaleBack(float& value) const override;
    QString WriteFailureText() const override { return QStringLiteral("Can't write Data."); }
};

extern template class CNumericAdapter<int16_t>;
extern template class CNumericAdapter<int32_t>;
extern template class CNumericAdapter<uint16_t>;
extern template class CNumericAdapter<uint32_t>;
extern template class CNumericAdapter<float>;
extern template class CInputSignedAdapter<int16_t>;
extern template class CInputSignedAdapter<int32_t>;
extern template class CInputUnsignedAdapter<uint16_t>;
extern template class CInputUnsignedAdapter<uint32_t>;
extern template class CInputOctalAdapter<uint16_t>;
extern template class CInputOctalAdapter<uint32_t>;
extern template class CInputHexAdapter<uint16_t>;
extern template class CInputHexAdapter<uint32_t>;
extern template class CInputBinaryAdapter<uint16_t>;
extern template class CInputBinaryAdapter<uint32_t>;
