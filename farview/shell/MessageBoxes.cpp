#include "farview/shell/MessageBoxes.h"

namespace {
MessageBoxHook& Hook()
{
    static MessageBoxHook hook;
    return hook;
}
}  // namespace

int FarviewMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons, const QString& caption)
{
    if (Hook())
        return Hook()(text, icon);
    QMessageBox box(icon, caption.isEmpty() ? QStringLiteral("Farview") : caption, text, buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return box.exec();
}

void SetMessageBoxHookForTesting(MessageBoxHook hook)
{
    Hook() = std::move(hook);
}
