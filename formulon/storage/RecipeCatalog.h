#pragma once

#include <cstdint>

class CRecipeInfo;

// The memory recipes as the recipe memory's backup lists them: how many, and
// each by its place in ascending id order. The mediator answers it; the
// storage asks through this so that neither needs the other's class.
class IRecipeCatalog {
public:
    virtual ~IRecipeCatalog() = default;
    virtual uint32_t GetRecipeInfoCount() const = 0;
    // The index-th memory recipe (isFile 0) or file recipe (isFile 1) by ascending id; null past the end.
    virtual CRecipeInfo* GetRecipeInfoByIdx(uint32_t index, uint8_t isFile) const = 0;
};
