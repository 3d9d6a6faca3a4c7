#pragma once

#include "kernit/ui/ResizeDlg.h"

#include <QString>

#include <cstdint>
#include <vector>

class QProgressBar;

// Returns the panel's flash disk (here: the mirror of it) to a clean state:
// the runtime is asked to clear its logging data and history alarms, the
// project, driver, resource and runtime-module folders and the network and
// user files are removed (the USB link driver in the drivers folder stays),
// the clean-up is marked in the locale file when that file is still there
// (it lies in the resource folder, which the removal takes with it) and the
// device-memory block of the keep area is cleared. OK runs it, with the
// progress shown as it goes, and the dialog closes when it is done.
class CStorageCleanUpDlg : public CResizeDlg {
public:
    enum : int { IDC_PROGRESS = 199 };
    // The file the drivers folder keeps.
    static constexpr const char* kKeptDriver = "Usblinker.dll";
    // The block of the device-memory archive that is cleared.
    static constexpr uint32_t kArchiveOffset = 0xE0900;
    static constexpr uint32_t kArchiveBytes = 0x4000;
    // The pause before the dialog blackens and closes.
    static constexpr uint32_t kClosePauseMs = 1000;

    explicit CStorageCleanUpDlg(QWidget* parent = nullptr);
    ~CStorageCleanUpDlg() override;

    // One item to remove: a panel path, and whether it is a folder tree.
    struct Item {
        QString path;
        bool folder;
        // The name kept inside the folder (empty: none).
        QString keep;
    };
    // The items in the order they are removed; the project data folders
    // only while a valid project is loaded.
    static std::vector<Item> Items();

    // The confirm operation: runs the clean-up and ends the dialog with OK.
    void accept() override;

    QProgressBar* Progress() const { return m_progress; }
    bool IsBlackened() const { return m_blackened; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    // Removes what is there and reports the progress; false when nothing was.
    bool RemoveItems();
    void MarkCleanUp();

    QProgressBar* m_progress = nullptr;
    int m_lower = 0;
    int m_upper = 100;
    bool m_blackened = false;
};
