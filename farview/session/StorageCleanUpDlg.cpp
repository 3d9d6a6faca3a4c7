/*
 * Wipes a set of folders and files from the flash disk after a confirmation, showing progress.
 * accept drives the whole run on the calling thread: it disables the buttons, posts the clear
 * requests to the main window and lets RemoveItems measure and then delete what Items lists.
 * MarkCleanUp follows if there was something to measure, and after a pause the dialog paints
 * itself black and ends. A failed deletion is logged and the run goes on, so an IDOK result does
 * not prove that everything went.
 */
#include "farview/session/StorageCleanUpDlg.h"

#include "include/ArchiveType.h"
#include "include/PathType.h"
#include "include/UserMessages.h"
#include "kernit/backup/NimArchive.h"
#include "kernit/backup/NimArchiveManager.h"
#include "kernit/files/IniEx.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/storage/ProductInfo.h"
#include "kernit/storage/StorageManager.h"
#include "kernit/ui/DialogControls.h"
#include "linkwell/services/CommManager.h"
#include "platform/Clock.h"
#include "platform/DebugLog.h"
#include "platform/DialogResult.h"
#include "platform/Poster.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {

// Passed to the base class in place of a template id; BuildControls creates the controls instead.
constexpr unsigned kNoTemplate = 0;

QString Flash() { return CProductInfo::PathText(PATH_FLASHDISK); }

// The name of a folder kind, as a folder of the flash disk; empty for a kind
// without a name, which must never stand for the flash disk itself.
QString FlashFolder(int nameType)
{
    QString name = CProductInfo::PathText(nameType);
    // The empty result is filtered out at the end of Items.
    if (name.isEmpty())
        return {};
    if (!name.endsWith(QLatin1Char('\\')))
        name += QLatin1Char('\\');
    return Flash() + name;
}

}  // namespace

CStorageCleanUpDlg::CStorageCleanUpDlg(QWidget* parent) : CResizeDlg(kNoTemplate, parent)
{
    setWindowTitle(QStringLiteral("Storage Clean-up"));
    BuildControls();
}

CStorageCleanUpDlg::~CStorageCleanUpDlg() = default;

void CStorageCleanUpDlg::BuildControls()
{
    auto* text = new QLabel(QStringLiteral("Remove the project, the drivers, the resources and the network and "
                                           "user settings from the flash disk?"),
                            this);
    text->setWordWrap(true);
    text->setGeometry(12, 12, 336, 44);
    m_progress = new QProgressBar(this);
    m_progress->setGeometry(12, 64, 336, 22);
    m_progress->setRange(m_lower, m_upper);
    m_progress->setValue(m_lower);
    SetDlgCtrlID(m_progress, IDC_PROGRESS);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(172, 100, 84, 28);
    ok->setDefault(true);
    // accept finds both buttons again by these ids in order to disable them.
    SetDlgCtrlID(ok, IDOK);
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(264, 100, 84, 28);
    SetDlgCtrlID(cancel, IDCANCEL);
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    resize(360, 140);
}

std::vector<CStorageCleanUpDlg::Item> CStorageCleanUpDlg::Items()
{
    const auto tree = [](const QString& path) { return Item{path, true, {}}; };
    const auto file = [](const QString& path) { return Item{path, false, {}}; };
    std::vector<Item> items = {
        tree(CProductInfo::PathText(PATH_PRJSAVE)),
        Item{Flash() + QStringLiteral("drivers\\"), true, QString::fromLatin1(kKeptDriver)},
        file(Flash() + QStringLiteral("TovuNetConf.dat")),
        file(CProductInfo::PathText(PATH_CONFIG) + QStringLiteral("userinfo.dat")),
        tree(CProductInfo::PathText(PATH_PLCDRVS)),
        tree(CProductInfo::PathText(PATH_PRINTERDRV)),
        tree(FlashFolder(PATH_IMGDIRNAME)),
        tree(FlashFolder(PATH_FNTDIRNAME)),
        tree(FlashFolder(PATH_PRJBAKDIRNAME)),
        tree(FlashFolder(PATH_RCPBINDIRNAME)),
        tree(FlashFolder(PATH_SNDDIRNAME)),
        tree(Flash() + QStringLiteral("monitor\\")),
        tree(Flash() + QStringLiteral("Netwatch\\")),
        tree(CProductInfo::PathText(PATH_NIMLINK)),
        tree(Flash() + QStringLiteral("Nim_WebRoot\\")),
        tree(CProductInfo::PathText(PATH_RESOURCE)),
    };
    if (CProjectProperty::GetInstance() && CProjectProperty::CheckProjectData()) {
        for (int type : {PATH_IMAGE, PATH_FONT, PATH_BACKUPFILE, PATH_RCPBIN, PATH_SOUND})
            items.push_back(tree(CProductInfo::PathText(type)));
    }
    // A path the table does not hold names nothing to remove.
    std::erase_if(items, [](const Item& item) { return item.path.isEmpty(); });
    return items;
}

