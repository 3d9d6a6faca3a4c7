#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

// The base of the security keyboards: a modal dialog built from one of the
// program's own templates that collects a password (and, where the project
// logs users in by id, the user id). The caption the template names is kept
// by the dialog and shown as its title; a later non-empty text replaces it.
//
// The action broker makes, runs, reads and deletes a keyboard on the
// user-interface thread; the runtime stop may end a running one with OK.
class CXGDialogEx : public QDialog {
public:
    CXGDialogEx(int templateId, QWidget* parent = nullptr);
    ~CXGDialogEx() override;

    // The text that follows "Security " in the caption; the base ignores it.
    virtual void SetLevelText(const QString& text);
    // What the operator typed, taken on OK; empty before.
    virtual QString GetPassword() const;
    // The chosen user id, taken on OK; empty without a user-id list.
    virtual QString GetUserID() const;
    // Builds the template's controls (once) and runs the dialog: IDOK,
    // IDCANCEL, or -1 when the template cannot be built.
    virtual int DoModal();
    // Ends a running dialog with the result (IDOK or IDCANCEL).
    virtual void EndDialog(int result);

    // The user ids offered; filled by the caller before the dialog runs.
    void SetUserIDs(const QStringList& ids) { m_userIDs = ids; }
    const QStringList& GetUserIDs() const { return m_userIDs; }

    int GetTemplateId() const { return m_templateId; }
    bool HasCaption() const { return m_hasCaption; }
    const QString& GetCaption() const { return m_caption; }
    // A non-empty text becomes the caption; an empty one leaves it.
    void SetWindowText(const QString& text);

protected:
    // Builds the controls of the template; false when the dialog has no
    // template of that number.
    virtual bool CreateFromTemplate();
    // Takes the caption, centres the dialog; runs before the first show.
    virtual bool OnInitDialog();

    void showEvent(QShowEvent* event) override;

    // The caption the template gives and whether it has a caption bar.
    void SetTemplateCaption(const QString& caption, bool hasCaption);

private:
    int m_templateId;
    QStringList m_userIDs;
    bool m_hasCaption = false;
    QString m_caption;
    bool m_created = false;
    bool m_initialised = false;
};
