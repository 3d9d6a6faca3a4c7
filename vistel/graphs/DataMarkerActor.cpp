/*
 * Passes a command through a tree of markers, parent before children, and lets each action pick
 * its targets by class name. An action returning 1 ends the walk below that node only; siblings
 * are still visited. The shift action changes trends and cursors, while the time action collects a
 * result that the caller reads with GetResult once the walk is over.
 */
#include "vistel/graphs/DataMarkerActor.h"

#include "platform/Clock.h"

void CDataMarkerActorInterface::AddChild(CDataMarkerActorInterface* node)
{
    if (node)
        m_children.push_back(node);
}

// Recurses without a record of visited nodes, so the children must form no cycle, and a child
// added twice gets the command twice.
void CDataMarkerActorInterface::AcceptAction(CDataMarkerActionInterface* command)
{
    if (!command || command->Act(this) == 1)
        return;
    for (CDataMarkerActorInterface* child : m_children)
        child->AcceptAction(command);
}

uint8_t CDMLogTrendShiftAction::Act(CDataMarkerActorInterface* node)
{
    const QString name = node ? node->GetClassName() : QString();
    const int32_t amount = m_amount;
    if (name == kLogTrendMarkerName) {
        auto* trend = dynamic_cast<CLogTrendShiftTarget*>(node);
        if (!trend)
            return 0;
        switch (m_command) {
        case kOlder:
            // When Shift returns false the redraw is requested here. Returning 0 lets the same
            // step reach the cursors below the trend.
            if (!trend->Shift(CLogTrendShiftTarget::kShiftOlder, amount))
                trend->RequestRedraw();
            return 0;
        case kNewer:
            if (!trend->Shift(CLogTrendShiftTarget::kShiftNewer, amount))
                trend->RequestRedraw();
            return 0;
        case kOldest:
            // A jump to an end needs no amount, and returning 1 keeps the command from the trend's
            // children.
            trend->Shift(CLogTrendShiftTarget::kShiftOldest | CLogTrendShiftTarget::kShiftFollow,
                         0);
            return 1;
        case kNewest:
            trend->Shift(CLogTrendShiftTarget::kShiftNewest | CLogTrendShiftTarget::kShiftFollow,
                         0);
            return 1;
        case kBookmark: trend->Bookmark(CLogTrendShiftTarget::kBookmarkToggle); return 1;
        case kNextBookmark: trend->Bookmark(CLogTrendShiftTarget::kBookmarkNext); return 1;
        // Redraws the trend and lets the walk go on, so that a cursor below it can be toggled.
        case kCursor: trend->RequestRedraw(); return 0;
        default: return 0;
        }
    }
    if (name == kCursorDecorationName) {
        auto* cursor = dynamic_cast<CLogTrendCursorTarget*>(node);
        if (cursor) {
            if (m_command == kOlder)
                cursor->Move(-amount);
            else if (m_command == kNewer)
                cursor->Move(amount);
            else if (m_command == kCursor)
                cursor->Toggle(0);
        }
        // A cursor takes every command for itself.
        return 1;
    }
    return 0;
}

uint8_t CDMLogTrendTimeAction::Act(CDataMarkerActorInterface* node)
{
    const QString name = node ? node->GetClassName() : QString();
    if (name == kCursorDecorationName && m_query == kCursor) {
        // Returning 1 does not stop the siblings, so with several matching nodes the last one
        // visited decides the result.
        if (auto* cursor = dynamic_cast<CLogTrendCursorTarget*>(node))
            m_found = cursor->GetTime(m_time);
        return 1;
    }
    if (name == kSegmentCompositeName && (m_query == kNewest || m_query == kOldest)) {
        if (auto* samples = dynamic_cast<CSampleTimeSource*>(node))
            m_found = m_query == kNewest ? samples->GetNewestTime(m_time)
                                         : samples->GetOldestTime(m_time);
        return 1;
    }
    return 0;
}

bool CDMLogTrendTimeAction::GetResult(platform::LocalTime* out) const
{
    // The time is converted even when nothing was found, so callers must check the returned flag
    // before using it. A null out asks for the flag alone.
    if (out)
        *out = platform::ToLocalTime(m_time, 0);
    return m_found;
}