bool CStorageCleanUpDlg::RemoveItems()
{
    const std::vector<Item> items = Items();
    // A folder counts everything below it, so one whose files all lie in
    // sub-folders (the resource folder's language folders) is removed too.
    std::vector<uint64_t> sizes;
    // All sizes are taken before the first deletion, so the total stays fixed while the bar moves.
    // sizes[i] belongs to items[i], which is why zeros are stored too.
    uint64_t total = 0;
    for (const Item& item : items) {
        sizes.push_back(CStorageManager::GetTreeSize(item.path));
        total += sizes.back();
    }
    // Leaves before the division by total, and accept then skips MarkCleanUp.
    if (total == 0)
        return false;
    CStorageManager* storage = CStorageManager::Instance();
    int position = m_lower;
    for (size_t i = 0; i < items.size(); ++i) {
        // Anything that measures 0 is passed over, so a folder without content stays in place.
        if (sizes[i] == 0)
            continue;
        const Item& item = items[i];
        bool removed = true;
        if (!item.folder) {
            removed = storage->NimDeleteFile(item.path);
        } else {
            // The keep list takes the full path, here the drivers folder plus the file name. That
            // file still counts in the folder's size, since GetTreeSize is not told of it.
            const std::vector<QString> keep = item.keep.isEmpty() ? std::vector<QString>{}
                                                                  : std::vector<QString>{item.path + item.keep};
            removed = CStorageManager::NimRemoveNestedDirectoryEx(item.path, 1, keep.empty() ? nullptr : &keep,
                                                                  nullptr);
        }
        if (!removed)
            platform::DebugLog(QStringLiteral("Storage clean-up: \"%1\" was not removed whole").arg(item.path));
        // Each item's share is cut to whole per cent before the bar moves by it.
        position += static_cast<int>(static_cast<double>(sizes[i]) * 100.0 / static_cast<double>(total));
        // Three items of equal size add 33 each, so the bar stops at 99; MarkCleanUp then sets it
        // to 100.
        m_progress->setValue(position);
    }
    return true;
}

void CStorageCleanUpDlg::MarkCleanUp()
{
    m_progress->setValue(100);
    if (CCommManager* manager = CCommManager::GetInstance())
        manager->UsePassword(false);
    CIniEx locale(4);
    // When the file cannot be opened the mark is skipped and the archive step still runs.
    if (locale.Open(CProductInfo::PathText(PATH_RESLOC) + QStringLiteral("locale.inf"), 1, 1, 1, 0)) {
        locale.SetValue(QStringLiteral("EtcInfo"), QStringLiteral("CleanUp"), QStringLiteral("1"));
        locale.WriteFile(0);
        locale.ResetContent();
    }
    if (CNimArchive* archive = CNimArchiveManager::GetInstance(ARCHIVE_DEV, 1)) {
        // The zeros cover 16384 bytes, from 0xE0900 up to and including 0xE48FF.
        const QByteArray zeros(kArchiveBytes, '\0');
        if (!archive->Write(kArchiveOffset, zeros.constData(), kArchiveBytes))
            platform::DebugLog(QStringLiteral("Storage clean-up: the device-memory block was not cleared"));
        // Pairs with GetInstance above and runs whether or not the write succeeded.
        CNimArchiveManager::ReleaseInstance(ARCHIVE_DEV, 0);
    }
}

void CStorageCleanUpDlg::accept()
{
    m_progress->setRange(m_lower, m_upper);
    // Disabled buttons keep a further click from starting a second run or cancelling this one.
    for (int id : {IDOK, IDCANCEL}) {
        if (QWidget* button = GetDlgItem(this, id))
            button->setEnabled(false);
    }
    // The runtime clears its logging data, its history alarms, then both.
    for (uintptr_t what : {1u, 2u, 3u})
        platform::PostMsg(CProductInfo::GetMainWindow(), UM_CLEAR_STORAGE, what, 0);
    // Nothing here waits for the posted requests to be handled before the deletion starts.
    if (RemoveItems())
        MarkCleanUp();
    m_progress->setValue(m_lower);
    // Holds this thread for one second with the bar back at its lower end.
    platform::CurrentClock().Sleep(kClosePauseMs);
    // paintEvent reads the flag, so it is set first. repaint draws at once, whereas a queued
    // update would come after done has hidden the dialog.
    m_blackened = true;
    repaint();
    // Closes through done, since calling accept here would start the run again.
    done(IDOK);
}

void CStorageCleanUpDlg::paintEvent(QPaintEvent* event)
{
    if (!m_blackened) {
        CResizeDlg::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // The rectangle starts at the dialog's corner and is clipped to the dialog, so a screen-sized
    // fill covers it however it was resized within the screen. If no screen is known, the dialog's
    // own size serves.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    painter.fillRect(QRect(QPoint(0, 0), screen ? screen->size() : size()), Qt::black);
}
