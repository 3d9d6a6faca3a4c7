/*
 * Gives option pages their form and their cycle of reading, changing and applying. A derived
 * constructor adds rows to the grid made here, with labels and units looked up in the dialog
 * template; Initialise then lets the page read its settings once, and later changes go through
 * MarkChanged to the handler the sheet installs. Apply writes the values and clears the mark.
 */
#include "farview/options/OptionPage.h"

#include "farview/shell/ResManager.h"
#include "kadkit/ui/NumSpinCtrl.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

COptionPage::COptionPage(int templateId, QWidget* parent) : QWidget(parent), m_templateId(templateId)
{
    // Without resources or a template of this ID, m_template keeps its default state.
    if (const CLanguageBundle* res = CResManager::Current()) {
        if (auto dlg = res->Dialog(templateId))
            m_template = *dlg;
    }
    setWindowTitle(m_template.title);
    auto* outer = new QVBoxLayout(this);
    // The grid must stay the first item: AddRow fetches it with itemAt(0). The stretch below keeps
    // the rows at the top.
    outer->addLayout(new QGridLayout());
    outer->addStretch(1);
}

void COptionPage::AddRow(QWidget* control, int labelId, int unitId)
{
    auto* grid = static_cast<QGridLayout*>(layout()->itemAt(0)->layout());
    // An empty grid already counts one row, so the first control lands in row 1 and row 0 stays
    // empty.
    const int row = grid->rowCount();
    const QString label = m_template.LabelOf(labelId);
    if (!label.isEmpty())
        grid->addWidget(new QLabel(label, this), row, 0);
    // A control without a label starts in the label's column and spans both.
    grid->addWidget(control, row, label.isEmpty() ? 0 : 1, 1, label.isEmpty() ? 2 : 1);
    const QString unit = unitId ? m_template.UnitOf(unitId) : QString();
    if (!unit.isEmpty())
        grid->addWidget(new QLabel(unit, this), row, 2);
}

CNumSpinCtrl* COptionPage::AddNumber(double minimum, double maximum, double step, const QString& format,
                                     int labelId, int unitId)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* edit = new CBuddyEdit(row);
    auto* spin = new CNumSpinCtrl(row);
    layout->addWidget(edit, 1);
    layout->addWidget(spin);
    spin->SetBuddy(edit);
    spin->setFixedHeight(edit->sizeHint().height());
    spin->SetRangeAndDelta(minimum, maximum, step);
    if (!format.isEmpty()) {
        spin->SetDouble(1);
        spin->SetFormatString(format);
    }
    spin->SetPos(minimum);
    AddRow(row, labelId, unitId);
    return spin;
}

double COptionPage::TakeNumber(CNumSpinCtrl* spin)
{
    spin->SetPos(spin->GetPos());
    return spin->GetPos();
}

void COptionPage::Initialise()
{
    if (m_initialised)
        return;
    // Filling the controls fires their change signals; the flag makes MarkChanged ignore them.
    m_reading = true;
    OnInitDialog();
    m_reading = false;
    m_initialised = true;
}

bool COptionPage::Apply()
{
    const bool ok = OnApply();
    SetModified(false);
    return ok;
}

void COptionPage::SetModified(bool modified)
{
    m_modified = modified;
    // The handler runs on every call, also when the mark stays the same.
    if (m_onModified)
        m_onModified();
}

void COptionPage::MarkChanged()
{
    if (!m_reading)
        SetModified(true);
}
