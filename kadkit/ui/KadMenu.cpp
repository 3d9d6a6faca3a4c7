/*
 * Builds a menu from a JSON resource and keeps its commands up to date by asking the owner about
 * each one. The constructor loads the resource, fills the menu and runs the first update, so the
 * owner must be ready to answer OnUpdateCmdUI by then.
 */
#include "kadkit/ui/KadMenu.h"

#include "platform/DebugLog.h"

#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Menus nest a few levels at most; a deeper resource is cut there.
constexpr int kMaxDepth = 8;

// A separator flag wins over "items", and an entry with neither is a command. Depth starts at 0,
// so a submenu met at depth 8 is still added but stays empty.
void AddItems(QMenu* menu, const QJsonArray& items, int depth)
{
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        if (item.value(QLatin1String("separator")).toBool()) {
            menu->addSeparator();
        } else if (item.contains(QLatin1String("items"))) {
            QMenu* sub = menu->addMenu(item.value(QLatin1String("text")).toString());
            if (depth < kMaxDepth)
                AddItems(sub, item.value(QLatin1String("items")).toArray(), depth + 1);
        } else {
            QAction* action = menu->addAction(item.value(QLatin1String("text")).toString());
            // UpdateMenuItem reads the command id back from here; a missing id becomes 0.
            action->setData(static_cast<unsigned>(item.value(QLatin1String("id")).toInteger()));
        }
    }
}

}  // namespace

void CKadCmdUI::Enable(bool on)
{
    m_action->setEnabled(on);
}

void CKadCmdUI::SetCheck(int check)
{
    // Must come first, because Qt ignores setChecked on an action that is not checkable.
    m_action->setCheckable(true);
    m_action->setChecked(check != 0);
}

void CKadCmdUI::SetText(const QString& text)
{
    m_action->setText(text);
}

CKadMenu::CKadMenu(CKadCmdTarget* owner, unsigned menuId) : m_owner(owner)
{
    QFile file(QStringLiteral(":/menu/%1.json").arg(menuId));
    // On a missing or unreadable resource the menu stays empty and the failure is logged.
    if (!file.open(QIODevice::ReadOnly)) {
        platform::DebugLog(QStringLiteral("menu: no resource holds menu %1").arg(menuId));
        return;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (doc.isNull()) {
        platform::DebugLog(QStringLiteral("menu %1: %2").arg(menuId).arg(error.errorString()));
        return;
    }
    AddItems(this, doc.object().value(QLatin1String("items")).toArray(), 0);
    UpdateMenuItem(nullptr);
}

CKadMenu::~CKadMenu() = default;

QMenu* CKadMenu::GetSubMenu(int position) const
{
    // Separators and plain commands count as positions too; for those the result is null.
    const QList<QAction*> items = actions();
    if (position < 0 || position >= items.size())
        return nullptr;
    return items[position]->menu();
}

void CKadMenu::Popup(const QPoint&)
{
    GetSubMenu(0);
}

void CKadMenu::UpdateMenuItem(QMenu* menu)
{
    // Null stands for the first submenu; other top-level entries are not updated by such a call.
    if (!menu)
        menu = GetSubMenu(0);
    if (!menu)
        return;
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            UpdateMenuItem(sub);
            continue;
        }
        if (action->isSeparator())
            continue;
        CKadCmdUI ui(action->data().toUInt(), action);
        // Enabled before the owner is asked, so a command disabled in an earlier update comes back
        // unless the owner disables it again.
        ui.Enable(true);
        if (m_owner)
            m_owner->OnUpdateCmdUI(ui);
    }
}
