#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace testsupport {

// A recipe dump file as the recipe backup writes it (UTF-16LE with a
// byte-order mark, tab-separated): the "Conf. ID" head, the block number row,
// then one row per entry with its value in every block. Fields left unset
// follow from the others; set them to write broken files.
struct RecipeDumpFile {
    uint64_t syncId = 0;
    uint16_t recipe = 0;
    QString name = QStringLiteral("unnamed");
    uint8_t dataInfo = 0x11;
    uint16_t blocks = 0;
    uint16_t entries = 0;
    std::vector<int64_t> values;                // entries x blocks, entry by entry
    std::optional<QString> blockCountText;      // "Num. of blocks" as written
    std::optional<std::vector<int>> blockRow;   // 0 .. blocks - 1 when unset
    std::optional<QStringList> valueTexts;      // in place of values
    QString confKey = QStringLiteral("Conf. ID");

    QString Text() const;
    QByteArray Unicode() const;
};

}  // namespace testsupport
