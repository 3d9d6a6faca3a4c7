#pragma once

#include "vistel/grids/RecordObj.h"

#include <QString>

#include <cstdint>

// One row of the file and recipe explorers: an entry of a folder, a recipe of
// the recipe list or a block of a recipe. Texts are handed out as UTF-16 code
// units without a terminator (the rows read them into zeroed buffers).
class CRecordFileObj : public CRecordObj {
public:
    // Field kinds.
    static constexpr uint32_t kName = 1;        // display name; "<DIR> " marks a folder
    static constexpr uint32_t kSizeText = 2;    // set from a 64-bit size
    static constexpr uint32_t kAttributes = 3;  // set from the attribute word, read as "HRS" text
    static constexpr uint32_t kWritten = 4;     // dates: set from a FILETIME, read as a grid date
    static constexpr uint32_t kCreated = 5;
    static constexpr uint32_t kTitle = 6;
    static constexpr uint32_t kAccessed = 7;
    static constexpr uint32_t kIndexText = 8;   // set from a 32-bit index
    static constexpr uint32_t kTagField = 9;
    static constexpr uint32_t kRecipeId = 10;
    static constexpr uint32_t kMode = 11;
    static constexpr uint32_t kFolder = 12;
    // The entry's whole name: the display name of a long name is cut, but
    // whatever opens, copies or deletes the entry needs the name on disk.
    static constexpr uint32_t kFullName = 13;

    static constexpr int kNameChars = 100;
    static constexpr int kTitleChars = 100;
    static constexpr int kFolderChars = 260;
    static constexpr int kDateBytes = 6;

    static constexpr const char* kDirMark = "<DIR> ";

    CRecordFileObj() = default;

    CRecordObj* Clone() const override { return new CRecordFileObj(*this); }
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override;
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override;
    void ResetData() override;

    // The size text of a byte count: bytes, then KB, MB, GB with two decimals.
    static QString SizeText(uint64_t size);
    // A FILETIME (UTC) as the grid's local date: year - 2000, month, day,
    // hour, minute, second; all zero for no time or a year outside 2000-2255.
    static void FileTimeToGridDate(uint64_t fileTime, uint8_t out[kDateBytes]);

    // For the explorers and the tests: the fields as text.
    const QString& Name() const { return m_name; }
    const QString& FullName() const { return m_fullName; }
    const QString& Folder() const { return m_folder; }
    const QString& AttributeText() const { return m_attributeText; }
    const QString& SizeText() const { return m_sizeText; }
    const QString& Title() const { return m_title; }
    uint32_t RecipeId() const { return m_recipeId; }
    uint8_t Mode() const { return m_mode; }

private:
    CRecordFileObj(const CRecordFileObj&) = default;

    uint8_t m_created[kDateBytes] = {};
    uint8_t m_written[kDateBytes] = {};
    uint8_t m_accessed[kDateBytes] = {};
    uint32_t m_recipeId = 0;
    uint8_t m_mode = 0;
    QString m_indexText;
    QString m_attributeText;
    QString m_sizeText;
    QString m_name;
    QString m_fullName;
    QString m_title;
    QString m_folder;
};
