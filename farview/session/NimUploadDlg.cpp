/*
 * Lists the backup files the project reports as a tree of check rows, and copies the ticked ones
 * into a folder of this PC. Fill rebuilds everything from one file list: rows keep indexes into
 * m_files, and OnOK turns the ticked rows into pointers into the same vector, so neither outlives
 * a refill. Ticks run down the tree through OnItemChanged, while the choice of files is read from
 * the file rows alone. DoModal loads the saved path and fills the list before the dialog runs.
 * OnOK then goes from selection to folder check, copy, saved path and closing message.
 */
#include "farview/session/NimUploadDlg.h"

#include "farview/session/OnlineProject.h"
#include "farview/shell/AppProfile.h"
#include "farview/shell/LanguageBundle.h"
#include "farview/shell/MessageBoxes.h"
#include "farview/shell/ResManager.h"
#include "farview/shell/TextSplit.h"
#include "farview/shell/WaitCursor.h"
#include "kadkit/ui/FileDialogs.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// One string with the labels of all categories, separated by commas; piece k labels the category
// of kCategoryFolders[k], so both must keep the same order.
constexpr uint32_t kCategoryTexts = 141;
constexpr uint32_t kDriveInvalid = 142;
constexpr uint32_t kCreateFolder = 143;
constexpr uint32_t kCannotCreate = 144;
constexpr uint32_t kFolderRequired = 145;
constexpr uint32_t kNothingTicked = 146;

// The panel folders that hold each category's files, in category order.
constexpr const char* kCategoryFolders[CNimUploadDlg::kCategoryCount] = {"Alarm", "Logging", "Recipe",
                                                                          "ScreenCapture", "Memo", "OPLog"};

int Warn(QWidget* parent, uint32_t id, QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    return FarviewMessageBox(parent, CResManager::LoadString(id), QMessageBox::Warning, buttons);
}

}  // namespace

CNimGridCheckItem::CNimGridCheckItem(const QString& label, int record) : m_record(record)
{
    SetLabel(label);
    setFlags((flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    // Qt draws a check box only for an item that has a check state, so even an unticked row needs
    // one set.
    setCheckState(0, Qt::Unchecked);
}

// Only builds the widgets, with English fallbacks for the title where the language bundle has no
// text; the tree stays empty until OnInitDialog or Fill runs.
CNimUploadDlg::CNimUploadDlg(COnlineProject* project, QWidget* parent) : QDialog(parent), m_project(project)
{
    CResManager res;
    const CLanguageBundle* bundle = CResManager::Current();
    const auto dialog = bundle ? bundle->Dialog(kTemplate) : std::nullopt;
    setWindowTitle(dialog && !dialog->title.isEmpty() ? dialog->title : QStringLiteral("Upload"));
    resize(460, 420);

    auto* layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget(this);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({QStringLiteral("Backup Files"), QStringLiteral("Size")});
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setStretchLastSection(false);
    m_tree->setColumnWidth(1, 90);
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { OnItemChanged(item); });
    layout->addWidget(m_tree, 1);

    auto* pathRow = new QHBoxLayout;
    m_pathEdit = new QLineEdit(this);
    auto* browse = new QPushButton(TextOf(dialog, 1001, "..."), this);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    pathRow->addWidget(m_pathEdit, 1);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);

    auto* buttons = new QDialogButtonBox(this);
    auto* refresh = buttons->addButton(TextOf(dialog, 26014, "Refresh"), QDialogButtonBox::ActionRole);
    buttons->addButton(TextOf(dialog, 1, "Upload"), QDialogButtonBox::AcceptRole);
    buttons->addButton(TextOf(dialog, 2, "Cancel"), QDialogButtonBox::RejectRole);
    connect(refresh, &QPushButton::clicked, this, [this] { Fill(); });
    // Goes to OnOK instead of accept, so a refused folder or an empty selection leaves the dialog
    // open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int CNimUploadDlg::DoModal()
{
    CResManager res;
    OnInitDialog();
    return exec();
}

void CNimUploadDlg::OnInitDialog()
{
    m_uploadPath = CAppProfile::GetString(profile::kUploadPath);
    m_pathEdit->setText(m_uploadPath);
    Fill();
}

// The comparison is exact, case included: "Memo" gives 4, "memo" gives -1. The result also indexes
// m_categories.
int CNimUploadDlg::CategoryOf(const QString& folder)
{
    for (int k = 0; k < kCategoryCount; ++k) {
        if (folder == QLatin1String(kCategoryFolders[k]))
            return k;
    }
    return -1;
}

// Null for the -1 of CategoryOf, and for every category before the first Fill.
CNimGridCheckItem* CNimUploadDlg::CategoryRow(int category) const
{
    return category >= 0 && category < static_cast<int>(m_categories.size()) ? m_categories[category] : nullptr;
}

void CNimUploadDlg::Fill()
{
    const WaitCursor wait;
    // Blocks itemChanged while rows are removed and made, so that building the tree does not set
    // off OnItemChanged.
    const QSignalBlocker quiet(m_tree);
    m_files.clear();
    // These pointers aim into m_files and at rows that the tree's clear() deletes, so they must go
    // together with them. Ticks are lost on a refill too.
    m_selection.clear();
    m_categories.clear();
    m_tree->clear();
    const QStringList texts = SplitStringText(kCategoryTexts, QStringLiteral(","));
    for (int k = 0; k < kCategoryCount; ++k) {
        // Each category gets its row even when the panel has no files for it;
        // TickedEmptyCategories relies on that to name it.
        auto* row = new CNimGridCheckItem(PieceOf(texts, k), CNimGridCheckItem::kNoRecord);
        m_tree->addTopLevelItem(row);
        m_categories.push_back(row);
    }
    if (m_project)
        m_project->BuildBackupFileList(m_files);
    for (int j = 0; j < static_cast<int>(m_files.size()); ++j)
        AddFile(j);
}

// Splits the panel path at its backslashes: piece 0 is the storage, piece 1 the category folder,
// the rest folders and the file name. The tree puts the category on top, so "S\Alarm\2024\a.csv"
// becomes category 0, then S, 2024 and a.csv.
void CNimUploadDlg::AddFile(int record)
{
    const CFileInfo& file = m_files[static_cast<size_t>(record)];
    const QStringList parts = SplitText(file.m_strPath, QStringLiteral("\\"));
    CNimGridCheckItem* category = CategoryRow(CategoryOf(PieceOf(parts, 1)));
    // A path outside the known category folders, or with nothing after the category folder, gets
    // no row and so cannot be selected.
    if (!category || parts.size() < 3)
        return;
    QTreeWidgetItem* row = FindOrAdd(category, parts[0], CNimGridCheckItem::kNoRecord, 0);
    // Expanding works only on a row that is already in the tree, which FindOrAdd has seen to.
    row->setExpanded(true);
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Only the last piece carries the record and the size; the pieces before it are folders
        // that later files may share.
        row = FindOrAdd(row, parts[i], last ? record : CNimGridCheckItem::kNoRecord, last ? file.m_dwSize : 0);
    }
}

