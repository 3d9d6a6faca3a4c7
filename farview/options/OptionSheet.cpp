/*
 * Puts the option pages into tabs and drives them from the dialog's buttons. ShowPage lets a page
 * read its settings the first time its tab comes up; a page's change mark comes back through
 * UpdateApply, which enables Apply. OnOK writes the pages that were shown and OnApplyNow the
 * current one, and a failed write goes to the debug log and the return value. The order of m_pages
 * is the order of the tabs, so one index serves both.
 */
#include "farview/options/OptionSheet.h"

#include "farview/shell/LanguageBundle.h"
#include "farview/options/OptionControlPage.h"
#include "farview/options/OptionGeneralPage.h"
#include "farview/shell/ResManager.h"
#include "platform/DebugLog.h"

#include <QDialogButtonBox>
#include <QPixmap>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
constexpr uint32_t kSheetTitle = 119;
constexpr int kPageIcons = 140;
constexpr int kPageIconWidth = 32;
constexpr QRgb kIconKey = 0xFFFF00FF;  // magenta shows through

// Image number index of a strip of 32-pixel images, with the key colour clear.
QIcon StripIcon(const QImage& strip, int index)
{
    // Image 2 is cut from x = 64. ARGB32 gives each pixel its own alpha, which the loop below
    // relies on; a null strip ends in an empty icon.
    QImage image = strip.copy(index * kPageIconWidth, 0, kPageIconWidth, strip.height())
                       .convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (line[x] == kIconKey)
                line[x] = 0;
        }
    }
    return QIcon(QPixmap::fromImage(image));
}
}  // namespace

COptionSheet::COptionSheet(COptionOnlinePage::AdapterLister lister, bool connected, QWidget* parent)
    : QDialog(parent)
{
    CResManager scope;
    setWindowTitle(CResManager::LoadString(kSheetTitle));
    m_tabs = new QTabWidget(this);
    // Every page's tab in view, none scrolled away, and the pages beside
    // them rather than under them: the sheet takes the size they need.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setIconSize(QSize(kPageIconWidth, kPageIconWidth));
    // Made without a parent: addTab hands the pages to the tab widget, which then owns them.
    m_online = new COptionOnlinePage(std::move(lister), connected);
    m_control = new COptionControlPage();
    m_general = new COptionGeneralPage();
    m_pages = {m_online, m_control, m_general};
    const QImage icons = CResManager::Current() ? CResManager::Current()->Bitmap(kPageIcons) : QImage();
    for (COptionPage* page : m_pages) {
        // count() is read before the tab is added, so tab 0 gets image 0 and tab 1 image 1.
        m_tabs->addTab(page, StripIcon(icons, m_tabs->count()), page->Title());
        page->SetModifiedHandler([this] { UpdateApply(); });
    }

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_apply = m_buttons->button(QDialogButtonBox::Apply);
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        OnOK();
        accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] { OnApplyNow(); });
    // Connected after the tabs are added, so the change signal of the first tab is not seen;
    // ShowPage(0) below reads that page.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { ShowPage(index); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(m_buttons);

    ShowPage(0);
    UpdateApply();
}

int COptionSheet::DoModal()
{
    CResManager scope;
    return exec();
}

void COptionSheet::ShowPage(int index)
{
    if (index < 0 || index >= static_cast<int>(m_pages.size()))
        return;
    if (m_tabs->currentIndex() != index)
        m_tabs->setCurrentIndex(index);  // comes back here through currentChanged
    // After a tab switch the nested call has already read the page, and this one returns at once.
    m_pages[static_cast<size_t>(index)]->Initialise();
}

bool COptionSheet::OnOK()
{
    bool ok = true;
    for (COptionPage* page : m_pages) {
        // A page never shown still holds its controls' initial values; writing it would overwrite
        // the stored settings with them.
        if (page->IsInitialised())
            ok &= page->Apply();
    }
    if (!ok)
        platform::DebugLog(QStringLiteral("options: some settings could not be written"));
    return ok;
}

bool COptionSheet::OnApplyNow()
{
    const int index = m_tabs->currentIndex();
    if (index < 0)
        return true;
    const bool ok = m_pages[static_cast<size_t>(index)]->Apply();
    if (!ok)
        platform::DebugLog(QStringLiteral("options: some settings could not be written"));
    return ok;
}

void COptionSheet::UpdateApply()
{
    if (!m_apply)
        return;
    // A marked page that is not the current one keeps the button enabled: with Online and General
    // both changed, applying Online leaves General's mark.
    bool modified = false;
    for (COptionPage* page : m_pages)
        modified |= page->IsModified();
    m_apply->setEnabled(modified);
}
