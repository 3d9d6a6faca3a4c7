/*
 * Decodes a recipe dump and writes each recipe as its own text table. The name table is read
 * first, because the region starts wherever that table ends. The region's header and descriptors
 * are then decoded into a list, and only when the whole list has passed its checks does the
 * writing loop format and save the recipes one by one. The formatting code does no bounds checks
 * of its own and relies on those made while the descriptors were read.
 */
#include "kernit/backup/DocBuilderRcpBK.h"

#include "include/PathType.h"
#include "kernit/backup/RecipeDumpLayout.h"
#include "kernit/storage/StorageManager.h"
#include "platform/ByteReader.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <array>
#include <optional>

namespace {

constexpr unsigned kMaxEntries = 10000;
constexpr unsigned kMaxBlocks = 255;
constexpr unsigned kMaxNameBytes = 200;

namespace rd = recipe_dump;

// A decoded descriptor, the same for both descriptor forms. The offset counts from the region's
// first byte, not from the start of the dump.
struct Recipe {
    unsigned number = 0;
    unsigned entries = 0;
    unsigned blocks = 0;
    unsigned type = 0;
    uint32_t offset = 0;
};

// Bytes of one value of a data type, 0 for an unknown type.
unsigned ValueBytes(unsigned type)
{
    // The result 0 is what makes ReadDescriptor refuse a recipe, so a type added here also needs a
    // text in TypeDescription and a matching read in RecipeText.
    switch (type) {
    case rd::kSigned16:
    case rd::kUnsigned16: return 2;
    case rd::kSigned32:
    case rd::kUnsigned32: return 4;
    default: return 0;
    }
}

QString TypeDescription(unsigned type)
{
    switch (type) {
    case rd::kSigned16: return QStringLiteral("Signed 16 bit");
    case rd::kUnsigned16: return QStringLiteral("Unsigned 16 bit");
    case rd::kSigned32: return QStringLiteral("Signed 32 bit");
    case rd::kUnsigned32: return QStringLiteral("Unsigned 32 bit");
    default: return QStringLiteral("Invalid data type");
    }
}

// Logs the reason and returns the result code, so a failed check can report and leave in one
// statement.
unsigned long Malformed(const char* why)
{
    platform::DebugLog(QStringLiteral("recipe document: %1").arg(QLatin1String(why)));
    return CDocBuilderRcpBK::kOutsideDump;
}

// Expects a recipe that ReadDescriptor accepted, with data pointing at the first block's prefix.
// The stored data runs block by block, while the text has one row per entry and one column per
// block.
QString RecipeText(const Recipe& recipe, uint64_t configId, const QString& name, const uint8_t* data)
{
    QString text;
    // The byte order mark has to be the first character of the file.
    text += QChar(0xFEFF);
    text += QString::asprintf("Conf. ID\t%llx\nRecipe num.\t%02d\n", static_cast<unsigned long long>(configId),
                              int(recipe.number));
    text += QStringLiteral("Recipe name\t") + name + QLatin1Char('\n');
    text += QString::asprintf("Num. of blocks\t%d\nNum. of entries\t%d\nData type\t%d\n", int(recipe.blocks),
                              int(recipe.entries), int(recipe.type));
    text += QStringLiteral("Data type desc.\t") + TypeDescription(recipe.type) + QLatin1Char('\n');

    // Each line ends its last cell with a line feed in place of the tab.
    const auto endLine = [&text] {
        // With zero blocks no cell was added, so the text still ends with a line feed and stays
        // unchanged.
        if (text.endsWith(QLatin1Char('\t')))
            text.back() = QLatin1Char('\n');
    };
    for (unsigned block = 0; block < recipe.blocks; ++block)
        text += QString::number(block) + QLatin1Char('\t');
    endLine();

    const unsigned size = ValueBytes(recipe.type);
    const size_t run = rd::kBlockPrefixBytes + size_t(recipe.entries) * size;
    const bool isSigned = recipe.type == rd::kSigned16 || recipe.type == rd::kSigned32;
    for (unsigned entry = 0; entry < recipe.entries; ++entry) {
        for (unsigned block = 0; block < recipe.blocks; ++block) {
            // Skips the whole runs of earlier blocks, then this block's prefix, then the earlier
            // entries. With 16-bit values and 3 entries a run is the prefix plus 6 bytes, so block
            // 1, entry 2 lies two prefixes and 10 bytes in.
            const size_t at = block * run + rd::kBlockPrefixBytes + size_t(entry) * size;
            const uint8_t* value = data + at;
            platform::ByteReader reader(value, size);
            // The size is 2 or 4 here, since other types were refused earlier. Signedness changes
            // the text: the 16 bits FFFF read as -1 or as 65535.
            if (size == 2)
                text += isSigned ? QString::number(reader.ReadI16()) : QString::number(reader.ReadU16());
            else
                text += isSigned ? QString::number(reader.ReadI32()) : QString::number(reader.ReadU32());
            text += QLatin1Char('\t');
        }
        endLine();
    }
    return text;
}

// Recipe names by recipe number.
using RecipeNames = std::array<std::optional<QString>, 256>;

// The name table: slots by recipe number; numbers past the last slot are not
// recipes and are skipped.
unsigned long ReadNames(platform::ByteReader& reader, RecipeNames& names)
{
    const unsigned nameCount = reader.ReadU16();
    for (unsigned i = 0; i < nameCount; ++i) {
        const unsigned number = reader.ReadU16();
        const unsigned bytes = reader.ReadU16();
        // The length is checked before the name is read. An odd length is refused because UTF-16
        // units take two bytes; the limit of 200 bytes allows 100 units.
        if (reader.Failed() || bytes > kMaxNameBytes || bytes % 2 != 0 || bytes > reader.Remaining())
            return Malformed("name table is cut short or has an oversized name");
        const QString name = reader.ReadUtf16(bytes / 2);
        // The name has been read even when its number is 256 or more, which keeps the reader
        // aligned on the next entry. If a number occurs twice, the later name wins. An empty name
        // becomes "unnamed", while a number without an entry stays unset.
        if (number < names.size())
            names[number] = bytes == 0 ? QStringLiteral("unnamed") : name;
    }
    // Catches a count that could not be read when the loop did not run.
    if (reader.Failed())
        return Malformed("name table is cut short");
    return 0;
}

// One descriptor of the region, checked against the region's length.
unsigned long ReadDescriptor(const uint8_t* descriptor, bool formA, size_t regionLength, Recipe& recipe)
{
    platform::ByteReader d(descriptor, rd::kDescriptorBytes);
    // Form A holds entries and blocks as 16-bit numbers, form B as single bytes, so only form A
    // can exceed the two limits below. The recipe number is one byte in both and therefore always
    // fits the name array.
    if (formA) {
        d.Seek(rd::form_a::kNumberAt);
        recipe.number = d.ReadU8();
        d.Seek(rd::form_a::kEntriesAt);
        recipe.entries = d.ReadU16();
        d.Seek(rd::form_a::kBlocksAt);
        recipe.blocks = d.ReadU16();
    } else {
        d.Seek(rd::form_b::kNumberAt);
        recipe.number = d.ReadU8();
        d.Seek(rd::form_b::kEntriesAt);
        recipe.entries = d.ReadU8();
        d.Seek(rd::form_b::kBlocksAt);
        recipe.blocks = d.ReadU8();
    }
    d.Seek(rd::kTypeAt);
    recipe.type = d.ReadU8();
    d.Seek(rd::kOffsetAt);
    recipe.offset = d.ReadU32();
    if (recipe.entries > kMaxEntries)
        return CDocBuilderRcpBK::kTooManyEntries;
    if (recipe.blocks > kMaxBlocks)
        return CDocBuilderRcpBK::kTooManyBlocks;
    const unsigned size = ValueBytes(recipe.type);
    if (size == 0)
        return CDocBuilderRcpBK::kBadDataType;
    // The whole data (every block's prefix and values) must lie in the region.
    const uint64_t run = rd::kBlockPrefixBytes + uint64_t(recipe.entries) * size;
    const uint64_t extent = uint64_t(recipe.blocks) * run;
    // The offset is tested first so that the subtraction cannot wrap. Comparing against the
    // remaining length also avoids adding offset and extent. In a region of 1000 bytes, offset 900
    // leaves room for an extent of 100 but not 101.
    if (recipe.offset >= regionLength || extent > regionLength - recipe.offset)
        return Malformed("recipe data lies outside the dump");
    return 0;
}

// The region's header and its recipe descriptors.
unsigned long ReadRecipes(const uint8_t* region, size_t regionLength, std::vector<Recipe>& recipes,
                          uint64_t& configId)
{
    // Must come before the flag, count and identifier are read, and it keeps the subtraction in
    // the count check from wrapping.
    if (regionLength < rd::kRegionHeaderBytes)
        return Malformed("recipe region is shorter than its header");
    platform::ByteReader head(region, regionLength);
    // The form flag decides both where the count is found and how each descriptor is laid out.
    const bool formA = (region[rd::kFormAt] & rd::kFormA) != 0;
    const unsigned count = formA ? region[rd::kCountAt] : head.ReadU16();
    head.Seek(rd::kConfigIdAt);
    configId = head.ReadU64();
    // Dividing the space avoids multiplying an unchecked count. With 10-byte descriptors, 35 bytes
    // after the header allow 3 recipes.
    if (count > (regionLength - rd::kRegionHeaderBytes) / rd::kDescriptorBytes)
        return Malformed("recipe count is larger than the descriptors the region holds");
    recipes.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        Recipe recipe;
        const uint8_t* descriptor = region + rd::kRegionHeaderBytes + i * rd::kDescriptorBytes;
        if (const unsigned long result = ReadDescriptor(descriptor, formA, regionLength, recipe))
            return result;
        recipes.push_back(recipe);
    }
    return 0;
}

}  // namespace

