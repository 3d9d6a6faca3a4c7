/*
 * Carries a Yes/No question from a worker thread to the user-interface thread and brings the
 * answer back. An installed asker is called directly; otherwise Ask posts a heap-allocated share
 * of a ticket and waits on the ticket's event. Answer stores the reply before it sets that event,
 * then frees the share, so Peek has to come before Answer.
 */
#include "kernit/backup/BackupQuestion.h"

#include "include/UserMessages.h"
#include "kernit/storage/ProductInfo.h"

#include <mutex>

namespace {
std::mutex g_askerLock;
CBackupQuestion::Asker& InstalledAsker()
{
    static CBackupQuestion::Asker asker;
    return asker;
}
using Shared = std::shared_ptr<CBackupQuestion::Ticket>;
}  // namespace

void CBackupQuestion::SetAsker(Asker asker)
{
    std::lock_guard lock(g_askerLock);
    InstalledAsker() = std::move(asker);
}

int CBackupQuestion::Ask(const QString& caption, const QString& text)
{
    // Copied under the lock but called outside it, so an asker may take its time or call SetAsker
    // without blocking on g_askerLock.
    Asker asker;
    {
        std::lock_guard lock(g_askerLock);
        asker = InstalledAsker();
    }
    if (asker)
        return asker(caption, text) == kYes ? kYes : kNo;
    const platform::WindowId window = CProductInfo::GetMainWindow();
    if (window == 0)
        return kNo;
    auto ticket = std::make_shared<Ticket>();
    ticket->caption = caption;
    ticket->text = text;
    // The user-interface thread holds its own share, so a late answer after
    // the worker gave up touches nothing freed.
    auto* handed = new Shared(ticket);
    if (!platform::PostMsg(window, UM_BACKUP_QUESTION, 0, reinterpret_cast<intptr_t>(handed))) {
        // No message will arrive, so the share is freed here; after a successful post that is up
        // to Answer.
        delete handed;
        return kNo;
    }
    if (ticket->answered.Wait(kAnswerTimeoutMs) != platform::kWaitObject0)
        return kNo;
    return ticket->answer.load() == kYes ? kYes : kNo;
}

const CBackupQuestion::Ticket* CBackupQuestion::Peek(intptr_t lParam)
{
    const auto* handed = reinterpret_cast<const Shared*>(lParam);
    return handed ? handed->get() : nullptr;
}

void CBackupQuestion::Answer(intptr_t lParam, int answer)
{
    auto* handed = reinterpret_cast<Shared*>(lParam);
    if (!handed)
        return;
    (*handed)->answer = answer;
    (*handed)->answered.Set();
    delete handed;
}
