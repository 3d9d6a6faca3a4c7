/*
 * Shows two step keys whose presses go to the hardware first and change the current value only
 * when the hardware answers 0. The settings are read on the first show, and a changed value goes
 * back into them on close. Closing posts a message to the owner and leaves the dialog alive. An
 * event filter on the dialog and on both keys restarts the idle count.
 */
#include "farview/runtime/RuntimeContrastDlg.h"

#include "farview/runtime/RuntimeModals.h"
#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/system/HWWrap.h"
#include "kernit/ui/DialogControls.h"
#include "tagpool/special/SpecialDevManager.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace {

// Any touch on the dialog counts as activity: the panel's idle time starts
// again, its count as well as the word that shows it.
void ResetIdleTimeCounter()
{
    if (CSpecialDevManager* special = CSpecialDevManager::GetInstance())
        special->ResetIdleTimeCounter();
}

}  // namespace

CRuntimeContrastDlg::CRuntimeContrastDlg(QWidget* parent, platform::WindowId owner)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_owner(owner)
{
    // Template 183: the two step keys under a caption.
    setWindowTitle(QStringLiteral("Contrast"));
    auto* label = new QLabel(QStringLiteral("Display contrast"), this);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(8, 8, 184, 24);
    const struct {
        int id;
        const char* text;
        int x;
    } keys[] = {{IDC_CONTRAST_DOWN, "Down", 8}, {IDC_CONTRAST_UP, "Up", 104}};
    for (const auto& k : keys) {
        auto* key = new QPushButton(QString::fromLatin1(k.text), this);
        key->setGeometry(k.x, 40, 88, 36);
        // Without this, Enter in the dialog could press one of the step keys.
        key->setAutoDefault(false);
        SetDlgCtrlID(key, k.id);
        WatchPresses(key);
    }
    connect(qobject_cast<QPushButton*>(GetDlgItem(this, IDC_CONTRAST_UP)), &QPushButton::clicked, this,
            [this] { OnContrastUp(); });
    connect(qobject_cast<QPushButton*>(GetDlgItem(this, IDC_CONTRAST_DOWN)), &QPushButton::clicked, this,
            [this] { OnContrastDown(); });
    WatchPresses(this);
    setFixedSize(200, 84);
}

CRuntimeContrastDlg::~CRuntimeContrastDlg() = default;

void CRuntimeContrastDlg::WatchPresses(QWidget* widget)
{
    widget->installEventFilter(this);
}

bool CRuntimeContrastDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease)
        ResetIdleTimeCounter();
    // The filter only observes: the press goes on to the widget as usual.
    return QDialog::eventFilter(watched, event);
}

void CRuntimeContrastDlg::showEvent(QShowEvent* event)
{
    if (!m_bInitialised)
        OnInitDialog();
    QDialog::showEvent(event);
}

bool CRuntimeContrastDlg::OnInitDialog()
{
    // Set before the message box below, whose event loop could bring another show event and a
    // second initialisation.
    m_bInitialised = true;
    if (!m_settings.ReadDataFromFile()) {
        RuntimeMessageBox(this, QStringLiteral("Not found configuration file."), QMessageBox::Warning);
        done(QDialog::Accepted);
        return true;
    }
    m_nInitial = m_nCurrent = m_settings.GetContrast();
    return true;
}

int CRuntimeContrastDlg::WriteContrast(uint32_t value)
{
    CHWWrap* hardware = CHWWrap::GetInstance();
    return hardware ? hardware->ETCWrite(kContrastPeripheral, value) : CHWWrap::kNoLibrary;
}

void CRuntimeContrastDlg::SaveSettings()
{
    m_settings.SaveToFile();
}

int CRuntimeContrastDlg::Step(uint32_t next)
{
    const int result = WriteContrast(next);
    if (result != 0)
        return result;
    m_nCurrent = next;
    return 0;
}

// The bounds hold only at exactly 100 and 1: a stored value beyond them
// steps by one either way.
int CRuntimeContrastDlg::OnContrastUp()
{
    // 99 steps to 100; at 100 the same value is written to the hardware again.
    return Step(m_nCurrent == kHighest ? kHighest : m_nCurrent + 1);
}

int CRuntimeContrastDlg::OnContrastDown()
{
    return Step(m_nCurrent == kLowest ? kLowest : m_nCurrent - 1);
}

void CRuntimeContrastDlg::closeEvent(QCloseEvent* event)
{
    // Stepping up and back down leaves the two values equal, so nothing is saved. After a failed
    // read both are still 0.
    if (m_nCurrent != m_nInitial && m_nCurrent != 0) {
        m_settings.SetContrast(static_cast<uint16_t>(m_nCurrent));
        SaveSettings();
    }
    if (m_owner != 0)
        platform::PostMsg(m_owner, UM_CLOSE_CONTRAST_DLG);
    // The owner destroys the dialog; it never closes itself.
    event->ignore();
}

void CRuntimeContrastDlg::reject()
{
    // Goes through closeEvent, so Escape also keeps a changed value and tells the owner; the base
    // class would only hide the dialog.
    close();
}
