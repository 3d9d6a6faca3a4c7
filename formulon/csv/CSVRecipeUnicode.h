#pragma once

#include "formulon/csv/AbstractCSVRecipe.h"

// A CSV recipe file in UTF-16LE with tab separators, ending in one U+0000:
// every new file is written so.
class CCSVRecipeUnicode final : public CAbstractCSVRecipe {
public:
    explicit CCSVRecipeUnicode(CAbstractNumProp* formatter) : CAbstractCSVRecipe(formatter) {}
    ~CCSVRecipeUnicode() override;

    int Open(const QString& path, int mode) override;
    int Save(const QString& path) override;

private:
    QString NewHead() const;
};
