#include "devrun/controls/ArrowButton.h"

#include "kernit/ui/DialogControls.h"

#include <algorithm>
#include <climits>

CArrowButton::CArrowButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] { OnClicked(); });
}

CArrowButton::~CArrowButton() = default;

void CArrowButton::Init(ARROW_MODE mode, unsigned buddyId, int minimum, int maximum)
{
    m_mode = mode;
    m_nBuddyID = buddyId;
    m_nMin = minimum;
    m_nMax = maximum;
}

void CArrowButton::OnClicked()
{
    if (m_nBuddyID == 0 || m_nBuddyID > static_cast<unsigned>(INT_MAX))
        return;
    QWidget* buddy = GetDlgItem(parentWidget(), static_cast<int>(m_nBuddyID));
    if (!buddy)
        return;
    const QString text = GetWindowText(buddy);
    if (text.isEmpty()) {
        SetWindowText(buddy, QStringLiteral("0"));
        return;
    }
    // Worked out in 64 bits, so a step from the end of the int range is held
    // at the limit instead of wrapping.
    const int64_t value = std::clamp<int64_t>(ScanLeadingInt(text).value_or(0), INT_MIN, INT_MAX);
    int64_t result;
    if (m_mode != ARROW_DOWN) {
        result = value + 1;
        if (result > m_nMax)
            result = m_nMax;
    } else {
        result = value - 1;
        if (result < m_nMin)
            result = m_nMin;
    }
    SetWindowText(buddy, QString::number(result));
}
