#pragma once

#include "farview/shell/LanguageBundle.h"

#include <QWidget>

#include <functional>

class CNumSpinCtrl;
class QLabel;

// A page of the options sheet. It takes its title and control texts from its
// dialog template in the current resources, reads its values when first
// shown and writes them when applied; a change of one of the controls that
// the page watches marks it changed, which enables the sheet's Apply.
class COptionPage : public QWidget {
public:
    explicit COptionPage(int templateId, QWidget* parent = nullptr);

    int TemplateId() const { return m_templateId; }
    QString Title() const { return m_template.title; }

    // Reads the settings into the controls (once, when the page is first shown).
    void Initialise();
    bool IsInitialised() const { return m_initialised; }
    // Writes the controls' values; false when the settings could not be written.
    bool Apply();

    bool IsModified() const { return m_modified; }
    void SetModified(bool modified);
    void SetModifiedHandler(std::function<void()> handler) { m_onModified = std::move(handler); }

protected:
    virtual void OnInitDialog() = 0;
    virtual bool OnApply() = 0;

    QString ControlText(int id) const { return m_template.ControlText(id); }
    // A row of the page's form: the control's label, the control and its unit.
    void AddRow(QWidget* control, int labelId, int unitId = 0);
    // A row with a number the user types or steps with the arrows beside it:
    // an edit tied to a spin control from minimum to maximum by step, shown
    // in format ("" for the plain number). Returns the spin; its buddy is the edit.
    CNumSpinCtrl* AddNumber(double minimum, double maximum, double step, const QString& format, int labelId,
                            int unitId = 0);
    // The number the edit holds, clamped to the range and shown so, as when
    // the edit loses the focus: what OK and Apply write.
    static double TakeNumber(CNumSpinCtrl* spin);
    // Marks the page changed on a user change (never while it reads its values).
    void MarkChanged();

private:
    int m_templateId;
    DialogTemplate m_template;
    bool m_initialised = false;
    bool m_reading = false;
    bool m_modified = false;
    std::function<void()> m_onModified;
};
