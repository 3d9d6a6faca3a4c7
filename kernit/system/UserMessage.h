#pragma once

#include <QString>

#include <functional>

namespace kernit {

// Where a message meant for the person at the screen goes. The core holds no
// windows: the program installs a hook (kernit_ui offers one that shows a
// message box); without one, or with an empty hook, the text goes to the
// debug log so a headless run never blocks on a box nobody can close.
using UserMessageHook = std::function<void(const QString& text)>;

void SetUserMessageHook(UserMessageHook hook);
void ShowUserMessage(const QString& text);

}  // namespace kernit
