/*
 * Turns each user message into a modal message box, deciding between the box and the debug log at
 * the moment of the call.
 */
#include "kernit/ui/MessageBoxHook.h"

#include "kernit/system/UserMessage.h"
#include "platform/DebugLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

namespace kernit {

namespace {

void ShowMessageBox(const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    // A null app fails the cast, so app->thread() is reached only with an application.
    if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) {
        platform::DebugLog(text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text,
                    QMessageBox::Ok);
    box.exec();
}

}  // namespace

void InstallMessageBoxHook() { SetUserMessageHook(&ShowMessageBox); }

}  // namespace kernit
