#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The program's modal message boxes: always on top, titled with the program's
// name unless a caption is given. Returns the button chosen.
int FarviewMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons = QMessageBox::Ok, const QString& caption = QString());

// Tests answer the boxes instead of a user; an empty hook restores the real boxes.
using MessageBoxHook = std::function<int(const QString& text, QMessageBox::Icon icon)>;
void SetMessageBoxHookForTesting(MessageBoxHook hook);
