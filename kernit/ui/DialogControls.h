#pragma once

// Dialogs read numbers out of their edits with the core's scanner.
#include "kernit/files/LeadingInt.h"

#include <QString>

#include <cstdint>
#include <optional>

class QWidget;

// Dialog controls by number. A dialog's controls keep the numbers their callers
// use for them (1034 is the keypad's edit wherever the keypad is built), so a
// control is found by its number among its parent's children and its text is
// read and written whatever kind of control it is.

// Gives the control its number; a negative number takes it away.
void SetDlgCtrlID(QWidget* control, int id);
// The control's number, or -1 when it has none.
int GetDlgCtrlID(const QWidget* control);
// The direct child of parent with that number, or null.
QWidget* GetDlgItem(const QWidget* parent, int id);

// The text a control shows: a button's or a label's text, an edit's contents,
// a group box's title, a window's title. Other widgets have none (empty).
QString GetWindowText(const QWidget* control);
// Replaces that text; widgets without a text are left as they are.
void SetWindowText(QWidget* control, const QString& text);