CNimGridCheckItem* CNimUploadDlg::FindOrAdd(QTreeWidgetItem* parent, const QString& label, int record,
                                            uint32_t size)
{
    // Folders are found by their own name, so two folders never share a row;
    // files by their record.
    for (int i = 0; i < parent->childCount(); ++i) {
        // The cast holds because every row of this tree is made as a CNimGridCheckItem.
        auto* child = static_cast<CNimGridCheckItem*>(parent->child(i));
        const bool folder = record == CNimGridCheckItem::kNoRecord;
        // Comparing the record first keeps a file and a folder of the same name apart.
        if (child->GetRecord() == record && (!folder || child->GetLabel() == label))
            return child;
    }
    auto* row = new CNimGridCheckItem(label, record);
    if (size != 0)
        row->setText(1, QStringLiteral("%1 Bytes").arg(size));
    parent->addChild(row);
    return row;
}

void CNimUploadDlg::OnItemChanged(QTreeWidgetItem* item)
{
    // setCheckState on a child emits itemChanged again; the flag drops those nested calls, as
    // SetCheckBelow already walks the whole subtree.
    if (m_propagating || !item)
        return;
    m_propagating = true;
    // Nothing passes upwards: unticking one file leaves its folder and category ticked.
    SetCheckBelow(item, item->checkState(0));
    m_propagating = false;
}

void CNimUploadDlg::SetCheckBelow(QTreeWidgetItem* row, Qt::CheckState state)
{
    for (int i = 0; i < row->childCount(); ++i) {
        row->child(i)->setCheckState(0, state);
        SetCheckBelow(row->child(i), state);
    }
}

void CNimUploadDlg::OnBrowse()
{
    // Works on a copy, so m_uploadPath changes only when the folder dialog returns 1.
    QString folder = m_uploadPath;
    if (_BrowseForFolder(folder, this, QString(), windowTitle(), 0, nullptr) == 1) {
        m_uploadPath = folder;
        m_pathEdit->setText(folder);
    }
}

