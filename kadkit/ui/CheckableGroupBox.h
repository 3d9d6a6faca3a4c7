#pragma once

#include <QGroupBox>

#include <cstdint>
#include <vector>

class QAbstractButton;

// A group box whose title is a check box or a radio button: the controls
// lying inside the box are enabled only while the title is checked, and
// radio-style boxes with the same group id exclude each other.
class CCheckableGroupBox : public QGroupBox {
public:
    static constexpr int kCheckBoxStyle = 3;
    static constexpr int kRadioButtonStyle = 9;
    static constexpr int kTitleId = 0xFFFF;

    explicit CCheckableGroupBox(const QString& title, QWidget* parent = nullptr);

    // Makes the title button (3 check box, 9 radio button; other styles make
    // none) and notes the controls inside the box that are disabled now: they
    // stay disabled whatever the title says.
    void SetTitleStyle(int style);
    void SetCheck(int state);
    int GetCheck() const;
    // Enables or disables the box and its title; the controls inside follow
    // the title. Returns whether the box was disabled before.
    int EnableWindow(int enable);
    void SetGroupID(uint32_t id) { m_groupId = id; }
    uint32_t GetGroupID() const { return m_groupId; }
    // While set, clicks on the title are undone.
    void SetClickLock(int lock) { m_clickLock = lock != 0; }
    QAbstractButton* TitleButton() const { return m_title; }

    void OnClicked();

protected:
    void CheckGroupboxControls();
    int IsDisabledChild(const QWidget* window) const;
    // The sibling controls whose rectangles meet the box's.
    std::vector<QWidget*> ControlsInside() const;

private:
    QAbstractButton* m_title = nullptr;
    int m_style = 0;
    std::vector<const QWidget*> m_stayDisabled;
    uint32_t m_groupId = 0;
    bool m_clickLock = false;
    // The title's state as last set or accepted from a click.
    bool m_checked = false;
};
