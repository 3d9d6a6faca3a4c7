#pragma once

#include <QString>

#include <cstdint>

class CKadkitItem;

// One finding of a find, replace, cross-reference or consistency run: a
// level and a position (their meaning is the reporting item's), the
// document and the item concerned (neither owned), a description and a
// device text.
class CKadResult {
public:
    CKadResult() = default;
    CKadResult(uint32_t level, uint32_t position, CKadkitItem* item, void* document, const QString& description,
               const QString& device = QString());
    CKadResult(const CKadResult&) = default;
    CKadResult& operator=(const CKadResult&) = default;

    uint32_t GetLevel() const { return m_level; }
    void SetLevel(uint32_t level) { m_level = level; }
    uint32_t GetPostion() const { return m_position; }
    void SetPostion(uint32_t position) { m_position = position; }
    void* GetDoc() const { return m_document; }
    void SetDoc(void* document) { m_document = document; }
    CKadkitItem* GetItem() const { return m_item; }
    void SetItem(CKadkitItem* item) { m_item = item; }
    QString GetDescription() const { return m_description; }
    void SetDescription(const QString& description) { m_description = description; }
    QString GetDevice() const { return m_device; }
    void SetDevice(const QString& device) { m_device = device; }

    // A new result with every field copied; the caller owns it.
    CKadResult* Clone() const { return new CKadResult(*this); }

private:
    uint32_t m_level = 0;
    uint32_t m_position = 0;
    void* m_document = nullptr;
    CKadkitItem* m_item = nullptr;
    QString m_description;
    QString m_device;
};
