#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace testsupport {

// One "Driver<n>" section of PLCDrvs.inf.
struct DriverEntry {
    int connection = 0;
    QString driverID;  // hexadecimal text, as the file holds it
    QString vendorName;
    QString driverName;
    QString majRev;
    QString minRev;
    QString reserved;
};

// One group of PLC<n>.err: a section name and its "code=text" lines.
struct ErrorGroup {
    QString name;
    std::vector<std::pair<QString, QString>> lines;
};

// One row of PLC<n>.tbl.
struct DeviceTableRow {
    int32_t index = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    uint16_t dataType = 3;
    uint16_t rwMode = 0;
    QString name;
    QString wordFormat;
    QString bitFormat;
};

// UTF-16LE INI text (no byte-order mark, "\r\n" line ends) of raw lines.
QByteArray IniText(const std::vector<QString>& lines);
QByteArray DriversInf(const std::vector<DriverEntry>& entries);
QByteArray ErrorTexts(const std::vector<ErrorGroup>& groups);

// The table file: the 4-byte presence value, the row count (a byte, or 255
// and a 4-byte count when longCount is set or the count needs it) and the
// rows in the layout of the panel version and index width.
QByteArray DeviceTable(const std::vector<DeviceTableRow>& rows, unsigned long version, bool oneByteIndex,
                       uint32_t present = 1, bool longCount = false);

// Writes bytes to a local file, creating its folder; false when it cannot.
bool WriteFileBytes(const QString& localPath, const QByteArray& bytes);

}  // namespace testsupport
