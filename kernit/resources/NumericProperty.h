#pragma once

#include "kernit/resources/AbstractNumProp.h"

#include <QString>

#include <cstdint>
#include <type_traits>

struct NumPropDecimalForm;

class CUnicode;

// Formats of CNumericProperty.
inline constexpr int NUMPROP_N_SIGNED = 0;
inline constexpr int NUMPROP_N_UNSIGNED = 1;
inline constexpr int NUMPROP_N_OCTAL = 2;
inline constexpr int NUMPROP_N_HEX = 3;
inline constexpr int NUMPROP_N_BINARY = 4;
inline constexpr int NUMPROP_N_BCD = 5;
inline constexpr int NUMPROP_N_FLOAT = 6;
inline constexpr int NUMPROP_N_STRING = 16;

// Character-string options: the code page in bits 0-15 (0: the ANSI code
// page), and the bit that exchanges the two bytes of every word first.
inline constexpr uint32_t NUMPROP_CODE_PAGE_MASK = 0xFFFF;
inline constexpr uint32_t NUMPROP_SWAP_BYTES = 0x10000;

// Finds the converter of a code page for character strings; it stays owned
// by whoever hands it out. The text library installs its own finder; until
// then no code page other than the ANSI one has a converter.
using CodePageFinder = CUnicode* (*)(uint32_t codePage);
void SetCodePageFinder(CodePageFinder finder);

// The formatter of values of stored type T in format n (NUMPROP_N_*).
// T is the value as it lies in memory: int16_t, uint16_t, int32_t, uint32_t
// (the panel's 32-bit "unsigned long" and "unsigned int" alike), int64_t,
// uint64_t, uint8_t, float or double.
template <typename T, int n>
class CNumericProperty : public CAbstractNumProp {
    static_assert((std::is_integral_v<T> && ((n >= 0 && n <= 5) || n == 16)) ||
                      (std::is_floating_point_v<T> && n == 6),
                  "no such formatter");

public:
    CNumericProperty(uint16_t digits, bool zeroFill, uint16_t places, T maximum, T minimum,
                     uint32_t dataSize = 0, uint32_t stringOptions = 0);
    ~CNumericProperty() override = default;

    int ValueToString(const void* value, uint32_t size, bool valid, QString* text) override;
    int StringToValue(QString text, void* value) override;
    uint32_t GetDataSize() override;
    CAbstractNumProp* Clone() override;
    virtual bool IsBCD();

    // The message of the last entry that failed with one.
    const QString& GetErrorMessage() const { return m_message; }

private:
    QString ShowString(const uint8_t* value);
    // The steps of StringToValue: a text value, a number in octal, hex or
    // binary, and a decimal entry, checked as a whole, then stored as BCD, as
    // a floating-point value or as an integer.
    int StoreText(const QString& text, void* value);
    int StoreRadix(const QString& text, void* value);
    int StoreDecimal(const QString& text, void* value);
    int StoreBcd(const QString& text, const NumPropDecimalForm& form, int result, void* value);
    int StoreFloat(const QString& text, const NumPropDecimalForm& form, void* value);
    int StoreInteger(const QString& text, const NumPropDecimalForm& form, void* value);

    uint8_t m_bcd;
    uint8_t m_zeroFill;
    uint16_t m_digits;
    uint16_t m_places;
    T m_maximum;
    T m_minimum;
    uint32_t m_dataSize;
    uint32_t m_stringOptions;
    CUnicode* m_converter = nullptr;
    QString m_message;
};

// The instances the system uses are built once in the library.
#define FARVIEW_NUMPROP_INSTANCES(X) \
    X(int16_t, 0) X(int16_t, 1) X(int16_t, 2) X(int16_t, 3) X(int16_t, 4) X(int16_t, 5) X(int16_t, 16) \
    X(uint16_t, 0) X(uint16_t, 1) X(uint16_t, 2) X(uint16_t, 3) X(uint16_t, 4) X(uint16_t, 5) X(uint16_t, 16) \
    X(int32_t, 0) X(int32_t, 1) X(int32_t, 2) X(int32_t, 3) X(int32_t, 4) X(int32_t, 16) \
    X(uint32_t, 0) X(uint32_t, 1) X(uint32_t, 2) X(uint32_t, 3) X(uint32_t, 4) X(uint32_t, 5) X(uint32_t, 16) \
    X(int64_t, 0) \
    X(uint64_t, 1) X(uint64_t, 2) X(uint64_t, 3) X(uint64_t, 4) X(uint64_t, 5) X(uint64_t, 16) \
    X(uint8_t, 16) X(float, 6) X(double, 6)

#define FARVIEW_NUMPROP_EXTERN(T, n) extern template class CNumericProperty<T, n>;
FARVIEW_NUMPROP_INSTANCES(FARVIEW_NUMPROP_EXTERN)
#undef FARVIEW_NUMPROP_EXTERN
