#pragma once

// Moving lists of items between windows and through the clipboard, tagged
// with an item type so that a target can refuse what it does not accept.
// Formats are the ids of the library's one clipboard-format table.

#include "kadkit/KadkitLibrary.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDragDropManager;
class CKadkitItem;
class QMimeData;
class QWidget;

namespace kadkit {

inline constexpr uint32_t kDropNone = 0;
inline constexpr uint32_t kDropCopy = 1;
inline constexpr uint32_t kDropMove = 2;
inline constexpr uint32_t kDropLink = 4;
// Key-state bits of the drag notifications.
inline constexpr uint32_t kKeyLButton = 0x01;
inline constexpr uint32_t kKeyRButton = 0x02;
inline constexpr uint32_t kKeyShift = 0x04;
inline constexpr uint32_t kKeyControl = 0x08;
inline constexpr uint32_t kKeyMButton = 0x10;

// The key-state bits of the keyboard modifiers and mouse buttons now held.
uint32_t CurrentKeyState();
// The shell's file-drop block: a 20-byte head (list offset 20, drop point
// 0,0, non-client 0, wide characters 1), each path in UTF-16 with its
// terminator, and one more terminator.
QByteArray FileDropBlock(const QStringList& paths);

}  // namespace kadkit

// Called for a drop on a window: (data, drop effect, point, user value) → the
// resulting drop effect.
using KadDropCallback = std::function<int(const QMimeData*, int, QPoint, uint32_t)>;

// Connects a window to its manager: watches the window's drag and drop events.
class CDropTarget : public QObject {
public:
    explicit CDropTarget(CDragDropManager* manager);

    void Register(QWidget* window, KadDropCallback callback, uint32_t userValue);
    QWidget* Window() const { return m_window; }

    int OnDragEnter(const QMimeData* data);
    int OnDragOver(const QMimeData* data, uint32_t keyState, QPoint point);
    // The callback's answer; -1 when there is none and the window's own
    // handling should run.
    int OnDrop(const QMimeData* data, int effect, QPoint point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CDragDropManager* m_manager;
    QWidget* m_window = nullptr;
    KadDropCallback m_callback;
    uint32_t m_userValue = 0;
};

class CDragDropManager {
public:
    // The OLE flag is kept for callers; there is nothing to start here.
    explicit CDragDropManager(int ole = 0);
    ~CDragDropManager();
    CDragDropManager(const CDragDropManager&) = delete;
    CDragDropManager& operator=(const CDragDropManager&) = delete;

    // 0: nothing needs starting for drag and drop here.
    static int InitOle();
    // 1 when added; 0 for format 0 or a format already listed.
    int AddDropFormat(uint32_t format);
    // 1 when added; 0 for type 0.
    int AddDropKadItemType(uint32_t itemType);
    void MakeDropTarget(QWidget* window, KadDropCallback callback, uint32_t userValue);

    // Packs the items under format: onto the clipboard with the clipboard
    // flag, else as a drag when effect is given (allowed effects in, 0 for
    // all three; the resulting effect out). 0 for no items or format 0.
    int PrepareDrop(int clipboard, uint16_t format, uint32_t itemType,
                    const std::vector<CKadkitItem*>& items, int* effect);
    // Appends the items carried under format by data (the clipboard when
    // null); the caller owns them. 0 when the format is absent or the block
    // is refused (items read before the failure stay in the list).
    int DoDrop(std::vector<CKadkitItem*>& items, const QMimeData* data, uint16_t format);

    int OnDragEnter(const QMimeData* data);
    int OnDragOver(const QMimeData* data, uint32_t keyState, QPoint point) const;
    uint32_t GetKadItemType(const QMimeData* data) const;
    int IsAvailabePaste() const;
    QString AvailableDataType(const QMimeData* data) const;
    int GetCFText(QStringList* lines, const QMimeData* data) const;

    const std::vector<uint32_t>& Formats() const { return m_formats; }

private:
    int m_canDrop = 0;
    std::unique_ptr<CDropTarget> m_target;
    QStringList m_typeNames;  // parallel to the formats; nothing fills it
    std::vector<uint32_t> m_formats;
    std::vector<uint32_t> m_itemTypes;
};

// Non-zero when the clipboard carries Kadkit's format with that item type.
int _IsPastableClipboardData(uint32_t itemType);
// Puts the files on the clipboard as a file list. 1; 0 when it cannot.
int _CopyFileToClipboard(const QStringList& paths);
