#pragma once

// What the recipe fuzzers do with one input: build the recipe filter from it
// as a recipe section body, read it as a CSV recipe file, or parse it as a
// recipe dump file. The fuzz targets call these inside a mirror of their own,
// and the formulon tests replay every kept input through them.

#include "formulon/csv/AbstractCSVRecipe.h"
#include "formulon/factory/RecipeFactory.h"
#include "formulon/filter/RecipeFilter.h"
#include "formulon/mediator/RecipeDumpFile.h"
#include "formulon/storage/RecipeBlockStorage.h"
#include "kernit/resources/AbstractNumProp.h"
#include "kernit/storage/PanelPath.h"
#include "kernit/storage/ProductInfo.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace recipefuzz {

inline void ReadRecipeSection(const uint8_t* data, size_t size)
{
    CRecipeFactory factory;
    const uint16_t count = size > 0 ? data[0] % 4 : 0;
    std::unique_ptr<CRecipeFilter> filter(
        factory.CreateRecipeFilter(SECTION_RECIPE, 1, count, WT_POLLED, 200, {data, size}));
    if (filter)
        filter->Close();
    CRecipeBlockStorage::ResetForTesting();
}

// Writes the bytes as the CSV file at panel path and reads them with a 16-bit
// and a 32-bit recipe's formatter.
inline void ReadRecipeCsv(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(CPanelPath::ToLocal(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();
    for (uint8_t dataInfo : {uint8_t(0x11), uint8_t(0x22)}) {
        CAbstractNumProp* formatter = nullptr;
        CAbstractNumProp::CreateNumericProp(dataInfo, dataInfo & 0x0F, 10, 0, false, &formatter);
        std::unique_ptr<CAbstractCSVRecipe> csv(CAbstractCSVRecipe::CreateByFile(path, formatter));
        if (!csv || csv->Open(path, 0) != 0)
            continue;
        std::vector<uint8_t> values(64 * 4);
        int read = 0;
        csv->ReadValues(dataInfo, 64, values, &read);
        csv->Close();
    }
}

// The dump file's text as the whole-file reader hands it: UTF-16 after a
// byte-order mark, otherwise one character per byte.
inline void ReadRecipeDump(const uint8_t* data, size_t size)
{
    QString text;
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE)
        text = QString(reinterpret_cast<const QChar*>(data), qsizetype(size / 2));
    else
        text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    RecipeDumpFile dump;
    ParseRecipeDump(text, 0, dump);
}

}  // namespace recipefuzz
