/*
 * Turns the text of a recipe dump into head fields and raw value bytes, stopping at the first
 * thing that does not fit. ParseRecipeDump splits the text into one flat token list, and the later
 * steps find their data by position: tokens 0 to 13 are the head, then come the block row and the
 * values. The head has to be read first, because its counts decide where the values start and how
 * many there must be. Results gather in the caller's dump, which can be partly filled when an
 * error code comes back.
 */
#include "formulon/mediator/RecipeDumpFile.h"

#include "kernit/files/TokenString.h"
#include "kernit/resources/AbstractNumProp.h"
#include "platform/DebugLog.h"

#include <QStringList>

#include <memory>
#include <new>

namespace {

constexpr int kHeadTokens = 14;

int Malformed(const QString& why)
{
    platform::DebugLog(QStringLiteral("recipe dump: ") + why);
    return kDumpMalformed;
}

bool KeyIs(const QStringList& tokens, int at, const char* key)
{
    // The index is not checked here; the minimum of 15 tokens in ParseRecipeDump covers the head
    // positions asked for.
    return tokens.at(at).compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
}

bool Number(const QString& text, int base, uint64_t limit, uint64_t& value)
{
    bool ok = false;
    value = text.toULongLong(&ok, base);
    return ok && value <= limit;
}

int ReadHead(const QStringList& tokens, uint64_t expectedSync, RecipeDumpFile& dump)
{
    uint64_t value = 0;
    if (!KeyIs(tokens, 0, "Conf. ID") || !Number(tokens.at(1), 16, UINT64_MAX, dump.syncId))
        return Malformed(QStringLiteral("no configuration id"));
    // Compared before the remaining keys, so a dump with another id gives kDumpWrongSync even if
    // the rest of its head is malformed.
    if (dump.syncId != expectedSync)
        return kDumpWrongSync;
    if (!KeyIs(tokens, 2, "Recipe num.") || !Number(tokens.at(3), 10, 0xFFFF, value))
        return Malformed(QStringLiteral("no recipe number"));
    dump.recipeId = uint16_t(value);
    if (!KeyIs(tokens, 4, "Recipe name"))
        return Malformed(QStringLiteral("no recipe name"));
    if (!KeyIs(tokens, 6, "Num. of blocks") || !Number(tokens.at(7), 10, 0xFFFF, value))
        return Malformed(QStringLiteral("no block count"));
    dump.blocks = uint32_t(value);
    if (!KeyIs(tokens, 8, "Num. of entries") || !Number(tokens.at(9), 10, 0xFFFF, value))
        return Malformed(QStringLiteral("no entry count"));
    dump.entries = uint32_t(value);
    if (!KeyIs(tokens, 10, "Data type") || !Number(tokens.at(11), 10, 0xFF, value))
        return Malformed(QStringLiteral("no data type"));
    dump.dataInfo = uint8_t(value);
    // Both halves of the byte are limited: 33 is 0x21 and passes, 36 is 0x24 and is refused for
    // its low half.
    if ((dump.dataInfo & 0xF0) > 0x20 || (dump.dataInfo & 0x0F) > 2)
        return Malformed(QStringLiteral("data type %1 is not a recipe's").arg(dump.dataInfo));
    // The product is formed in 64 bits and both counts are at most 65535, so it cannot wrap. 512
    // blocks of 512 entries at 4 bytes are exactly 1048576 and still pass.
    if (uint64_t(dump.ValueSize()) * dump.blocks * dump.entries > RecipeDumpFile::kMaxValueBytes)
        return Malformed(QStringLiteral("more than 1 MiB of values"));
    return 0;
}

int ReadValues(const QStringList& tokens, RecipeDumpFile& dump)
{
    CAbstractNumProp* made = nullptr;
    const uint8_t format = (dump.dataInfo & 0x01) ? NUMPROP_FORMAT_SIGNED : NUMPROP_FORMAT_UNSIGNED;
    if (!CAbstractNumProp::CreateNumericProp(dump.dataInfo, format, 10, 0, false, &made) || !made)
        return Malformed(QStringLiteral("data type %1 has no number format").arg(dump.dataInfo));
    const std::unique_ptr<CAbstractNumProp> formatter(made);
    const uint32_t size = dump.ValueSize();
    // The formatter writes straight into slots of this size, so one of another width must not get
    // as far as the loop.
    if (formatter->GetDataSize() != size)
        return Malformed(QStringLiteral("data type %1 has no number format").arg(dump.dataInfo));
    try {
        dump.blockValues.assign(dump.blocks, std::vector<uint8_t>(size_t(dump.entries) * size));
    } catch (const std::bad_alloc&) {
        return kDumpOutOfMemory;
    }
    // Tokens run entry by entry, but storage is per block. With 2 blocks and 2-byte values, entry
    // 1 of block 0 is token 14 + 2 + 2 = 18 and goes to byte 2 of blockValues[0].
    qsizetype at = kHeadTokens + dump.blocks;
    for (uint32_t entry = 0; entry < dump.entries; ++entry) {
        for (uint32_t block = 0; block < dump.blocks; ++block, ++at) {
            uint8_t* value = dump.blockValues[block].data() + size_t(entry) * size;
            if (formatter->StringToValue(tokens.at(at), value) > 0)
                return Malformed(QStringLiteral("value \"%1\" does not convert").arg(tokens.at(at)));
        }
    }
    return 0;
}

}  // namespace

int ParseRecipeDump(const QString& text, uint64_t expectedSync, RecipeDumpFile& dump)
{
    dump = RecipeDumpFile();
    QStringList tokens;
    kernit::XTokenString(text, QStringLiteral("\t\n,"), tokens, 0, 1, 1, 0, 0);
    if (tokens.size() < kHeadTokens + 1)
        return Malformed(QStringLiteral("fewer than 15 tokens"));
    if (const int result = ReadHead(tokens, expectedSync, dump))
        return result;
    // 2 blocks and 3 entries need 14 + 2 + 6 = 22 tokens; further tokens are ignored.
    const uint64_t needed = kHeadTokens + uint64_t(dump.blocks) + uint64_t(dump.blocks) * dump.entries;
    if (uint64_t(tokens.size()) < kHeadTokens + uint64_t(dump.blocks))
        return Malformed(QStringLiteral("the block row is short"));
    for (uint32_t block = 0; block < dump.blocks; ++block) {
        uint64_t number = 0;
        if (!Number(tokens.at(kHeadTokens + block), 10, 0xFFFF, number) || number != block)
            return Malformed(QStringLiteral("block %1 is out of order").arg(block));
    }
    if (uint64_t(tokens.size()) < needed)
        return Malformed(QStringLiteral("fewer values than entries x blocks"));
    return ReadValues(tokens, dump);
}
