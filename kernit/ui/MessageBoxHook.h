#pragma once

namespace kernit {

// Installs the user-message hook that shows a message box with the
// application's name as title while a widget application runs, on its own
// thread; elsewhere (another thread, no QApplication) the text goes to the
// debug log, as with no hook.
void InstallMessageBoxHook();

}  // namespace kernit
