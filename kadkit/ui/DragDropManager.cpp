/*
 * Carries lists of items between windows and through the clipboard, each list packed as one block
 * under a MIME name taken from its format id. Outgoing items go through PrepareDrop, and DoDrop
 * unpacks a block again. Drag events on the registered window reach CDropTarget's event filter,
 * which asks the manager for an effect and hands the drop itself to the callback. OnDragEnter
 * stores its verdict in m_canDrop and OnDragOver merely reads it, so the enter must come first,
 * with formats and item types already added.
 */
#include "kadkit/ui/DragDropManager.h"

#include "kadkit/DropPayload.h"
#include "platform/ByteWriter.h"
#include "platform/DebugLog.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <algorithm>

namespace kadkit {
namespace {
// Index from which TextLines stops at the first byte that is neither CR nor LF, so a text yields
// at most 1000 other characters.
constexpr qsizetype kTextScanLimit = 1000;
const char* const kFileDropBlockMime = "application/x-farview-file-drop";

const QMimeData* ClipboardData()
{
    return QGuiApplication::clipboard()->mimeData();
}

// The block data offers under format, or nothing.
bool BlockOf(const QMimeData* data, uint32_t format, QByteArray& block)
{
    // An id whose MIME name is empty counts as absent, as does null data. On false, block keeps
    // its old content.
    const QString mime = ClipboardFormatMime(format);
    if (!data || mime.isEmpty() || !data->hasFormat(mime))
        return false;
    block = data->data(mime);
    return true;
}

// Splits at CR LF pairs only; a lone CR or LF stays inside its line. The text ends at the first
// zero byte or at the end of the block, so no terminator is required. "a\r\nb" gives "a" and "b",
// "a\r\n" gives "a" and an empty line, and an empty block gives one empty line.
QStringList TextLines(const QByteArray& bytes)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == 0 || (i >= kTextScanLimit && c != '\r' && c != '\n'))
            break;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            lines << line;
            line.clear();
            ++i;
            continue;
        }
        line += QChar::fromLatin1(c);
    }
    lines << line;
    return lines;
}
}  // namespace

uint32_t CurrentKeyState()
{
    // Asks the system for the keys really held at this moment; the modifiers Qt remembers from its
    // last event can be stale during a drag.
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    uint32_t state = 0;
    state |= (buttons & Qt::LeftButton) ? kKeyLButton : 0;
    state |= (buttons & Qt::RightButton) ? kKeyRButton : 0;
    state |= (buttons & Qt::MiddleButton) ? kKeyMButton : 0;
    state |= (keys & Qt::ShiftModifier) ? kKeyShift : 0;
    state |= (keys & Qt::ControlModifier) ? kKeyControl : 0;
    return state;
}

QByteArray FileDropBlock(const QStringList& paths)
{
    platform::ByteWriter w;
    // The five 4-byte fields written here make up the 20 bytes that this offset skips. A single
    // 4-character path then takes 8 bytes, its terminator 2 and the closing one 2, 32 in all.
    w.WriteU32(20);  // offset of the list
    w.WriteI32(0);   // drop point
    w.WriteI32(0);
    w.WriteU32(0);  // not in the non-client area
    w.WriteU32(1);  // wide characters
    for (const QString& path : paths) {
        w.WriteUtf16(path);
        w.WriteU16(0);
    }
    w.WriteU16(0);
    return w.Data();
}

}  // namespace kadkit

using namespace kadkit;

// ---------------------------------------------------------------- CDropTarget

CDropTarget::CDropTarget(CDragDropManager* manager) : m_manager(manager) {}

void CDropTarget::Register(QWidget* window, KadDropCallback callback, uint32_t userValue)
{
    // The filter leaves the old window first, so one target watches one window at a time.
    // Registering null just detaches.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_callback = std::move(callback);
    m_userValue = userValue;
    if (m_window) {
        m_window->setAcceptDrops(true);
        m_window->installEventFilter(this);
    }
}

