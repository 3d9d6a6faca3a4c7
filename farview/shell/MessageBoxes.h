#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The program's modal message boxes: always on top, titled with the program's
// name unless a caption is given. Returns the button chosen; 0 when the box
// went with its parent before it was answered.
int FarviewMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons = QMessageBox::Ok, const QString& caption = QString());
// The same, run by `run` (which calls the box's exec and answers its result).
using MessageBoxRunner = std::function<int(QMessageBox& box)>;
int FarviewMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons, const QString& caption, const MessageBoxRunner& run);

// The same with a details part (the box's Show Details), for what is too
// long for the box's text, such as a long list of files; none when details
// is empty. Tests answering the boxes see the text alone.
int FarviewMessageBoxWithDetails(QWidget* parent, const QString& text, const QString& details,
                                 QMessageBox::Icon icon,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// Ends every open box of the program whose title is `title` with `result`
// (1, the OK of a Windows box, ends it with OK). Always true: no such box,
// or each ended.
bool CloseMessageBoxesTitled(const QString& title, int result);

// Tests answer the boxes instead of a user; an empty hook restores the real boxes.
using MessageBoxHook = std::function<int(const QString& text, QMessageBox::Icon icon)>;
void SetMessageBoxHookForTesting(MessageBoxHook hook);
