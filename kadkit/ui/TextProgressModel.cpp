/*
 * Does the arithmetic behind a text progress bar without touching a widget. SetPos turns a
 * position into a bar width and compares it with the last one, and Text falls back to the
 * percentage when no text is stored. SetPosText stores such a text, which stays until it is
 * replaced or set empty.
 */
#include "kadkit/ui/TextProgressModel.h"

namespace kadkit {

void TextProgressModel::SetRange(int lower, int upper)
{
    m_lower = lower;
    m_upper = upper;
}

int TextProgressModel::SetStep(int step)
{
    const int previous = m_step;
    m_step = step;
    return previous;
}

double TextProgressModel::Fraction() const
{
    if (m_upper == m_lower)
        return 0.0;
    return static_cast<double>(m_pos - m_lower) / static_cast<double>(m_upper - m_lower);
}

int TextProgressModel::BarWidth(int clientWidth) const
{
    return static_cast<int>(clientWidth * Fraction());
}

int TextProgressModel::SetPos(int pos, int clientWidth, bool& redraw)
{
    redraw = false;
    if (m_upper == 0)
        return -1;
    const int previous = m_pos;
    m_pos = pos;
    // Widths are cut to whole pixels: with 200 pixels and a range of 0 to 1000, positions 12 and
    // 14 both give 2, so going from one to the other asks for no redraw.
    const int width = BarWidth(clientWidth);
    if (width != m_lastBarWidth) {
        m_lastBarWidth = width;
        redraw = true;
    }
    return previous;
}

bool TextProgressModel::SetPosText(int pos, const QString* prefix, int& resolvedPos)
{
    if (prefix)
        m_prefix = *prefix;
    // Without an upper bound there is no percentage to show.
    if (m_upper == 0)
        return false;
    resolvedPos = pos == -1 ? m_upper : pos;
    // The lower bound plays no part: position 50 with an upper bound of 200 gives 25.
    const int percent = static_cast<int>(static_cast<double>(resolvedPos) / m_upper * 100.0);
    m_text = m_prefix.isEmpty() ? QString::asprintf("%d %%", percent)
                                : QString::asprintf("%s: %d %%", m_prefix.toUtf8().constData(), percent);
    return true;
}

QString TextProgressModel::Text() const
{
    if (!m_text.isEmpty())
        return m_text;
    return QString::asprintf("%d%%", static_cast<int>(Fraction() * 100.0));
}

}  // namespace kadkit