CDocBuilderRcpBK::CDocBuilderRcpBK()
{
    m_type = FILETYPE_RECIPE;
}

unsigned long CDocBuilderRcpBK::GetProjectInfo(QString& folder, bool& deleteOldest)
{
    return _DataFolderInfo(PATH_RECIPE, folder, deleteOldest);
}

unsigned long CDocBuilderRcpBK::_BuildDoc(const QString& path)
{
    // Cleared before anything can fail, so the list never shows files of an earlier build.
    m_filePaths.clear();
    // Only the per-recipe files are written, never the document itself, so
    // there is no working copy to encrypt.
    return _BuildWholeFile(path, false, [this](const QString& working) { return WriteRecipes(working); });
}

unsigned long CDocBuilderRcpBK::WriteRecipes(const QString& working)
{
    platform::ByteReader reader(m_data, m_dataLength);
    RecipeNames names;
    if (const unsigned long result = ReadNames(reader, names))
        return result;
    // The region: offsets inside it are relative to its first byte.
    const uint8_t* region = m_data + reader.Pos();
    std::vector<Recipe> recipes;
    uint64_t configId = 0;
    // All descriptors are checked before the first save, so a bad last recipe does not leave files
    // of the earlier ones behind.
    if (const unsigned long result = ReadRecipes(region, reader.Remaining(), recipes, configId))
        return result;

    CStorageManager& storage = *CStorageManager::Instance();
    // Assumes a four-character extension such as ".CSV". A path of 12 characters is cut at 8; one
    // shorter than four gets the number at its front.
    const qsizetype cut = std::max<qsizetype>(0, working.size() - 4);
    for (const Recipe& recipe : recipes) {
        QString file = working;
        file.insert(cut, QString::asprintf("-%.3d", int(recipe.number)));
        // A recipe missing from the name table gets an empty name cell. The index needs no check
        // because the number came from one byte.
        const QString text = RecipeText(recipe, configId, names[recipe.number].value_or(QString()),
                                        region + recipe.offset);
        platform::ByteWriter bytes;
        bytes.WriteUtf16(text);
        // A failed save ends the loop. Files saved before it stay listed, and the failed one is
        // not added.
        if (!storage.NimSaveFile(file, bytes.Data())) {
            platform::DebugLog(QStringLiteral("recipe document: cannot write %1").arg(file));
            return kWriteFailed;
        }
        m_filePaths.push_back(file);
    }
    return 0;
}
