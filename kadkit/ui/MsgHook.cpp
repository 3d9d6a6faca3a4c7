/*
 * Decides when an in-place editor is finished and tells its notify window, without closing
 * anything itself. Hooks enter themselves in one shared list, and a single filter on the
 * application serves them all. The filter turns Enter, Escape, focus changes and presses outside
 * an editor into EndEdit calls, finding the hook by walking up the parents of the widget
 * concerned. While a window belonging to the editor is open, m_dropped holds these endings back.
 */
#include "kadkit/ui/MsgHook.h"

#include "include/UserMessages.h"
#include "kadkit/ui/WidgetMessages.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {
std::vector<CMsgHook*>& Hooks()
{
    static std::vector<CMsgHook*> hooks;
    return hooks;
}

// The walk follows QObject parents across window borders, so a popup owned by the editor counts as
// inside, as does the editor itself. A null object gives false.
bool Inside(const QObject* object, const QWidget* editor)
{
    for (const QObject* at = object; at; at = at->parent()) {
        if (at == editor)
            return true;
    }
    return false;
}

bool IsOutsidePress(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick || type == QEvent::Wheel;
}

// One press as the application delivers it: first to the top-level window,
// then to the widget under the pointer, then (while ignored) to each parent
// of that widget as a copy with the same time and place.
struct PressMark {
    QEvent::Type type = QEvent::None;
    quint64 timestamp = 0;
    QPointF global;

    // The cast needs a mouse or wheel event, so IsOutsidePress must be checked first.
    static PressMark Of(const QEvent* event)
    {
        const auto* pointer = static_cast<const QSinglePointEvent*>(event);
        return {event->type(), pointer->timestamp(), pointer->globalPosition()};
    }
    bool operator==(const PressMark&) const = default;
};
}  // namespace

// The one application-wide filter behind every hook of the thread.
class MsgHookFilter : public QObject {
public:
    static MsgHookFilter* Instance;

    MsgHookFilter()
    {
        qApp->installEventFilter(this);
        m_focus = QObject::connect(qApp, &QApplication::focusChanged, this,
                                   [](QWidget* old, QWidget* now) { FocusChanged(old, now); });
    }
    ~MsgHookFilter() override { QObject::disconnect(m_focus); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            return KeyPressed(watched, static_cast<QKeyEvent*>(event));
        case QEvent::Show:
        case QEvent::Hide:
            DropDown(watched, event->type() == QEvent::Show);
            return false;
        case QEvent::MouseButtonRelease:
            // Forgetting the mark lets a second click with the same time and place count as a new
            // press.
            m_lastPress = {};
            return false;
        default:
            if (IsOutsidePress(event->type()) && watched->isWidgetType()) {
                // Only the widget the press was meant for decides: the window
                // it passed through and the parents it propagates to do not.
                const PressMark mark = PressMark::Of(event);
                if (mark != m_lastPress) {
                    // Stored before the call, because ending an edit may destroy the last hook,
                    // whose destructor deletes this filter. No member may be used after PressedAt.
                    m_lastPress = mark;
                    PressedAt(watched);
                }
            }
            return false;
        }
    }

private:
    // A null now, as when the whole application loses the focus, also accepts the edit. Focus
    // moving between children of the editor does not.
    static void FocusChanged(QWidget* old, QWidget* now)
    {
        CMsgHook* hook = CMsgHook::Of(old);
        if (hook && !hook->IsDropped() && !Inside(now, hook->Editor()))
            hook->EndEdit(1);
    }

    static bool KeyPressed(QObject* watched, QKeyEvent* key)
    {
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter && key->key() != Qt::Key_Escape)
            return false;
        // A QWindow gets the key before its widget does; the cast then gives null, no hook is
        // found and the key travels on.
        auto* widget = qobject_cast<QWidget*>(watched);
        CMsgHook* hook = CMsgHook::Of(widget);
        // An open drop-down takes its own Enter and Escape.
        if (!hook || hook->IsDropped() || (widget && widget->isWindow() && widget != hook->Editor()))
            return false;
        hook->EndEdit(key->key() == Qt::Key_Escape ? 0 : 1);
        // Swallows the key, so that it does not also trigger something else, such as a dialog's
        // default button.
        return true;
    }

    // The flag follows the latest Show or Hide of a window below the editor; it does not count
    // open windows.
    static void DropDown(QObject* watched, bool shown)
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !widget->isWindow())
            return;
        if (CMsgHook* hook = CMsgHook::Of(widget); hook && widget != hook->Editor())
            hook->m_dropped = shown;
    }

    static void PressedAt(QObject* watched)
    {
        // Ending one edit may destroy editors and change the hook list, so the editors are
        // gathered first. Each is then looked up again, and skipped if it or its hook has gone.
        std::vector<QPointer<QWidget>> toEnd;
        for (CMsgHook* hook : Hooks()) {
            if (!Inside(watched, hook->Editor()) && !hook->IsDropped() && hook->Editor()->isVisible())
                toEnd.emplace_back(hook->Editor());
        }
        for (const QPointer<QWidget>& editor : toEnd) {
            if (CMsgHook* hook = editor ? CMsgHook::Of(editor) : nullptr)
                hook->EndEdit(1);
        }
    }

    QMetaObject::Connection m_focus;
    PressMark m_lastPress;
};

MsgHookFilter* MsgHookFilter::Instance = nullptr;

CMsgHook::CMsgHook(QWidget* editor, QWidget* list, QWidget* notify)
    : m_editor(editor), m_list(list), m_notify(notify)
{
    // Without an application object no filter is made, but the hook is still listed and the next
    // one constructed tries again.
    if (!MsgHookFilter::Instance && qApp)
        MsgHookFilter::Instance = new MsgHookFilter;
    Hooks().push_back(this);
    m_destroyed = QObject::connect(editor, &QObject::destroyed, [this] {
        // A destroyed editor is simply forgotten.
        auto& hooks = Hooks();
        hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
        m_editor = nullptr;
    });
}

CMsgHook::~CMsgHook()
{
    // The lambda captures this and the connection has no context object, so it would otherwise
    // outlive the hook.
    QObject::disconnect(m_destroyed);
    auto& hooks = Hooks();
    hooks.erase(std::remove(hooks.begin(), hooks.end(), this), hooks.end());
    if (hooks.empty()) {
        delete MsgHookFilter::Instance;
        MsgHookFilter::Instance = nullptr;
    }
}

CMsgHook* CMsgHook::Of(const QWidget* window)
{
    for (CMsgHook* hook : Hooks()) {
        if (hook->m_editor && Inside(window, hook->m_editor))
            return hook;
    }
    return nullptr;
}

int CMsgHook::Count()
{
    return static_cast<int>(Hooks().size());
}

// Nothing is touched after the send, since the receiver may delete the hook.
void CMsgHook::EndEdit(int accept)
{
    kadkit::SendWindowMessage(m_notify ? m_notify : m_list, UM_LIST_END_EDIT, static_cast<uintptr_t>(accept), 0);
}