int CDropTarget::OnDragEnter(const QMimeData* data)
{
    return m_manager->OnDragEnter(data) ? static_cast<int>(kDropCopy) : static_cast<int>(kDropNone);
}

int CDropTarget::OnDragOver(const QMimeData* data, uint32_t keyState, QPoint point)
{
    return m_manager->OnDragOver(data, keyState, point);
}

int CDropTarget::OnDrop(const QMimeData* data, int effect, QPoint point)
{
    if (!m_callback)
        return -1;
    return m_callback(data, effect, point, m_userValue);
}

bool CDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false passes an event on to the window's own handlers; returning true ends it
    // here.
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this cast is valid for both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // An enter counts as a yes or no here: when accepted, the effect shown comes from
        // OnDragOver, so the copy or move choice is right from the first event. A refused enter
        // skips that call and is ignored.
        int effect = event->type() == QEvent::DragEnter ? OnDragEnter(drag->mimeData()) : 0;
        if (event->type() == QEvent::DragMove || effect != 0)
            effect = OnDragOver(drag->mimeData(), CurrentKeyState(), drag->position().toPoint());
        if (effect == 0) {
            drag->ignore();
        } else {
            // The kDrop values equal Qt's actions (copy 1, move 2, link 4), so the casts need no
            // mapping table.
            drag->setDropAction(static_cast<Qt::DropAction>(effect));
            drag->accept();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A negative answer means no callback took the drop, or the callback declined it; the
        // event then goes on to the window.
        const int result = OnDrop(drop->mimeData(), drop->dropAction(), drop->position().toPoint());
        if (result < 0)
            return false;
        drop->setDropAction(static_cast<Qt::DropAction>(result));
        drop->accept();
        return true;
    }
    default:
        return false;
    }
}

// ------------------------------------------------------------ CDragDropManager

CDragDropManager::CDragDropManager(int) : m_target(std::make_unique<CDropTarget>(this)) {}

CDragDropManager::~CDragDropManager() = default;

int CDragDropManager::InitOle()
{
    return 0;
}

int CDragDropManager::AddDropFormat(uint32_t format)
{
    // Format 0 is refused and duplicates are dropped. The order of adding matters: OnDragEnter
    // tests the first format, and the lookups below take the earliest one present.
    if (format == 0 || std::find(m_formats.begin(), m_formats.end(), format) != m_formats.end())
        return 0;
    m_formats.push_back(format);
    return 1;
}

int CDragDropManager::AddDropKadItemType(uint32_t itemType)
{
    // Type 0 must stay out of the list, because GetKadItemType returns 0 for an unknown type and
    // OnDragEnter would then accept it.
    if (itemType == 0)
        return 0;
    m_itemTypes.push_back(itemType);
    return 1;
}

void CDragDropManager::MakeDropTarget(QWidget* window, KadDropCallback callback, uint32_t userValue)
{
    // The manager owns a single target, so a second call moves it to the new window and replaces
    // the callback.
    m_target->Register(window, std::move(callback), userValue);
}

int CDragDropManager::PrepareDrop(int clipboard, uint16_t format, uint32_t itemType,
                                  const std::vector<CKadkitItem*>& items, int* effect)
{
    const QString mime = ClipboardFormatMime(format);
    if (items.empty() || format == 0 || mime.isEmpty())
        return 0;
    auto* data = new QMimeData;
    data->setData(mime, WriteDropPayload(itemType, items));
    if (clipboard) {
        // The clipboard takes ownership of data, as the drag does below; the path between them
        // hands it to nobody and must delete it.
        QGuiApplication::clipboard()->setMimeData(data);
        return 1;
    }
    if (!effect) {
        delete data;
        return 1;
    }
    // The drag starts from the registered window, or from the application object when none is
    // registered.
    QObject* source = m_target->Window() ? static_cast<QObject*>(m_target->Window()) : qApp;
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    // An incoming effect of 0 becomes 1 | 2 | 4 = 7. exec then blocks until the drag ends, and its
    // result overwrites the caller's value. Qt disposes of the QDrag itself, so it is not deleted
    // here.
    const int allowed = *effect ? *effect : static_cast<int>(kDropCopy | kDropMove | kDropLink);
    *effect = drag->exec(static_cast<Qt::DropActions>(allowed));
    return 1;
}

