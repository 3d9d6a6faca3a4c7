#pragma once

#include "formulon/csv/AbstractCSVRecipe.h"

// A CSV recipe file in the ANSI code page with comma separators, written by
// another tool; it is rewritten in its own encoding and ends in one byte 0xFF.
class CCSVRecipeMultiByte final : public CAbstractCSVRecipe {
public:
    explicit CCSVRecipeMultiByte(CAbstractNumProp* formatter) : CAbstractCSVRecipe(formatter) {}
    ~CCSVRecipeMultiByte() override;

    int Open(const QString& path, int mode) override;
    int Save(const QString& path) override;
};
