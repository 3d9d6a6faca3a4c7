#pragma once

#include <QDialog>
#include <QString>

#include <list>

class QPushButton;
class QTreeWidget;

// The system alarm window: the messages of the system alarms not yet
// repaired, one row each, and "Confirm". Confirm and the close box only ask
// the runtime view to hide the window; the view keeps it for later alarms.
class CSysAlarmDlg : public QDialog {
public:
    static constexpr int kTemplate = 134;

    explicit CSysAlarmDlg(QWidget* parent = nullptr);
    ~CSysAlarmDlg() override;

    // Replaces the rows with the first count messages.
    void SetAlarms(int count, const std::list<QString>& messages);
    QTreeWidget* List() const { return m_list; }
    QPushButton* ConfirmButton() const { return m_confirm; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AskToHide();

    QTreeWidget* m_list = nullptr;
    QPushButton* m_confirm = nullptr;
};
