#pragma once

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

// Reads a decimal integer at the start of text the way the framework's "%d"
// scan does: leading blanks, an optional sign, then digits; what follows the
// digits is ignored. Nothing when no digit comes. Values beyond 64 bits
// saturate, so callers can tell a number too large for an int.
std::optional<int64_t> ScanLeadingInt(const QString& text);