bool CNimUploadDlg::CheckFolder()
{
    CResManager res;
    // A folder of this PC: a full path that starts at the root.
    if (m_uploadPath.trimmed().isEmpty()) {
        Warn(this, kFolderRequired);
        return false;
    }
    if (!QDir::isAbsolutePath(m_uploadPath)) {
        Warn(this, kDriveInvalid);
        return false;
    }
    // Something that exists but is no folder is refused here, before the user is asked about
    // creating it.
    const QFileInfo info(m_uploadPath);
    if (info.exists() && !info.isDir()) {
        Warn(this, kFolderRequired);
        return false;
    }
    if (info.isDir())
        return true;
    // The resource text marks the place of the path with "%s", which QString::arg would not fill.
    const QString ask = CResManager::LoadString(kCreateFolder).replace(QStringLiteral("%s"), m_uploadPath);
    if (FarviewMessageBox(this, ask, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    // mkpath also makes the missing parent folders.
    if (!QDir().mkpath(m_uploadPath)) {
        Warn(this, kCannotCreate);
        return false;
    }
    return true;
}

void CNimUploadDlg::CollectTicked(QTreeWidgetItem* row)
{
    for (int i = 0; i < row->childCount(); ++i) {
        auto* child = static_cast<CNimGridCheckItem*>(row->child(i));
        // The tick of a row with children is ignored and its children decide, so a file unticked
        // under a ticked folder is left out.
        if (child->childCount() > 0) {
            CollectTicked(child);
            continue;
        }
        const int record = child->GetRecord();
        // Category rows without files have the record -1 and drop out here. The pointers stay
        // valid until m_files changes.
        if (record >= 0 && record < static_cast<int>(m_files.size()) && child->IsChecked())
            m_selection.push_back(&m_files[static_cast<size_t>(record)]);
    }
}

QStringList CNimUploadDlg::TickedEmptyCategories() const
{
    QStringList empty;
    for (CNimGridCheckItem* category : m_categories) {
        if (category->IsChecked() && category->childCount() == 0)
            empty << category->GetLabel();
    }
    return empty;
}

void CNimUploadDlg::OnOK()
{
    // Takes the path from the edit field, so typed text counts as well as a browsed folder.
    m_uploadPath = m_pathEdit->text();
    // What is to be copied is settled before any folder is made for it.
    m_selection.clear();
    for (CNimGridCheckItem* category : m_categories)
        CollectTicked(category);
    if (m_selection.empty()) {
        CResManager res;
        // Separates a tick on a category without files from no tick at all, so the message can
        // name the category.
        const QStringList empty = TickedEmptyCategories();
        if (empty.isEmpty())
            Warn(this, kNothingTicked);
        else
            FarviewMessageBox(this,
                              QStringLiteral("The panel holds no files of %1: there is nothing to upload.")
                                  .arg(empty.join(QStringLiteral(", "))),
                              QMessageBox::Warning);
        return;
    }
    if (!CheckFolder())
        return;
    std::vector<CFileInfo> files;
    for (const CFileInfo* file : m_selection)
        files.push_back(*file);
    COnlineProject::BackupCopy copy;
    if (m_project)
        m_project->UploadBackupFiles(files, m_uploadPath, copy);
    // The path is remembered and the dialog closes whatever the copy's outcome.
    CAppProfile::WriteString(profile::kUploadPath, m_uploadPath);
    // The copy ends quickly and closes its progress window: the user is told
    // what landed where.
    const bool whole = copy.copied > 0 && copy.failure.isEmpty();
    // Files that were empty or refused do not alone make this a warning; a failure, or no copied
    // file, does.
    FarviewMessageBox(this, EndMessage(copy, m_uploadPath), whole ? QMessageBox::Information : QMessageBox::Warning);
    accept();
}

// Joins one sentence per fact that applies. A failure and a count of copied files can both appear,
// as a copy may stop halfway. With copied 3, empty 1 and refused 0 it says "3 files were copied
// into ..." and then "1 file was empty, with nothing to copy."
QString CNimUploadDlg::EndMessage(const COnlineProject::BackupCopy& copy, const QString& folder)
{
    const auto files = [](int n, const char* single, const char* several) {
        return n == 1 ? QStringLiteral("1 file %1").arg(QLatin1String(single))
                      : QStringLiteral("%1 files %2").arg(n).arg(QLatin1String(several));
    };
    QStringList sentences;
    if (!copy.failure.isEmpty())
        sentences << QStringLiteral("The upload stopped: %1.").arg(copy.failure);
    if (copy.copied == 0)
        sentences << QStringLiteral("No file was copied into %1.").arg(folder);
    else
        sentences << QStringLiteral("%1 copied into %2, each below the panel folder it came from (the first in %3).")
                         .arg(files(copy.copied, "was", "were"), folder,
                              QDir(folder).filePath(copy.firstFolder));
    if (copy.empty > 0)
        sentences << QStringLiteral("%1 empty, with nothing to copy.").arg(files(copy.empty, "was", "were"));
    if (copy.refused > 0)
        sentences << QStringLiteral("%1 left out: a panel name that cannot be a file name here.")
                         .arg(files(copy.refused, "was", "were"));
    return sentences.join(QLatin1Char(' '));
}
