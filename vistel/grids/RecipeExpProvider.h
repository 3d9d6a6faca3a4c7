#pragma once

#include "vistel/grids/DataProvider.h"

#include <atomic>
#include <cstdint>

// The rows of the recipe explorer: the memory recipes of the recipe engine
// and, for one recipe, a parent entry ".." followed by its blocks.
class CRecipeExpProvider : public CDataProvider {
public:
    enum : uint8_t { kBlockList = 0, kRecipeList = 1, kBackToList = 0xFF };
    // The id the recipe list's records carry.
    static constexpr uint32_t kListRecipeId = 0xFFFF;

    explicit CRecipeExpProvider(uint32_t pageSize) : CDataProvider(pageSize) {}

    bool Open() override { return true; }
    void Close() override {}
    // False while the recipe engine has no recipes to give (no mediator).
    bool Fetch(uint32_t first, uint32_t last, std::vector<CRecordObj*>** records) override;
    bool IsDataChanged() override { return m_changed.exchange(0) != 0; }
    bool SetSortOrder(uint16_t, uint8_t) override { return false; }
    void ResetSortOrder() override {}
    void SetFilter(uint16_t, uint8_t) override {}
    void ResetFilter() override {}

    // kBackToList (from a block list) shows the recipe list again; the
    // current mode shows the blocks of the recipe. Anything else changes
    // nothing.
    bool SetMode(uint8_t mode, uint32_t recipeId);
    uint8_t GetMode() const { return m_mode; }
    uint32_t GetRecipeId() const { return m_recipeId; }

private:
    uint8_t m_mode = kRecipeList;
    uint32_t m_recipeId = 0;
    std::atomic<uint8_t> m_changed{1};
};
