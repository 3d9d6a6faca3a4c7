#pragma once

#include "platform/Poster.h"

namespace kadkit {

// The application's main window, to which items report their modified state.
// The program's Qt layer binds it once its frame exists; 0 is no window.
platform::WindowId MainWindow();
void SetMainWindow(platform::WindowId window);

}  // namespace kadkit
