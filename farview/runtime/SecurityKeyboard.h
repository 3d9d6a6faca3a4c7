#pragma once

#include "farview/runtime/XGDialogEx.h"

#include <QRect>
#include <QString>

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

// What the two security keyboards share: the hidden-text edit, the
// character keys that type the current layout into it, the editing keys,
// the shift toggle, the optional user-id list, and OK taking the password
// (and the chosen user id).
class CSecurityKeyboard : public CXGDialogEx {
public:
    enum : int {
        IDC_LEVEL_STATIC = 1043,
        IDC_USERID_LIST = 1110,
        IDC_INPUT_EDIT = 1117,
        IDC_KEY_FIRST = 1118,
        IDC_KEY_BACK = 1165,
        IDC_KEY_CLEAR = 1166,
        IDC_KEY_ERASE = 1167,
        IDC_KEY_LEFT = 1168,
        IDC_KEY_RIGHT = 1169,
        IDC_KEY_SHIFT = 1170,
        IDC_KEY_SPACE = 1171,
        IDC_KEY_PAGE1 = 1173,
        IDC_KEY_PAGE2 = 1175,
        IDC_LIST_PREV = 1194,
        IDC_LIST_NEXT = 1195,
    };

    // One control of a template: a key (a push button that runs its
    // command), the shift toggle, OK, Cancel, a label, the edit or the list.
    struct Control {
        enum Kind { Key, Toggle, Ok, Cancel, Label, Edit, List };
        int id;
        Kind kind;
        QString text;
        QRect rect;
    };

    CSecurityKeyboard(int templateId, QWidget* parent);
    ~CSecurityKeyboard() override;

    QString GetPassword() const override { return m_password; }
    QString GetUserID() const override { return m_userID; }

    // What the control with this number does (a click on it).
    void OnCommand(int id);
    // How a key shows a character: "&" doubled, so that it is not taken for
    // a shortcut mark; character 0 shows nothing.
    static QString KeyLabel(QChar character);

    // The character the key of that index types now.
    virtual QChar KeyChar(int index) const = 0;
    virtual int KeyCount() const = 0;
    int GetShift() const { return m_nShift; }
    QLineEdit* Edit() const { return m_pEdit; }
    QPushButton* Button(int id) const;
    QComboBox* UserIDList() const;

protected:
    // Makes the template's controls and takes its caption and size.
    void Build(const QString& caption, QSize size, const std::vector<Control>& controls);
    bool OnInitDialog() override;
    // Sets the key labels of the current layout.
    virtual void LabelKeys() = 0;
    // The shift toggle changed.
    virtual void OnShift() = 0;
    // Commands of one keyboard only; false when the id is none of them.
    virtual bool OnOwnCommand(int) { return false; }

    void SetKeyLabel(int index, QChar character);
    QString m_levelText;

private:
    void TypeChar(QChar character);
    void SendKey(int key, const QString& text);
    void StepUserID(int step);
    void OnOK();

    QLineEdit* m_pEdit = nullptr;
    int m_nShift = 0;
    QString m_password;
    QString m_userID;
};
