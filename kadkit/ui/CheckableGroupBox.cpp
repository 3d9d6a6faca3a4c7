/*
 * Turns a group box's title into a check box or radio button that enables and disables the
 * controls lying within the frame. Those controls are siblings of the box, not children, so they
 * are found by geometry each time. SetTitleStyle creates the button and notes which controls are
 * to stay disabled; clicks, SetCheck and EnableWindow then apply the state to the others. A click
 * also clears other boxes with the same group id and tells the parent window.
 */
#include "kadkit/ui/CheckableGroupBox.h"

#include "include/UserMessages.h"
#include "kadkit/ui/WidgetMessages.h"

#include <QCheckBox>
#include <QRadioButton>

#include <algorithm>

CCheckableGroupBox::CCheckableGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

std::vector<QWidget*> CCheckableGroupBox::ControlsInside() const
{
    std::vector<QWidget*> inside;
    QWidget* parent = parentWidget();
    if (!parent)
        return inside;
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // Windows are left out because their geometry is in screen coordinates and cannot be
        // compared with the box's. Touching the frame's rectangle is enough; a control need not
        // lie wholly inside.
        if (sibling != this && sibling != m_title && !sibling->isWindow() &&
            sibling->geometry().intersects(geometry()))
            inside.push_back(sibling);
    }
    return inside;
}

void CCheckableGroupBox::SetTitleStyle(int style)
{
    const QFontMetrics metrics(font());
    // The text is read before the old button is deleted. Once a button exists it holds the title,
    // since the box's own title is empty from then on.
    const QString text = m_title ? m_title->text() : title();
    if (style == kCheckBoxStyle || style == kRadioButtonStyle) {
        delete m_title;
        // The button is the title now; the frame runs behind it.
        setTitle(QString());
        if (style == kCheckBoxStyle) {
            m_title = new QCheckBox(text, this);
        } else {
            auto* radio = new QRadioButton(text, this);
            // Boxes of one group exclude each other by their group id, not by parent.
            radio->setAutoExclusive(false);
            m_title = radio;
        }
        m_style = style;
        m_checked = false;
        m_title->setProperty("controlId", kTitleId);
        m_title->setFocusPolicy(Qt::TabFocus);
        m_title->setGeometry(5, 0, metrics.horizontalAdvance(text) + 25, metrics.height());
        m_title->setAutoFillBackground(true);
        m_title->setFont(font());
        m_title->show();
        // The clicked signal is not sent by setChecked, so changing the state from code does not
        // run OnClicked again.
        QObject::connect(m_title, &QAbstractButton::clicked, this, [this] { OnClicked(); });
    }
    // Controls disabled at this moment are left alone from now on. Call this while the controls
    // are in their intended state, because those the box itself has switched off would be recorded
    // too.
    m_stayDisabled.clear();
    for (QWidget* control : ControlsInside()) {
        if (control->testAttribute(Qt::WA_Disabled))
            m_stayDisabled.push_back(control);
    }
}

int CCheckableGroupBox::IsDisabledChild(const QWidget* window) const
{
    return std::find(m_stayDisabled.begin(), m_stayDisabled.end(), window) != m_stayDisabled.end() ? 1 : 0;
}

void CCheckableGroupBox::CheckGroupboxControls()
{
    const bool checked = GetCheck() != 0;
    for (QWidget* control : ControlsInside()) {
        if (!IsDisabledChild(control))
            control->setEnabled(checked);
    }
}

void CCheckableGroupBox::SetCheck(int state)
{
    if (m_title)
        m_title->setChecked(state != 0);
    m_checked = state != 0;
    CheckGroupboxControls();
}

int CCheckableGroupBox::GetCheck() const
{
    return m_title && m_title->isChecked() ? 1 : 0;
}

int CCheckableGroupBox::EnableWindow(int enable)
{
    const int wasDisabled = testAttribute(Qt::WA_Disabled) ? 1 : 0;
    if (m_title)
        m_title->setEnabled(enable != 0);
    setEnabled(enable != 0);
    // Enabling the box does not enable its contents if the title is unchecked. They need their own
    // calls because, as siblings, they do not follow the box's enabled state.
    const bool on = enable != 0 && GetCheck() != 0;
    for (QWidget* control : ControlsInside()) {
        if (!IsDisabledChild(control))
            control->setEnabled(on);
    }
    update();
    return wasDisabled;
}

void CCheckableGroupBox::OnClicked()
{
    if (!m_title)
        return;
    // The button has already flipped by the time this runs, so m_checked is the only record of the
    // state before the click.
    if (m_clickLock) {
        // The click is undone: the title shows again what it showed before,
        // which is what the controls inside still follow.
        m_title->setChecked(m_checked);
        return;
    }
    // A click always checks a radio title, as it does a radio button of a group.
    if (m_style == kRadioButtonStyle && !m_title->isChecked())
        m_title->setChecked(true);
    m_checked = m_title->isChecked();
    CheckGroupboxControls();
    if (m_style == kRadioButtonStyle && parentWidget()) {
        for (auto* other : parentWidget()->findChildren<CCheckableGroupBox*>(Qt::FindDirectChildrenOnly)) {
            // SetCheck also disables the controls of the other box, and it sends no message, so
            // the parent hears only of the box that was clicked.
            if (other != this && other->GetGroupID() == m_groupId)
                other->SetCheck(0);
        }
    }
    // Sent last, so that the parent finds the whole group already updated.
    kadkit::SendWindowMessage(parentWidget(), UM_CHECKABLE_GROUP_CLICKED, 0, static_cast<intptr_t>(m_groupId));
}
