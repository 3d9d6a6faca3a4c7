#pragma once

#include <QString>

#include <array>
#include <cstdint>

// What a project download records for its install, in memory: the members
// the install steps use.
struct _tagDOWNLOADINFO {
    // Folder slots.
    enum Slot : int {
        kImage = 0, kBackup, kFont, kSound, kRecipeBinary, kLogging, kRecipe, kAlarm,
        kScreenCapture, kMemo, kMovieStill, kMovie, kUnused, kSlotCount
    };

    uint8_t downloadKind = 0;     // 2 whole project, 3 partial, 4 modified
    uint8_t aborted = 0;          // 1: the download state was left without its end
    uint8_t initNvram = 0;        // 1: clear the logging, recipe and alarm regions
    uint8_t hmiFileReceived = 0;  // 1: the tool sent its HMI file
    uint32_t options = 0;         // bit 0: re-initialise the printer manager
    uint32_t transferStatus = 0;  // 5 all received; 3, 4 and above 5 abandoned
    // Panel path texts of the new project's folders, each ending in "\".
    std::array<QString, kSlotCount> folders;
    // The storage of slots 0 to 11 (0x02 CF card, 0x04 USB, 0x08 SD, 0x10 flash).
    std::array<uint8_t, kSlotCount - 1> storageCodes{};
    uint32_t imagePartCounter = 0;
    uint32_t byteCounter = 0;
    uint8_t cfOccupied = 0;
    uint8_t sdOccupied = 0;
};
