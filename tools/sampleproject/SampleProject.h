#pragma once

#include "testsupport/ProjectFiles.h"
#include "tools/sampleproject/SampleTexts.h"

#include <QString>

namespace sampleproject {

// The panel's battery-backed memory is one megabyte; the logging, alarm
// history and recipe regions of every panel model lie inside it, so an image
// of that size answers every NVRAM block the upload asks for.
inline constexpr qsizetype kNvramSize = 0x100000;
// Beside each other in the output folder: the panel's storages (the folder
// that holds FlashDisk) and the NVRAM image.
inline constexpr char kPanelFolder[] = "panel";
inline constexpr char kNvramFile[] = "nvram.img";
// The project's header: its identity is the project stamp the panel
// simulator reports by default, and its version word the short form of
// 2100 that the authoring tool writes.
inline constexpr uint32_t kProjectIdentity = 1;
inline constexpr uint16_t kHeaderVersion = 210;

// The demo project: a small plant on base screens a user moves between (the
// first with lamps and switches on PLC and internal devices, then values,
// messages and parts, windows), its window and sub screens, two connections
// served by the panel-controls module, and texts in two languages.
testsupport::Project SampleProject();

// Writes <outputFolder>/panel/FlashDisk (the project's data folder and the
// connection files), the storage card's pictures and recipe file beside it,
// and <outputFolder>/nvram.img, each file through a temporary and a rename.
// False when a file cannot be written.
bool WriteSample(const QString& outputFolder);

}  // namespace sampleproject
