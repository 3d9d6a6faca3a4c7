/*
 * Builds the dump text line by line, head first and then the rows, and encodes it as UTF-16. Each
 * override replaces its own piece of text and leaves the others alone.
 */
#include "testsupport/RecipeDumpFileWriter.h"

#include "platform/ByteWriter.h"

namespace testsupport {

QString RecipeDumpFile::Text() const
{
    QString text = confKey + QString::asprintf("\t%llx\n", static_cast<unsigned long long>(syncId));
    text += QString::asprintf("Recipe num.\t%02d\n", int(recipe));
    text += QStringLiteral("Recipe name\t") + name + QLatin1Char('\n');
    text += QStringLiteral("Num. of blocks\t") + blockCountText.value_or(QString::number(blocks)) +
            QLatin1Char('\n');
    text += QString::asprintf("Num. of entries\t%d\nData type\t%d\n", int(entries), int(dataInfo));
    text += QStringLiteral("Data type desc.\tSigned 16 bit\n");
    QStringList row;
    // Changes the heading row only; the value rows below still run over `blocks`.
    if (blockRow) {
        for (int number : *blockRow)
            row << QString::number(number);
    } else {
        for (int b = 0; b < blocks; ++b)
            row << QString::number(b);
    }
    text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    // The given texts become one single line that stands for all the entry rows.
    if (valueTexts) {
        text += valueTexts->join(QLatin1Char('\t')) + QLatin1Char('\n');
        return text;
    }
    for (int e = 0; e < entries; ++e) {
        QStringList line;
        for (int b = 0; b < blocks; ++b) {
            // Values lie entry by entry: with 3 blocks, entry 1 of block 2 is at 1 * 3 + 2 = 5.
            // Missing values are written as 0.
            const size_t at = size_t(e) * blocks + size_t(b);
            line << QString::number(at < values.size() ? values[at] : 0);
        }
        text += line.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QByteArray RecipeDumpFile::Unicode() const
{
    platform::ByteWriter out;
    out.WriteU16(0xFEFF);
    out.WriteUtf16(Text());
    return out.Data();
}

}  // namespace testsupport