int CDragDropManager::DoDrop(std::vector<CKadkitItem*>& items, const QMimeData* data, uint16_t format)
{
    QByteArray block;
    // Null data means the clipboard. The item types registered with this manager are passed to the
    // reader below along with the block.
    if (format == 0 || !BlockOf(data ? data : ClipboardData(), format, block))
        return 0;
    return ReadDropPayload(block, m_itemTypes, items) ? 1 : 0;
}

int CDragDropManager::OnDragEnter(const QMimeData* data)
{
    // Cleared first, so that an early return cannot leave the verdict of an earlier drag in force
    // for OnDragOver.
    m_canDrop = 0;
    if (!data || m_formats.empty() || !data->hasFormat(ClipboardFormatMime(m_formats.front())))
        return 0;
    const uint32_t type = GetKadItemType(data);
    m_canDrop = std::find(m_itemTypes.begin(), m_itemTypes.end(), type) != m_itemTypes.end() ? 1 : 0;
    return m_canDrop;
}

int CDragDropManager::OnDragOver(const QMimeData*, uint32_t keyState, QPoint) const
{
    if (!m_canDrop)
        return kDropNone;
    // Control held asks for a copy, otherwise a move. The keys are looked at on each call, so the
    // effect can change while the drag goes on.
    return (keyState & kKeyControl) ? kDropCopy : kDropMove;
}

uint32_t CDragDropManager::GetKadItemType(const QMimeData* data) const
{
    for (uint32_t format : m_formats) {
        QByteArray block;
        if (!BlockOf(data, format, block))
            continue;
        uint32_t type = 0;
        // The first format present decides: if its block has no readable type the result is 0, and
        // later formats are not tried.
        return ReadDropPayloadType(block, type) ? type : 0;
    }
    return 0;
}

int CDragDropManager::IsAvailabePaste() const
{
    // Tests for the presence of a format alone; the item type is not looked at, so DoDrop may
    // still refuse the block.
    const QMimeData* data = ClipboardData();
    for (uint32_t format : m_formats) {
        QByteArray block;
        if (BlockOf(data, format, block))
            return 1;
    }
    return 0;
}

QString CDragDropManager::AvailableDataType(const QMimeData* data) const
{
    if (!data)
        data = ClipboardData();
    for (size_t i = 0; i < m_formats.size(); ++i) {
        QByteArray block;
        if (BlockOf(data, m_formats[i], block))
            return static_cast<qsizetype>(i) < m_typeNames.size() ? m_typeNames[static_cast<qsizetype>(i)] : QString();
    }
    return {};
}

int CDragDropManager::GetCFText(QStringList* lines, const QMimeData* data) const
{
    QByteArray bytes;
    // Lines are appended, so what the caller's list already holds stays.
    if (!lines || !BlockOf(data ? data : ClipboardData(), kClipText, bytes))
        return 0;
    *lines << TextLines(bytes);
    return 1;
}

// ------------------------------------------------------------ free functions

int _IsPastableClipboardData(uint32_t itemType)
{
    QByteArray block;
    uint32_t type = 0;
    // Looks at the library's own format, whatever formats a manager has registered, and reads the
    // type without building items.
    if (!BlockOf(ClipboardData(), _GetKadClipFormat(), block) || !ReadDropPayloadType(block, type))
        return 0;
    return type == itemType ? 1 : 0;
}

int _CopyFileToClipboard(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    // The same files are offered in two forms, as URLs and as the file-drop block, so a reader can
    // take whichever it knows. The clipboard then owns data.
    data->setUrls(urls);
    data->setData(QLatin1String(kFileDropBlockMime), FileDropBlock(paths));
    QGuiApplication::clipboard()->setMimeData(data);
    return 1;
}
