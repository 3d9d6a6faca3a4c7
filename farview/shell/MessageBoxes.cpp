#include "farview/shell/MessageBoxes.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <vector>

namespace {

MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}

// The boxes open now, innermost last.
std::vector<QPointer<QMessageBox>>& OpenBoxes()
{
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

}  // namespace

int FarviewMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons, const QString& caption)
{
    return FarviewMessageBox(parent, text, icon, buttons, caption, [](QMessageBox& box) { return box.exec(); });
}

int FarviewMessageBoxWithDetails(QWidget* parent, const QString& text, const QString& details,
                                 QMessageBox::Icon icon, QMessageBox::StandardButtons buttons)
{
    return FarviewMessageBox(parent, text, icon, buttons, QString(), [&details](QMessageBox& box) {
        box.setDetailedText(details);
        return box.exec();
    });
}

int FarviewMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons, const QString& caption, const MessageBoxRunner& run)
{
    if (Hook())
        return Hook()(text, icon);
    // On the heap: a parent deleted while the box is open deletes the box
    // with it, and the box must not then be freed a second time here.
    QPointer<QMessageBox> box =
        new QMessageBox(icon, caption.isEmpty() ? QStringLiteral("Farview") : caption, text, buttons, parent);
    // Not above every window of the desktop: a dialog box stays above its own
    // program's windows, and another instance's windows stay usable.
    OpenBoxes().push_back(box);
    const int result = run ? run(*box) : box->exec();
    std::erase_if(OpenBoxes(), [&](const QPointer<QMessageBox>& open) { return !open || open == box; });
    if (!box)
        return 0;
    delete box.data();
    return result;
}

bool CloseMessageBoxesTitled(const QString& title, int result)
{
    // Boxes live on the user-interface thread; a worker's request goes there.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [title, result] { CloseMessageBoxesTitled(title, result); }, Qt::QueuedConnection);
        return true;
    }
    const std::vector<QPointer<QMessageBox>> open = OpenBoxes();
    for (const QPointer<QMessageBox>& box : open) {
        if (box && box->isVisible() && box->windowTitle() == title)
            box->done(result == 1 ? int(QMessageBox::Ok) : result);
    }
    return true;
}

void SetMessageBoxHookForTesting(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}
