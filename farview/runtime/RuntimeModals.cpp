/*
 * Keeps a list of the open modal runs and a second list of objects whose deletion waits for them.
 * Run adds its entry before the loop starts and removes it afterwards. EndAll asks each run to
 * finish but leaves the entries in place, and the Run that empties the list hands the waiting
 * objects to deferred deletion.
 */
#include "farview/runtime/RuntimeModals.h"

#include "farview/shell/MessageBoxes.h"

#include <QPointer>
#include <QWidget>

#include <list>
#include <vector>

namespace {

struct OpenRun {
    std::function<void()> end;
    bool ended = false;
};

std::list<OpenRun>& Runs()
{
    static std::list<OpenRun> runs;
    return runs;
}

std::vector<QPointer<QObject>>& Waiting()
{
    static std::vector<QPointer<QObject>> waiting;
    return waiting;
}

void DeleteWaiting()
{
    std::vector<QPointer<QObject>> waiting;
    // The shared list is emptied first, so no object is handed over twice.
    waiting.swap(Waiting());
    for (const QPointer<QObject>& object : waiting) {
        // Deferred: the frames that ran the last run still have to return.
        if (object)
            object->deleteLater();
    }
}

}  // namespace

int CRuntimeModals::Run(const std::function<void()>& end, const std::function<int()>& run)
{
    std::list<OpenRun>& runs = Runs();
    // A list iterator stays valid while nested runs add and erase their own entries.
    const auto self = runs.insert(runs.end(), OpenRun{end});
    const int result = run();
    runs.erase(self);
    if (runs.empty())
        DeleteWaiting();
    return result;
}

int CRuntimeModals::Open()
{
    return static_cast<int>(Runs().size());
}

bool CRuntimeModals::EndAll()
{
    bool any = false;
    for (OpenRun& run : Runs()) {
        any = true;
        if (run.ended || !run.end)
            continue;
        // Ended once: a run stays listed until its loop has returned.
        run.ended = true;
        run.end();
    }
    return any;
}

void CRuntimeModals::DeleteWhenNoneOpen(QObject* object)
{
    if (!object)
        return;
    if (Runs().empty()) {
        delete object;
        return;
    }
    if (auto* widget = qobject_cast<QWidget*>(object))
        widget->hide();
    // Held as a QPointer: an object destroyed earlier, perhaps by its parent, reads as null and is
    // skipped.
    Waiting().emplace_back(object);
}

int RuntimeMessageBox(QWidget* parent, const QString& text, QMessageBox::Icon icon,
                      QMessageBox::StandardButtons buttons, const QString& caption)
{
    return FarviewMessageBox(parent, text, icon, buttons, caption, [](QMessageBox& box) {
        QPointer<QMessageBox> guard(&box);
        return CRuntimeModals::Run(
            [guard] {
                if (guard)
                    guard->done(QMessageBox::Ok);
            },
            [&box] { return box.exec(); });
    });
}
