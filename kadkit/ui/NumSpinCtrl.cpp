/*
 * Steps a number with two arrow buttons and keeps it as text in a buddy edit. That text is the
 * only store of the exact value: GetPos parses it through the model, and SetPos and the arrows
 * write it back. The two widgets point at each other, and whichever is destroyed first clears the
 * other's pointer.
 */
#include "kadkit/ui/NumSpinCtrl.h"

#include <QToolButton>
#include <QVBoxLayout>

CNumSpinCtrl::CNumSpinCtrl(QWidget* parent)
    : QWidget(parent), m_up(new QToolButton(this)), m_down(new QToolButton(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QToolButton* button : {m_up, m_down}) {
        button->setAutoRepeat(true);
        button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // The pair may be as low as its buddy edit beside it.
        button->setMinimumHeight(1);
        layout->addWidget(button);
    }
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    connect(m_up, &QToolButton::clicked, this, [this] { OnDeltapos(1); });
    connect(m_down, &QToolButton::clicked, this, [this] { OnDeltapos(-1); });
    InitSpinCtrl();
}

CNumSpinCtrl::~CNumSpinCtrl()
{
    if (m_buddy)
        m_buddy->SetBuddy(nullptr);
}

void CNumSpinCtrl::SetBuddy(CBuddyEdit* edit)
{
    if (m_buddy == edit)
        return;
    CBuddyEdit* old = m_buddy;
    // The new pointer is set before either edit is called, because the edit calls back into
    // SetBuddy; the equality test at the top then ends the recursion.
    m_buddy = edit;
    if (old)
        old->SetBuddy(nullptr);
    if (m_buddy)
        m_buddy->SetBuddy(this);
}

void CNumSpinCtrl::InitSpinCtrl()
{
    // Passes the model's own defaults through the setter to fill the up-down fields. No buddy
    // exists yet, so the position comes from 0.
    SetRangeAndDelta(m_model.Minimum(), m_model.Maximum(), m_model.Step());
}

void CNumSpinCtrl::SetRangeAndDelta(double minimum, double maximum, double step)
{
    // With a step of 0 the model has already taken the new values, but the up-down fields keep
    // their old ones.
    if (!m_model.SetRangeAndDelta(minimum, maximum, step))
        return;
    m_udLow = static_cast<int>(minimum);
    m_udHigh = static_cast<int>(maximum);
    // Only the integer position is refreshed; the shown text is not clamped to the new range until
    // SetPos runs.
    SetIntPos(GetPos());
}

void CNumSpinCtrl::GetRangeAndDelta(double& minimum, double& maximum, double& step) const
{
    minimum = m_model.Minimum();
    maximum = m_model.Maximum();
    step = m_model.Step();
}

void CNumSpinCtrl::SetPos(double value)
{
    value = m_model.Clamp(value);
    SetValueForBuddy(value);
    SetIntPos(value);
}

double CNumSpinCtrl::GetPos() const
{
    return m_buddy ? m_model.ValueOf(m_buddy->text()) : 0.0;
}

void CNumSpinCtrl::SetFormatString(const QString& format)
{
    m_model.SetFormatString(format);
}

void CNumSpinCtrl::SetListString(const QString& words)
{
    m_model.SetListString(words);
}

void CNumSpinCtrl::SetIntPos(double value)
{
    if (const std::optional<int16_t> pos = m_model.IntPos(value))
        m_udPos = *pos;
}

void CNumSpinCtrl::SetValueForBuddy(double value)
{
    if (m_buddy)
        m_buddy->setText(m_model.TextFor(value));
}

void CNumSpinCtrl::OnDeltapos(int change)
{
    // Starts from the text as it stands, including typing not yet clamped. The handler runs
    // afterwards, so it can read the new value with GetPos.
    SetValueForBuddy(m_model.Delta(GetPos(), change));
    if (m_onDeltapos)
        m_onDeltapos(change);
}

CBuddyEdit::CBuddyEdit(QWidget* parent) : QLineEdit(parent) {}

CBuddyEdit::~CBuddyEdit()
{
    if (m_spin)
        m_spin->SetBuddy(nullptr);
}

void CBuddyEdit::SetBuddy(CNumSpinCtrl* spin)
{
    if (m_spin == spin)
        return;
    m_spin = spin;
    if (m_spin)
        m_spin->SetBuddy(this);
}

void CBuddyEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Reading and setting again normalizes typed text: with the default model, "250" becomes "100"
    // and "abc" becomes "0".
    if (m_spin)
        m_spin->SetPos(m_spin->GetPos());
}
