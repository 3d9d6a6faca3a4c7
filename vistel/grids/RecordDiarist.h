#pragma once

#include "vistel/grids/RecordObj.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Which entry of a logging record a cell or a trend series shows, and how
// many bytes of it (0: the record's item size). The grid or the trend that
// builds the records owns these; records only point at them.
struct LogItemInfo {
    uint16_t entry = 0;
    uint16_t length = 0;
};

// One row of a logging page: the date of a logging record and either one
// entry sample (one-entry rows) or every entry of the record in one raw
// buffer (whole-record rows). Bit loggings keep their samples as a 64-bit
// mask, word loggings as item count x item size bytes.
class CRecordDiarist : public CRecordObj {
public:
    // Field kinds.
    static constexpr uint32_t kLogNumber = 1;  // {log number, entry index} over row number and tag
    static constexpr uint32_t kFirstText = 2;
    static constexpr uint32_t kDate = 4;
    static constexpr uint32_t kBufferValid = 6;
    static constexpr uint32_t kItems = 8;
    static constexpr uint32_t kSecondText = 16;
    static constexpr uint32_t kWholeBuffer = 64;
    // GetData's item that asks for the whole buffer.
    static constexpr uint32_t kAllItems = 0xFFFF;

    CRecordDiarist() = default;
    ~CRecordDiarist() override = default;

    CRecordObj* Clone() const override;
    bool GetData(uint32_t kind, uint32_t item, void* out, bool* valid, uint32_t size) override;
    bool GetFieldEx(uint32_t kind, void* out, bool* valid, uint32_t size) override;
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override;
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override;
    void ResetData() override;
    void SetItemCount(uint32_t count) override { m_itemCount = count; }
    uint32_t GetItemCount() const override { return m_itemCount; }
    void SetItemSize(uint32_t size) override { m_itemSize = size; }
    uint32_t GetItemSize() const override { return m_itemSize; }

    // The running index is not used: items are shown in the order added.
    void AddItemInfo(uint16_t index, const LogItemInfo* info);
    size_t GetItemInfoCount() const { return m_items.size(); }
    uint32_t GetBufferLength() const { return m_bufferLength; }

private:
    CRecordDiarist(const CRecordDiarist& other);

    // Fixes the buffer length at the first store (8 bytes for bit samples,
    // else item count x item size) and allocates the buffer; whether it holds
    // size bytes.
    bool EnsureBuffer(uint32_t size);
    static uint32_t CopyText(const std::u16string& text, void* out, uint32_t size);

    std::u16string m_firstText;
    uint8_t m_date[6] = {};
    std::u16string m_secondText;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint8_t m_bufferValid = 0;
    std::vector<const LogItemInfo*> m_items;
    uint32_t m_itemCount = 0;
    uint32_t m_itemSize = 0;
    uint32_t m_bufferLength = 0;
};
