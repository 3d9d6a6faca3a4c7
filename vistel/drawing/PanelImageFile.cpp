/*
 * Turns a panel path into a decoded picture by mapping it to a local file and handing that to the
 * picture library.
 */
#include "vistel/drawing/PanelImageFile.h"

#include "kernit/storage/PanelPath.h"
#include "kernit/storage/StorageManager.h"
#include "platform/DebugLog.h"

std::unique_ptr<CxImage> LoadPanelImageFile(const QString& panelPath, int format)
{
    uint8_t storage = 0;
    uint8_t removable = 0;
    const bool checked = CStorageManager::CheckPath(panelPath, 1, 1, storage, removable);
    const QString local = CPanelPath::ToLocal(panelPath);
    if (local.isEmpty()) {
        platform::DebugLog(QStringLiteral("Picture %1: no local file for it").arg(panelPath));
        return nullptr;
    }
    CxImage* raw = nullptr;
    int decoded = CxImageFactory().CreateImage(local, format, &raw);
    std::unique_ptr<CxImage> image(raw);
    // The second try runs only when the path check succeeded and marked the storage removable; a
    // decoding failure elsewhere is final.
    if (!decoded && checked && removable && CStorageManager::WaitRecoveryIfError() == 1) {
        raw = nullptr;
        decoded = CxImageFactory().CreateImage(local, format, &raw);
        image.reset(raw);
    }
    return decoded ? std::move(image) : nullptr;
}
