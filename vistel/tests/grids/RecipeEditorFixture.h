#pragma once

#include "kernit/system/DetachSwitchManager.h"
#include "kernit/tests/MirrorFixture.h"
#include "platform/Clock.h"
#include "testsupport/Eventually.h"
#include "testsupport/RecipeCsvWriter.h"
#include "vistel/grids/RcpEditorProvider.h"
#include "vistel/grids/RecordObj.h"

#include <QStringList>

#include <cstring>
#include <memory>

namespace recipetest {

// A page record as the editor's rows get it: the address of an item buffer,
// marked updated whenever the address changes.
class ItemRecord : public CRecordObj {
public:
    uint32_t GetField(uint32_t kind, void* out, uint32_t size) override
    {
        if (kind == CRcpEditorProvider::kItemField && out)
            std::memcpy(out, &m_text, std::min<uint32_t>(size, sizeof m_text));
        return m_valid;
    }
    void SetField(uint32_t kind, const void* source, uint32_t size, uint8_t valid) override
    {
        m_valid = valid;
        if (kind != CRcpEditorProvider::kItemField || !source)
            return;
        char16_t* text = nullptr;
        std::memcpy(&text, source, std::min<uint32_t>(size, sizeof text));
        if (text != m_text) {
            m_text = text;
            m_updated = 1;
        }
    }
    char16_t* Text() const { return m_text; }

private:
    char16_t* m_text = nullptr;
};

// A provider with its page of item records.
inline std::unique_ptr<CRcpEditorProvider> MakeProvider(uint32_t page)
{
    auto provider = std::make_unique<CRcpEditorProvider>(page);
    for (uint32_t i = 0; i < page; ++i)
        provider->SetRecord(i, new ItemRecord);
    return provider;
}

// What the records of a page show: the item texts, "-" for an empty record.
inline QStringList PageTexts(const std::vector<CRecordObj*>& page)
{
    QStringList texts;
    for (CRecordObj* record : page) {
        auto* item = static_cast<ItemRecord*>(record);
        texts.push_back(item->IsFilled() && item->Text() ? QString::fromUtf16(item->Text()) : QStringLiteral("-"));
    }
    return texts;
}

// A mirror with a recipe folder on the CF card.
class RecipeEditorTest : public MirrorTest {
protected:
    void SetUp() override
    {
        MirrorTest::SetUp();
        CDetachSwitchManager::ResetForTesting();
        MakeFolder(QStringLiteral("/Storage Card/Nim_Recipe"));
    }
    void TearDown() override
    {
        CDetachSwitchManager::ResetForTesting();
        MirrorTest::TearDown();
    }
    static QString Rest(const QString& name) { return QStringLiteral("/Storage Card/Nim_Recipe/") + name; }
    QString File(const QString& name) const { return Panel(QStringLiteral("\\Storage Card\\Nim_Recipe\\") + name); }
    // Writes the file and answers its panel path.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        MakeFile(Rest(name), bytes);
        return File(name);
    }
    static testsupport::RecipeCsv Recipe(int count)
    {
        testsupport::RecipeCsv csv;
        for (int i = 0; i < count; ++i)
            csv.values.push_back(QString::number(i * 10));
        return csv;
    }
};

}  // namespace recipetest
