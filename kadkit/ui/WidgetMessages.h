#pragma once

#include <cstdint>

class QObject;

namespace kadkit {

// Sends a numbered message to a window of this thread, as a sent message
// event, and returns the receiver's answer (0 for no receiver).
intptr_t SendWindowMessage(QObject* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace kadkit
