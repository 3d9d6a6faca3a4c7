#pragma once

#include "outside/picmill/Picmill.h"

#include <QString>

#include <memory>

// Decodes the picture file at a panel path in a picture format; a file on a
// removable storage that recovers from an error gets one more try. Null
// (with a debug-log line) when the path has no local file or the file cannot
// be decoded.
std::unique_ptr<CxImage> LoadPanelImageFile(const QString& panelPath, int format);
