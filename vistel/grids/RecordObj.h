#pragma once

#include <cstdint>

// One row of a data provider's page: a few flags and typed fields addressed
// by a small field number that each record class defines. Cells and rows read
// the fields; they never see the storage behind the provider.
class CRecordObj {
public:
    static constexpr uint32_t kNoRow = 0xFFFFFFFFu;

    CRecordObj() = default;
    virtual ~CRecordObj() = default;
    CRecordObj& operator=(const CRecordObj&) = delete;

    // A new record of the same class and fields, owned by the caller; null in
    // the base.
    virtual CRecordObj* Clone() const { return nullptr; }
    // One item of a row of several items; false in the base.
    virtual bool GetData(uint32_t, uint32_t, void*, bool*, uint32_t) { return false; }
    // A field with its own valid flag; false in the base.
    virtual bool GetFieldEx(uint32_t, void*, bool*, uint32_t) { return false; }
    // Copies at most size bytes of the field; the low byte of the result is
    // the record's valid flag. A kind the class does not know copies nothing.
    virtual uint32_t GetField(uint32_t kind, void* out, uint32_t size) = 0;
    // Stores one field and the record's valid flag.
    virtual void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) = 0;
    virtual void ResetData() {}
    virtual void SetItemCount(uint32_t) {}
    virtual uint32_t GetItemCount() const { return 1; }
    virtual void SetItemSize(uint32_t) {}
    virtual uint32_t GetItemSize() const { return 0; }

    uint32_t GetRowNo() const { return m_rowNumber; }
    void SetRowNo(uint32_t row) { m_rowNumber = row; }
    uint32_t GetTag() const { return m_tag; }
    void SetTag(uint32_t tag) { m_tag = tag; }
    bool IsValid() const { return m_valid != 0; }
    bool IsUpdated() const { return m_updated != 0; }
    bool IsSelectedMark() const { return m_selectedMark != 0; }
    void SetSelectedMark() { m_selectedMark = 1; }
    void ClearSelectedMark() { m_selectedMark = 0; }
    bool IsFilled() const { return m_filled != 0; }
    void SetFilled(bool filled) { m_filled = filled ? 1 : 0; }

protected:
    // For the Clone of derived records: every member is a plain value.
    CRecordObj(const CRecordObj&) = default;

    uint32_t m_rowNumber = kNoRow;
    uint32_t m_tag = 0;
    uint8_t m_valid = 0;
    uint8_t m_updated = 0;
    uint8_t m_selectedMark = 0;
    uint8_t m_filled = 0;
};
