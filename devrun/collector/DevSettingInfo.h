#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// One device type of a PLC, a row of the connection's PLC<n>.tbl: the device
// code, its valid address range, the access kinds it allows, whether it is
// read only, and its name with the notations of word and bit addresses.
class CDevSettingInfo {
public:
    // Panel versions up to this one store rows of index, start and end only.
    static constexpr unsigned long kShortRowVersion = 100;

    CDevSettingInfo() = default;
    virtual ~CDevSettingInfo() = default;
    CDevSettingInfo(const CDevSettingInfo&) = delete;
    CDevSettingInfo& operator=(const CDevSettingInfo&) = delete;

    // Parses one row from the `available` bytes at row: a 1-byte index and
    // UTF-16 texts when oneByteIndex is 1, else a 4-byte index and 8-bit texts.
    // Returns the row's length in bytes, or 0 when the bytes end inside the row
    // (the row is then left empty).
    unsigned int Load(unsigned long version, const unsigned char* row, size_t available, int oneByteIndex);

    int32_t GetDevIndex() const { return m_nDevIndex; }
    uint32_t GetStartOffset() const { return m_nStart; }
    uint32_t GetEndOffset() const { return m_nEnd; }
    uint16_t GetDevDataType() const { return m_nDevDataType; }
    uint16_t GetRWMode() const { return m_nRWMode; }
    uint8_t GetDevNameLength() const { return m_nNameLength; }
    uint8_t GetWordFmtLength() const { return m_nWordFmtLength; }
    uint8_t GetBitFmtLength() const { return m_nBitFmtLength; }
    const QString& GetDevName() const { return m_strName; }
    const QString& GetWordFormat() const { return m_strWordFormat; }
    const QString& GetBitFormat() const { return m_strBitFormat; }
    const QByteArray& GetCharDevName() const { return m_charName; }
    const QByteArray& GetCharWordFormat() const { return m_charWordFormat; }
    const QByteArray& GetCharBitFormat() const { return m_charBitFormat; }

    bool IsReadOnlyDevice() const { return m_nRWMode == 1; }
    bool IsBitOnlyDevice() const { return (m_nDevDataType & 3) == 1; }
    bool IsWordOnlyDevice() const { return (m_nDevDataType & 3) == 2; }

private:
    void Clear();

    int32_t m_nDevIndex = -1;
    uint32_t m_nStart = 0;
    uint32_t m_nEnd = 0;
    uint16_t m_nDevDataType = 0;
    uint16_t m_nRWMode = 0;
    uint8_t m_nNameLength = 0;
    uint8_t m_nWordFmtLength = 0;
    uint8_t m_nBitFmtLength = 0;
    QString m_strName;
    QString m_strWordFormat;
    QString m_strBitFormat;
    QByteArray m_charName;
    QByteArray m_charWordFormat;
    QByteArray m_charBitFormat;
};
