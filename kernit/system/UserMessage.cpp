/*
 * Keeps one process-wide hook behind a lock and falls back to the debug log when none is set.
 */
#include "kernit/system/UserMessage.h"

#include "platform/DebugLog.h"

#include <mutex>

namespace kernit {

namespace {

std::mutex& HookLock()
{
    static std::mutex lock;
    return lock;
}

UserMessageHook& Hook()
{
    static UserMessageHook hook;
    return hook;
}

}  // namespace

void SetUserMessageHook(UserMessageHook hook)
{
    std::lock_guard lock(HookLock());
    Hook() = std::move(hook);
}

void ShowUserMessage(const QString& text)
{
    // Called from a copy after unlocking, so the hook may itself show a message or replace the
    // hook without deadlock.
    UserMessageHook hook;
    {
        std::lock_guard lock(HookLock());
        hook = Hook();
    }
    if (hook) {
        hook(text);
        return;
    }
    platform::DebugLog(text);
}

}  // namespace kernit
