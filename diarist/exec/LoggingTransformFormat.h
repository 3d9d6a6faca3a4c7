#pragma once

#include "include/DeviceInfo.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <span>

class CDocBuilderLogBK;

// What a logging's transform format asks of its backup document, call by
// call. The logging document builder is one target; tests record the calls.
class CLoggingDocumentTarget {
public:
    // Six option bytes of a value column: the type (the format code) and four
    // options, then the flag handed with every column.
    struct ColumnOptions {
        uint8_t bytes[6] = {};
    };

    virtual ~CLoggingDocumentTarget() = default;

    // False when the document refuses the column.
    virtual bool AddTranformOpt(unsigned index, const ColumnOptions& options, uint16_t valueIndex, uint16_t width,
                                uint16_t extra) = 0;
    virtual void SetDateTimeOpt(uint8_t dateFormat, uint8_t timeFormat, bool flag) = 0;
    virtual void SetDateTimeOpt2(uint8_t dateFormat, uint8_t timeFormat, bool flag) = 0;
    virtual void ShowDataInfo(bool number, bool state, bool dateTime) = 0;
    // A calculation's body starts at the front of rest; returns the bytes it
    // takes, or more than rest holds when rest is too short for it.
    virtual size_t AddCaculation(uint8_t kind, uint16_t columns, std::span<const uint8_t> rest) = 0;
    // Text-library headings; the same rule for the bytes taken.
    virtual size_t AddHeadIndex(uint16_t columns, std::span<const uint8_t> rest) = 0;
    virtual void AddHeadString(const QString& heading) = 0;
    virtual void SetMetaTable(uint8_t rows, uint8_t columns) = 0;
    // A cell showing a device's value (device set) or a text.
    virtual void AddMetaInfo(const CDeviceInfo* device, uint16_t dataType, uint16_t length, const QString& text) = 0;
};

// The logging document builder as a target.
class CDocBuilderLogBKTarget final : public CLoggingDocumentTarget {
public:
    explicit CDocBuilderLogBKTarget(CDocBuilderLogBK& builder) : m_builder(builder) {}

    bool AddTranformOpt(unsigned index, const ColumnOptions& options, uint16_t valueIndex, uint16_t width,
                        uint16_t extra) override;
    void SetDateTimeOpt(uint8_t dateFormat, uint8_t timeFormat, bool flag) override;
    void SetDateTimeOpt2(uint8_t dateFormat, uint8_t timeFormat, bool flag) override;
    void ShowDataInfo(bool number, bool state, bool dateTime) override;
    size_t AddCaculation(uint8_t kind, uint16_t columns, std::span<const uint8_t> rest) override;
    size_t AddHeadIndex(uint16_t columns, std::span<const uint8_t> rest) override;
    void AddHeadString(const QString& heading) override;
    void SetMetaTable(uint8_t rows, uint8_t columns) override;
    void AddMetaInfo(const CDeviceInfo* device, uint16_t dataType, uint16_t length, const QString& text) override;

    // Bytes per column of a calculation body and of a text-id heading.
    static constexpr size_t kCalculationBytes = 5;
    static constexpr size_t kHeadIndexBytes = 3;

private:
    CDocBuilderLogBK& m_builder;
};

// The transform format of a logging record: how the backup document shows the
// logging's values (option bytes, date and time formats, value columns,
// calculations, headings and a table of extra information).
class CLoggingTransformFormat {
public:
    // Texts of headings and meta cells: longer ones are cut to this many
    // characters (or bytes) and the rest skipped.
    static constexpr unsigned kMaxText = 200;
    // The flag bits.
    static constexpr uint16_t kHeadingsByTextId = 1 << 0;
    static constexpr uint16_t kColumnEntries = 1 << 1;
    static constexpr uint16_t kDateFlag = 1 << 2;
    static constexpr uint16_t kSecondDateFlag = 1 << 3;
    static constexpr uint16_t kSecondDateTime = 1 << 4;
    static constexpr uint16_t kEntriesPlaced = 1 << 5;
    static constexpr uint16_t kMetaTable = 1 << 6;
    static constexpr uint16_t kExtraValue = 1 << 7;
    static constexpr uint16_t kColumnFlag = 1 << 8;
    static constexpr uint16_t kHideNumber = 1 << 9;
    static constexpr uint16_t kHideState = 1 << 10;
    static constexpr uint16_t kHideDateTime = 1 << 11;
    // The column type whose width spans every value of the record.
    static constexpr uint8_t kWholeRecordType = 17;

    // Drives the target through the format of `length` bytes. False (with a
    // debug-log line) when a column is refused or the format is cut short.
    static bool Apply(CLoggingDocumentTarget& target, const uint8_t* format, size_t length, unsigned valueWidth,
                      unsigned elementCount);
};
