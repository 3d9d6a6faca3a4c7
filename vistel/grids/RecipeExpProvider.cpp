/*
 * Lists the recipes, or the blocks of one recipe, in the manner of a folder view. SetMode switches
 * between the two lists and raises m_changed, and Fetch fills the page according to m_mode. Both
 * lists write the same records, each row carrying the mode of its list. The recipe data is looked
 * up through the mediator on every fetch, and nothing of it is kept here.
 */
#include "vistel/grids/RecipeExpProvider.h"

#include "formulon/mediator/RcpInfoMediator.h"
#include "formulon/model/RecipeInfo.h"
#include "vistel/grids/RecordFileObj.h"

namespace {

void SetText(CRecordObj* record, uint32_t kind, const QString& text)
{
    // The length is in bytes, two for each UTF-16 unit, without the closing zero.
    record->SetField(kind, text.utf16(), uint32_t(text.size() * 2), 1);
}

}  // namespace

bool CRecipeExpProvider::SetMode(uint8_t mode, uint32_t recipeId)
{
    if (mode == kBackToList && m_mode != kRecipeList) {
        m_mode = kRecipeList;
        m_recipeId = 0;
        m_changed = 1;
    } else if (mode == m_mode) {
        m_recipeId = recipeId;
        m_mode = kBlockList;
        m_changed = 1;
    }
    return true;
}

bool CRecipeExpProvider::Fetch(uint32_t first, uint32_t, std::vector<CRecordObj*>** records)
{
    if (records)
        *records = &m_records;
    CRcpInfoMediator* mediator = CRcpInfoMediator::GetInstance();
    if (!mediator)
        return false;
    // SetField takes an address, so the modes are put into one-byte variables.
    const uint8_t listMode = kRecipeList, blockMode = kBlockList;
    if (m_mode == kRecipeList) {
        const uint32_t count = mediator->GetRecipeInfoCount();
        // With 5 recipes and first at 8 the page starts at index 4, so a list that became shorter
        // still shows its last recipe.
        const uint32_t index = (first >= count && count > 0) ? count - 1 : first;
        for (uint32_t i = 0; i < m_records.size(); ++i) {
            CRecordObj* record = m_records[i];
            if (!record)
                continue;
            CRecipeInfo* recipe = mediator->GetRecipeInfoByIdx(index + i, 0);
            record->SetFilled(recipe != nullptr);
            if (!recipe)
                continue;
            SetText(record, CRecordFileObj::kName, QStringLiteral("<RCP> %1").arg(recipe->GetRecipeID()));
            // The tag is the row on the page, not the recipe's index: when the page starts at
            // recipe 20, row 3 shows recipe 23 with tag 3.
            record->SetField(CRecordFileObj::kTagField, &i, sizeof i, 1);
            SetText(record, CRecordFileObj::kTitle, recipe->GetRecipeName().left(CRecordFileObj::kTitleChars - 1));
            record->SetField(CRecordFileObj::kMode, &listMode, 1, 1);
            record->SetField(CRecordFileObj::kRecipeId, &kListRecipeId, sizeof kListRecipeId, 1);
        }
        return true;
    }
    // An unknown recipe or one of another type gives a null pointer here, hence 0 blocks and a
    // list with just the ".." row.
    const auto* recipe = dynamic_cast<const CInternalRecipeInfo*>(mediator->GetRecipeInfo(m_recipeId, 0));
    const uint32_t blocks = recipe ? recipe->GetBlockCount() : 0;
    for (uint32_t i = 0; i < m_records.size(); ++i) {
        CRecordObj* record = m_records[i];
        if (!record)
            continue;
        // The sum is made in 64 bits, so a large first cannot wrap round to position 0.
        const uint64_t position = uint64_t(first) + i;
        if (position == 0) {
            record->SetFilled(true);
            SetText(record, CRecordFileObj::kName, QStringLiteral(".."));
            record->SetField(CRecordFileObj::kMode, &blockMode, 1, 1);
            SetText(record, CRecordFileObj::kTitle, QString());
        } else if (position - 1 < blocks) {
            record->SetFilled(true);
            SetText(record, CRecordFileObj::kName, QStringLiteral("<BLK> %1").arg(position - 1));
            record->SetField(CRecordFileObj::kMode, &blockMode, 1, 1);
            record->SetField(CRecordFileObj::kRecipeId, &m_recipeId, sizeof m_recipeId, 1);
            SetText(record, CRecordFileObj::kTitle, QString());
        } else {
            record->SetFilled(false);
        }
    }
    return true;
}
