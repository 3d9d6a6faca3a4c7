/*
 * Shows a box with version texts, a guide link and an OK button, taking title, icon and button
 * text from the current language bundle where there is one. The constructor fills the box and
 * files its text labels by control id, which is how ControlText finds them. DoModal holds a
 * CResManager of its own while the box runs, as the constructor's ends with the constructor.
 */
#include "farview/shell/AboutDlg.h"

#include "farview/shell/LanguageBundle.h"
#include "farview/shell/NumberFormat.h"
#include "farview/shell/ResManager.h"
#include "farview/shell/UserGuide.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr uint32_t kCompatibleFormat = 118;  // "Compatible with Orsa Panel version %d.%02d[B%d]"

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    CResManager res;
    m_strVersion = QString::asprintf("%s %d.%02d(%s)", "Nim-Win", 2, 10, "Apr 12 2018");
    // The three numbers fill the format in order, so its end reads 2.10[B22].
    const QString compatible = FormatNumbers(CResManager::LoadString(kCompatibleFormat), {2, 10, 22});

    const CLanguageBundle* bundle = CResManager::Current();
    const auto dialog = bundle ? bundle->Dialog(kTemplate) : std::nullopt;
    setWindowTitle(dialog ? dialog->title : QString());
    auto* layout = new QVBoxLayout(this);
    if (bundle) {
        auto* icon = new QLabel(this);
        icon->setPixmap(bundle->Icon(128).pixmap(32, 32));
        layout->addWidget(icon);
    }
    const std::pair<int, QString> texts[] = {{IDC_VERSION, m_strVersion}, {IDC_COMPATIBLE, compatible}};
    for (const auto& [id, text] : texts) {
        auto* label = new QLabel(text, this);
        layout->addWidget(label);
        m_controls[id] = label;
    }
    // The program's name as a link to its user guide; the box steps aside
    // for the guide, which a modal box would otherwise hold out of reach.
    auto* link = new QLabel(QStringLiteral("<a href=\"guide\">Farview</a>"), this);
    // QLabel does not open links itself by default, so activating this one just emits
    // linkActivated.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setToolTip(QStringLiteral("Opens the user guide"));
    connect(link, &QLabel::linkActivated, this, [this] {
        // Read before accept ends the box, so the guide gets the window behind it, not the closing
        // box.
        QWidget* owner = parentWidget();
        accept();
        CUserGuide::Show(owner);
    });
    layout->addWidget(link);
    m_controls[IDC_LINK] = link;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // Without a text in the bundle the button keeps Qt's own caption.
    if (dialog && !dialog->ControlText(1).isEmpty())
        buttons->button(QDialogButtonBox::Ok)->setText(dialog->ControlText(1));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

int CAboutDlg::DoModal()
{
    CResManager res;
    return exec();
}

QString CAboutDlg::ControlText(int id) const
{
    // The link comes back as its raw markup; the icon and the OK button are not filed here and
    // yield an empty text.
    auto it = m_controls.find(id);
    return it == m_controls.end() ? QString() : it->second->text();
}
