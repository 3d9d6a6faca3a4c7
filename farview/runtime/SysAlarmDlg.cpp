/*
 * Shows a list of alarm texts above one full-width button and leaves hiding to the main window.
 * The constructor builds the widgets and picks size and place, resizeEvent lays them out by hand,
 * and SetAlarms refills the rows each time it is called. Both ways of dismissing the dialog end in
 * the same posted message.
 */
#include "farview/runtime/SysAlarmDlg.h"

#include "include/UserMessages.h"
#include "kernit/project/ScreenList.h"
#include "kernit/storage/ProductInfo.h"
#include "platform/Poster.h"

#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

namespace {

constexpr int kMargin = 5;
constexpr int kStateColumnWidth = 20;
constexpr int kListHeight = 150;
constexpr int kButtonHeight = 28;

}  // namespace

CSysAlarmDlg::CSysAlarmDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CSysAlarmDlg"));
    setWindowTitle(QStringLiteral("System Alarm"));
    setModal(false);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("alarms"));
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({QString(), QString()});
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Neither column is fitted automatically, so the widths that resizeEvent sets hold.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_list->header()->setStretchLastSection(false);
    m_confirm = new QPushButton(QStringLiteral("Confirm"), this);
    m_confirm->setObjectName(QStringLiteral("confirm"));
    m_confirm->setDefault(true);
    connect(m_confirm, &QPushButton::clicked, this, [this] { AskToHide(); });
    // The close box and Esc reject the dialog, which hides it.
    connect(this, &QDialog::rejected, this, [this] { AskToHide(); });

    // As wide as the project's screens; the rows take the width but for the
    // state column and the margins.
    const CScreenList* screens = CScreenList::GetInstance();
    const int width = screens && screens->GetWidth() > 0 ? int(screens->GetWidth()) : 640;
    // Three margins: above the list, between it and the button, and below; 15 + 150 + 28 gives a
    // height of 193.
    resize(width, kMargin * 3 + kListHeight + kButtonHeight);
    if (QWidget* main = parent ? parent->window() : nullptr) {
        const QRect frame = main->frameGeometry();
        // The top edge goes to the main window's mid-height, so the dialog hangs over its lower
        // half.
        move(frame.left(), (frame.top() + frame.bottom()) / 2);
    }
}

CSysAlarmDlg::~CSysAlarmDlg() = default;

void CSysAlarmDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int inner = width() - 10;
    const int listHeight = height() - kMargin * 3 - kButtonHeight;
    m_list->setGeometry(kMargin, kMargin, inner, std::max(listHeight, 0));
    m_confirm->setGeometry(kMargin, kMargin * 2 + std::max(listHeight, 0), inner, kButtonHeight);
    m_list->setColumnWidth(0, kStateColumnWidth);
    m_list->setColumnWidth(1, std::max(width() - 40, 0));
}

void CSysAlarmDlg::SetAlarms(int count, const std::list<QString>& messages)
{
    m_list->clear();
    const QIcon state = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    int row = 0;
    // Stops at the shorter of count and the list; a count of 0 leaves the window empty.
    for (auto it = messages.begin(); it != messages.end() && row < count; ++it, ++row) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setIcon(0, state);
        item->setText(1, *it);
    }
}

void CSysAlarmDlg::AskToHide()
{
    // Confirm does not close the dialog itself: the click only posts this message.
    platform::PostMsg(CProductInfo::GetMainWindow(), UM_HIDE_SYSTEM_ALARM, 0, 0);
}
