/*
 * Spreads a share of the bar's travel over nested ranges, whose fractional positions become whole
 * bar positions only when a step reaches the control.
 */
#include "farview/runtime/StatusRange.h"

void CStatusRange::SubRange(int32_t steps, CStatusRange& out) const
{
    if (!m_control || m_dEnd <= m_dPos) {
        out.Clear();
        return;
    }
    out.m_dBarPos = m_dBarPos;
    out.m_dPos = 0;
    out.m_dEnd = m_dStep;
    out.m_nSteps = steps;
    out.m_dStep = m_dStep / steps;
    if (!out.m_control)
        out.m_control = m_control;
}

void CStatusRange::SetText(const QString& text)
{
    if (m_control)
        m_control->SetText(text);
}

void CStatusRange::Step(bool pumpAll)
{
    if (!m_control)
        return;
    m_dPos += m_dStep;
    // With an end of 10 and a step of 4 the position goes 4, 8, then 9 instead of 12, while the
    // bar position still grows by 4.
    if (m_dEnd <= m_dPos)
        m_dPos = m_dEnd - 1;
    m_dBarPos += m_dStep;
    m_control->SetPos(BarPosition(m_dBarPos), pumpAll);
}

int CStatusRange::BarPosition(double position)
{
    // Also catches a step count of 0, whose step is infinite.
    if (!(position > 0))
        return 0;
    if (position >= double(CStatusControl::kBarEnd))
        return CStatusControl::kBarEnd;
    return int(position);
}
