#pragma once

#include <QString>

#include <cstdint>

// Where file recipes live: the root folder of the storage kind (2 CF card,
// 3 USB, 4 SD card) followed by "Nim_Recipe\".
QString RecipeCsvFolder(uint8_t storageKind);
// The CSV file of a file number in folder: "Fvr%.5d_%s.CSV" with a
// descriptive name, "Fvr%.5d.CSV" without one. A descriptive name that is not
// one plain name component (a separator, "..", a drive) is not used.
QString RecipeCsvPath(const QString& folder, uint32_t number, const QString& descriptive = QString());
