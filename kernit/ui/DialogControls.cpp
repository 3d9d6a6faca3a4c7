/*
 * Keeps a control's number in a dynamic property on the widget itself, so no separate table has to
 * follow widgets as they come and go. Lookup reads that property back from each direct child, and
 * the text functions try one widget class after another until a cast fits.
 */
#include "kernit/ui/DialogControls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVariant>
#include <QWidget>

namespace {

constexpr char kControlIdProperty[] = "farviewControlId";

}  // namespace

void SetDlgCtrlID(QWidget* control, int id)
{
    if (!control)
        return;
    // Setting an invalid QVariant removes a dynamic property, so the control reads as -1 again; 0
    // is a number like any other.
    control->setProperty(kControlIdProperty, id < 0 ? QVariant() : QVariant(id));
}

int GetDlgCtrlID(const QWidget* control)
{
    if (!control)
        return -1;
    const QVariant id = control->property(kControlIdProperty);
    return id.isValid() ? id.toInt() : -1;
}

QWidget* GetDlgItem(const QWidget* parent, int id)
{
    // Unnumbered children read as -1, so searching for -1 would return the first of them.
    if (!parent || id < 0)
        return nullptr;
    // Controls nested deeper, such as inside a group box, are not found; of two with the same
    // number the first child wins.
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (GetDlgCtrlID(child) == id)
            return child;
    }
    return nullptr;
}

QString GetWindowText(const QWidget* control)
{
    if (!control)
        return {};
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* text = qobject_cast<const QPlainTextEdit*>(control))
        return text->toPlainText();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    // Comes last, so a label shown as its own window still gives its label text.
    if (control->isWindow())
        return control->windowTitle();
    return {};
}

void SetWindowText(QWidget* control, const QString& text)
{
    if (!control)
        return;
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(text);
    else if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        edit->setText(text);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        plain->setPlainText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control)) {
        // A combo box that is not editable keeps its current selection.
        if (combo->isEditable())
            combo->setEditText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(text);
    else if (control->isWindow())
        control->setWindowTitle(text);
}
