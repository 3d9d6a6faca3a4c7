/*
 * Produces the files that describe device connections: driver and error-text INI files, and binary
 * device tables. The two INI builders only assemble lines and leave encoding and line ends to
 * IniText. DeviceTable writes its rows directly, in a layout chosen by version and index width.
 * WriteFileBytes then puts any of these results on disk.
 */
#include "testsupport/ConnectionFileWriter.h"

#include "platform/ByteWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

QByteArray IniText(const std::vector<QString>& lines)
{
    platform::ByteWriter out;
    for (const QString& line : lines)
        out.WriteUtf16(line + QStringLiteral("\r\n"));
    return out.Take();
}

QByteArray DriversInf(const std::vector<DriverEntry>& entries)
{
    std::vector<QString> lines;
    for (const DriverEntry& e : entries) {
        lines.push_back(QStringLiteral("[Driver%1]").arg(e.connection));
        lines.push_back(QStringLiteral("DriverID=") + e.driverID);
        lines.push_back(QStringLiteral("VenderName=") + e.vendorName);
        lines.push_back(QStringLiteral("DriverName=") + e.driverName);
        lines.push_back(QStringLiteral("MajRev=") + e.majRev);
        lines.push_back(QStringLiteral("MinRev=") + e.minRev);
        lines.push_back(QStringLiteral("Reserved=") + e.reserved);
    }
    return IniText(lines);
}

QByteArray ErrorTexts(const std::vector<ErrorGroup>& groups)
{
    std::vector<QString> lines;
    for (const ErrorGroup& g : groups) {
        lines.push_back(QLatin1Char('[') + g.name + QLatin1Char(']'));
        for (const auto& [code, text] : g.lines)
            lines.push_back(code + QLatin1Char('=') + text);
    }
    return IniText(lines);
}

namespace {

// The length prefix counts characters, not bytes, and is a single byte, so texts must stay within
// 255 characters. A three-character text takes 1 + 6 bytes when wide and 1 + 3 otherwise.
void WriteRowText(platform::ByteWriter& out, const QString& text, bool wide)
{
    out.WriteU8(static_cast<uint8_t>(text.size()));
    if (wide)
        out.WriteUtf16(text);
    else
        out.WriteBytes(text.toLatin1().constData(), static_cast<size_t>(text.size()));
}

}  // namespace

QByteArray DeviceTable(const std::vector<DeviceTableRow>& rows, unsigned long version, bool oneByteIndex,
                       uint32_t present, bool longCount)
{
    platform::ByteWriter out;
    out.WriteU32(present);
    // 255 in the count byte announces the long form, so 254 rows is the most the short form can
    // state. Setting longCount gives a small table the five-byte count too.
    if (longCount || rows.size() >= 255) {
        out.WriteU8(255);
        out.WriteU32(static_cast<uint32_t>(rows.size()));
    } else {
        out.WriteU8(static_cast<uint8_t>(rows.size()));
    }
    for (const DeviceTableRow& row : rows) {
        // Only the low byte is kept in this form, so an index of -1 is stored as 255.
        if (oneByteIndex)
            out.WriteU8(static_cast<uint8_t>(row.index));
        else
            out.WriteI32(row.index);
        // Rows of these versions end after two 16-bit bounds: type, mode and texts are not
        // written, and bounds above 0xFFFF lose their upper half.
        if (version <= 100) {
            out.WriteU16(static_cast<uint16_t>(row.start));
            out.WriteU16(static_cast<uint16_t>(row.end));
            continue;
        }
        out.WriteU32(row.start);
        out.WriteU32(row.end);
        out.WriteU16(row.dataType);
        out.WriteU16(row.rwMode);
        // The index width also selects the text encoding: one-byte indexes go with UTF-16 texts,
        // four-byte indexes with Latin-1.
        WriteRowText(out, row.name, oneByteIndex);
        WriteRowText(out, row.wordFormat, oneByteIndex);
        WriteRowText(out, row.bitFormat, oneByteIndex);
    }
    return out.Take();
}

bool WriteFileBytes(const QString& localPath, const QByteArray& bytes)
{
    // The result is not checked, because a folder that could not be made shows up as a failing
    // open below.
    QDir().mkpath(QFileInfo(localPath).absolutePath());
    QFile file(localPath);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace testsupport
