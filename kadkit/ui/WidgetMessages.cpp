/*
 * Delivers a message synchronously: the event lives on the stack, sendEvent bypasses the queue,
 * and the result is read before returning. Without a poster the id is 0.
 */
#include "kadkit/ui/WidgetMessages.h"

#include "platform/QtPoster.h"

#include <QCoreApplication>

namespace kadkit {

intptr_t SendWindowMessage(QObject* window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!window)
        return 0;
    platform::QtPoster* poster = platform::QtPoster::Installed();
    const platform::WindowId id = poster ? poster->IdOf(window) : 0;
    platform::MessageEvent event(id, message, wParam, lParam, true);
    QCoreApplication::sendEvent(window, &event);
    return event.Result();
}

}  // namespace kadkit
