#pragma once

#include "farview/session/FileInfo.h"
#include "farview/session/OnlineProject.h"

#include <QDialog>
#include <QString>
#include <QTreeWidgetItem>

#include <vector>

class QLineEdit;
class QTreeWidget;

// A check row of the backup-file tree that shows a label. Category, storage
// and folder rows are told apart by their label; file rows carry the index
// of their record in the dialog's file list.
class CNimGridCheckItem : public QTreeWidgetItem {
public:
    static constexpr int kNoRecord = -1;

    CNimGridCheckItem(const QString& label, int record);

    QString GetLabel() const { return text(0); }
    void SetLabel(const QString& label) { setText(0, label); }
    int GetRecord() const { return m_record; }
    bool IsChecked() const { return checkState(0) == Qt::Checked; }

private:
    int m_record;
};

// "Upload": the backup files the connected panel holds (alarm, logging,
// recipe, screen-capture, memo and operation-log files) as a tree with check
// boxes under their category, storage and folders; the ticked files are
// copied into a local folder.
class CNimUploadDlg : public QDialog {
public:
    static constexpr int kTemplate = 26001;
    static constexpr int kCategoryCount = 6;

    explicit CNimUploadDlg(COnlineProject* project, QWidget* parent = nullptr);

    int DoModal();

    // The dialog's start: the upload path from the settings, then the list.
    void OnInitDialog();
    // Asks the panel for its backup files and lists them anew.
    void Fill();
    // Upload: checks the folder, gathers the ticked files and copies them.
    void OnOK();
    void OnBrowse();
    // A row's tick passes to every row below it.
    void OnItemChanged(QTreeWidgetItem* item);

    // The category that a panel folder name selects; -1 for none.
    static int CategoryOf(const QString& folder);
    // What the end of a copy into `folder` tells the user: how many files
    // went where, and what was left out or stopped it.
    static QString EndMessage(const COnlineProject::BackupCopy& copy, const QString& folder);

    QTreeWidget* Tree() const { return m_tree; }
    QLineEdit* PathEdit() const { return m_pathEdit; }
    CNimGridCheckItem* CategoryRow(int category) const;
    const std::vector<CFileInfo>& Files() const { return m_files; }
    const std::vector<const CFileInfo*>& Selection() const { return m_selection; }

private:
    CNimGridCheckItem* FindOrAdd(QTreeWidgetItem* parent, const QString& label, int record, uint32_t size);
    void AddFile(int record);
    bool CheckFolder();
    // The labels of the ticked categories that hold no files on the panel.
    QStringList TickedEmptyCategories() const;
    void CollectTicked(QTreeWidgetItem* row);
    void SetCheckBelow(QTreeWidgetItem* row, Qt::CheckState state);

    COnlineProject* m_project;
    QTreeWidget* m_tree = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QString m_uploadPath;
    std::vector<CFileInfo> m_files;
    std::vector<const CFileInfo*> m_selection;
    std::vector<CNimGridCheckItem*> m_categories;
    bool m_propagating = false;
};
