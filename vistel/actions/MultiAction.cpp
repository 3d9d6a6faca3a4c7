/*
 * Runs a group of actions as one press and one release, each framed by the group's status and an
 * optional script. The members are marked as part of a group, so the shared press and release
 * helpers leave status and drawing to the group. A release waits until the press is no longer
 * running, then ends the members in slot order.
 */
#include "vistel/actions/MultiAction.h"

#include "platform/Clock.h"
#include "scriven/machine/STKMC.h"
#include "vistel/objects/GlobalObjectContainer.h"

CMultiAction::CMultiAction(size_t count, uint16_t startScriptId, uint16_t endScriptId)
    : m_members(count), m_nStartScriptId(startScriptId), m_nEndScriptId(endScriptId)
{
}

CMultiAction::~CMultiAction() = default;

bool CMultiAction::SetSubAction(size_t index, CObjectAction* action, bool keepFeedback)
{
    // Owned from the start, so the early return deletes the action.
    std::unique_ptr<CObjectAction> owned(action);
    if (index >= m_members.size())
        return false;
    if (owned)
        owned->SetIsInMultiAction(true);
    m_members[index] = std::move(owned);
    // One member without feedback turns it off for the whole group; a later call with keepFeedback
    // does not turn it back on.
    if (!keepFeedback)
        SetTouchMode(false);
    return true;
}

CObjectAction* CMultiAction::GetSubAction(size_t index) const
{
    return index < m_members.size() ? m_members[index].get() : nullptr;
}

void CMultiAction::RunScript(uint16_t scriptId)
{
    if (scriptId == 0)
        return;
    STKMC machine;
    machine.SetTempValue(0);
    machine.FileEmulator(QString(), QString(), scriptId);
}

void CMultiAction::DoAction(platform::WindowId screen, QWidget* view)
{
    SetFinishedEndAction(false);
    SetStatus(ACTION_STATUS_RUNNING);
    if (GetTouchMode())
        _DrawAtTouch(view, true);
    RunScript(m_nStartScriptId);
    for (const auto& member : m_members) {
        if (!member)
            continue;
        CGlobalObjectContainer* container = CGlobalObjectContainer::GetInstance();
        // While a member runs, the container names the group as the current action, not the
        // member.
        if (container)
            container->SetCurrentAction(this);
        member->DoAction(screen, view);
        if (container)
            container->SetCurrentAction(nullptr);
    }
    SetStatus(ACTION_STATUS_DONE);
}

void CMultiAction::EndAction(QWidget* view)
{
    // A press still at work on another thread finishes first.
    while (GetStatus() == ACTION_STATUS_RUNNING)
        platform::CurrentClock().Sleep(10);
    SetStatus(ACTION_STATUS_RUNNING);
    for (const auto& member : m_members) {
        if (member)
            member->EndAction(view);
    }
    _DrawAtTouch(view, false);
    RunScript(m_nEndScriptId);
    SetStatus(ACTION_STATUS_DONE);
    SetFinishedEndAction(true);
}

bool CMultiAction::IsNextActionAllowed()
{
    for (const auto& member : m_members) {
        if (member && !member->IsNextActionAllowed())
            return false;
    }
    return true;
}
