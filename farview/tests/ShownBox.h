#pragma once

#include "farview/shell/MessageBoxes.h"
#include "testsupport/WhenModal.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <functional>
#include <memory>

// A message box as the user reads it: its text, and what its Show Details
// button shows (empty when it has none).
struct ShownBox {
    bool shown = false;
    QString text;
    QString details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Runs step, which shows one message box, with the program's real boxes:
// the box is read as a user reads it (a click on Show Details, through the
// box's window, where it has one) and answered with OK. Then the test's own
// answers (hook) take the boxes again.
inline ShownBox ReadBoxOf(const std::function<void()>& step, MessageBoxHook hook)
{
    // Shared with the check that waits for the box, which may outlive the step.
    auto box = std::make_shared<ShownBox>();
    auto waiting = std::make_shared<bool>(true);
    SetMessageBoxHookForTesting({});
    testsupport::WhenModal([box, waiting](QWidget* modal) {
        auto* shown = qobject_cast<QMessageBox*>(modal);
        if (!*waiting || !shown)
            return;
        box->shown = true;
        box->text = shown->text();
        box->icon = shown->icon();
        for (QAbstractButton* button : shown->buttons()) {
            if (button->text().startsWith(QStringLiteral("Show Details")) && shown->windowHandle())
                QTest::mouseClick(shown->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  button->mapTo(shown, button->rect().center()));
        }
        if (auto* edit = shown->findChild<QTextEdit*>(); edit && edit->isVisible())
            box->details = edit->toPlainText();
        shown->done(QMessageBox::Ok);
    });
    step();
    *waiting = false;
    SetMessageBoxHookForTesting(std::move(hook));
    return *box;
}
