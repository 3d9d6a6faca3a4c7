/*
 * Builds service files in memory, each function turning one description into the finished bytes.
 * Values go out without being checked.
 */
#include "testsupport/ServiceFiles.h"

#include "platform/ByteWriter.h"

#include <QStringList>

namespace testsupport {

QByteArray UserInfoFile(uint16_t flag, const QString& password)
{
    platform::ByteWriter out;
    out.WriteU16(flag);
    out.WriteUtf16(password);
    // The password "abc" is followed by 14 zero bytes, 22 bytes in all with the flag. The test
    // also keeps a longer password from turning the negative difference into a huge size_t.
    if (password.size() < 10)
        out.WriteZeros(size_t(10 - password.size()) * 2);
    return out.Data();
}

QByteArray WriteHeaderFile(const HeaderFile& header)
{
    platform::ByteWriter out;
    out.WriteBytes(header.lead.constData(), size_t(header.lead.size()));
    // The count lets a reader find the identity behind a name of varying length: the default name
    // takes 7 bytes, so the identity starts at offset 16.
    out.WriteU8(uint8_t(header.name.size()));
    out.WriteBytes(header.name.constData(), size_t(header.name.size()));
    out.WriteU32(header.identity);
    out.WriteU16(header.version);
    return out.Data();
}

QByteArray WriteModuleInf(const ModuleInf& inf)
{
    QStringList lines;
    if (inf.savePath)
        lines << QStringLiteral("[SavePath]") << QStringLiteral("path=") + *inf.savePath;
    if (inf.storageCode)
        lines << QStringLiteral("[DriverInfo]") << QStringLiteral("StorageCode=") + *inf.storageCode;
    auto section = [&](const QString& name, const std::vector<std::pair<QString, QString>>& entries) {
        // An empty list leaves out the section's heading as well.
        if (entries.empty())
            return;
        lines << QLatin1Char('[') + name + QLatin1Char(']');
        for (const auto& [key, value] : entries)
            lines << key + QLatin1Char('=') + value;
    };
    section(QStringLiteral("DestinationDirs"), inf.destinationDirs);
    section(QStringLiteral("Additional Directory"), inf.additionalDirs);
    platform::ByteWriter out;
    // The join only puts line ends between lines; the added one ends the last line. A description
    // with nothing set therefore gives a single line end.
    out.WriteUtf16(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    return out.Data();
}

}  // namespace testsupport
