#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Writers of the panel's service files that the authoring-tool link reads:
// the user-information file, the project header and module INF files. They
// write what they are given, hostile values included, so tests can show how
// the readers refuse them.
namespace testsupport {

// userinfo.dat: the password flag (1 = a connection password is set) and
// ten UTF-16 characters of password, zero-padded. A longer password is
// written whole, as a damaged file would hold it.
QByteArray UserInfoFile(uint16_t flag, const QString& password);

// header.dat: eight leading bytes, a counted name, then the project
// identity and the project version.
struct HeaderFile {
    QByteArray lead = QByteArray(8, '\0');
    QByteArray name = "Project";
    uint32_t identity = 0;
    uint16_t version = 2100;
};
QByteArray WriteHeaderFile(const HeaderFile& header);

// A module's INF file (UTF-16LE text, no byte-order mark): its folder
// below the storage root, its storage code, each file with its folder and
// further folders that belong to the module. Absent parts are not written.
struct ModuleInf {
    std::optional<QString> savePath;
    std::optional<QString> storageCode;
    std::vector<std::pair<QString, QString>> destinationDirs;
    std::vector<std::pair<QString, QString>> additionalDirs;
};
QByteArray WriteModuleInf(const ModuleInf& inf);

}  // namespace testsupport
