/*
 * Shows a message box above other windows and returns the button chosen, unless a hook is set,
 * whose answer is returned without opening a dialog.
 */
#include "farview/MessageBoxes.h"

namespace {
MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

int FarviewMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons)
{
    if (Hook())
        return Hook()(text, icon);
    QMessageBox box(icon, QStringLiteral("Farview"), text, buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec();
}

void SetMessageBoxHookForTesting(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}
