#pragma once

#include <QString>

#include <cstdint>

// Results of StringToValue, the same for every format.
inline constexpr int NUMPROP_OK = 0;
inline constexpr int NUMPROP_EMPTY = 1;
inline constexpr int NUMPROP_INVALID = 2;
inline constexpr int NUMPROP_TOO_LONG = 3;
inline constexpr int NUMPROP_TOO_MANY_PLACES = 4;
inline constexpr int NUMPROP_ABOVE_MAXIMUM = 5;
inline constexpr int NUMPROP_BELOW_MINIMUM = 6;

// Data type codes of project records: high nibble the width (1 word, 2 double
// word), low nibble the kind (1 signed, 2 unsigned, 3 packed BCD, 4 float).
inline constexpr uint8_t NUMPROP_TYPE_WORD = 0x10;
inline constexpr uint8_t NUMPROP_TYPE_DWORD = 0x20;
inline constexpr uint8_t NUMPROP_TYPE_SIGNED = 0x01;
inline constexpr uint8_t NUMPROP_TYPE_UNSIGNED = 0x02;
inline constexpr uint8_t NUMPROP_TYPE_BCD = 0x03;
inline constexpr uint8_t NUMPROP_TYPE_FLOAT = 0x04;

// Display format codes of project records.
inline constexpr uint8_t NUMPROP_FORMAT_SIGNED = 1;
inline constexpr uint8_t NUMPROP_FORMAT_UNSIGNED = 2;
inline constexpr uint8_t NUMPROP_FORMAT_OCTAL = 3;
inline constexpr uint8_t NUMPROP_FORMAT_HEX = 4;
inline constexpr uint8_t NUMPROP_FORMAT_BINARY = 5;
inline constexpr uint8_t NUMPROP_FORMAT_BCD = 6;
inline constexpr uint8_t NUMPROP_FORMAT_FLOAT = 7;
inline constexpr uint8_t NUMPROP_FORMAT_STRING = 16;

// Turns a stored value into text by a project's number settings, and typed
// text back into a stored value. Callers hold formatters through this class
// and delete them through it.
class CAbstractNumProp {
public:
    CAbstractNumProp() = default;
    CAbstractNumProp(const CAbstractNumProp&) = default;
    CAbstractNumProp& operator=(const CAbstractNumProp&) = default;
    virtual ~CAbstractNumProp() = default;

    // Reads the value with the formatter's own width (size is not consulted)
    // and writes its text: the invalid marker is appended when valid is
    // false, converted text replaces the string otherwise. Always 0.
    virtual int ValueToString(const void* value, uint32_t size, bool valid, QString* text) = 0;
    // One of the NUMPROP_* results; the destination is written only on NUMPROP_OK.
    virtual int StringToValue(QString text, void* value) = 0;
    // Bytes of one value.
    virtual uint32_t GetDataSize() = 0;
    // A new formatter with the same settings, owned by the caller.
    virtual CAbstractNumProp* Clone() = 0;

    // Makes the formatter for a data type code and a display format code.
    // False for a combination that has none, and *numProp is not written;
    // true otherwise, with the new formatter (null when out of memory) in
    // *numProp, owned by the caller.
    static bool CreateNumericProp(uint8_t dataType, uint8_t format, uint8_t digits, uint8_t places,
                                  bool zeroFill, CAbstractNumProp** numProp);
};
