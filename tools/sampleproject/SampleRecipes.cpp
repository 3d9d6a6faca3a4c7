#include "testsupport/RecipeSectionWriter.h"
#include "tools/sampleproject/SampleEngines.h"
#include "tools/sampleproject/SampleObjects.h"

namespace sampleproject {

namespace {

// Flags A: the load (write) and save (read) triggers, each firing on 0 to 1;
// a confirm and a report device.
constexpr uint8_t kLoadTrigger = 0x01 | 0x02;
constexpr uint8_t kSaveTrigger = 0x10 | 0x20;
// Flags B: the recipe memory in a storage file of the recipe folder (kind 0),
// file recipes with a recipe source device, flags C and one contiguous
// device per memory recipe.
constexpr uint8_t kFileRecipes = 0x20;
constexpr uint8_t kFlagsC = 0x80;
// Flags C: a file recipe id and a file number device; a state device.
constexpr uint16_t kFileRecipeDevices = 0x08;
constexpr uint16_t kStateDevice = 0x10;
// Data info of one unsigned word.
constexpr uint8_t kOneWord = 0x11;

}  // namespace

void AddRecipes(testsupport::Project& project)
{
    testsupport::RecipeSection section;
    section.syncId = 0x52435031;
    section.a = kLoadTrigger | kSaveTrigger;
    section.b = kFileRecipes | kFlagsC;
    section.c = kFileRecipeDevices | kStateDevice;
    section.writeTrigger = HwBit(kRecipeCommandWord, kLoadBit);
    section.readTrigger = HwBit(kRecipeCommandWord, kSaveBit);
    section.recipeNumber = HwWord(kRecipeNumberWord);
    section.blockNumber = HwWord(kRecipeBlockWord);
    section.confirm = HwBit(kRecipeDoneWord, 0);
    section.report = HwBit(kRecipeDoneWord, 1);
    section.recipeSource = HwWord(kRecipeSourceWord);
    section.state = HwWord(kRecipeStateWord);
    section.fileRecipeId = HwWord(kFileRecipeNumberWord);
    section.fileNumber = HwWord(kRecipeBlockWord);

    testsupport::RecipeSection::MemoryRecipe memory;
    memory.id = kMemoryRecipeId;
    memory.entries = kRecipeEntries;
    memory.blocks = kRecipeBlocks;
    memory.dataInfo = kOneWord;
    memory.first = HwWord(kRecipeFirstWord);
    for (const auto& block : kRecipeImage)
        memory.image.insert(memory.image.end(), std::begin(block), std::end(block));
    section.memoryRecipes = {memory};

    testsupport::RecipeSection::FileRecipe file;
    file.id = kFileRecipeId;
    file.entries = kRecipeEntries;
    file.dataInfo = kOneWord;
    file.name = QLatin1String(kRecipeFileTitle);
    file.first = HwWord(kRecipeFirstWord);
    section.fileRecipes = {file};
    project.otherFiles[QStringLiteral("recipe.dat")] = section.File();
}

}  // namespace sampleproject
