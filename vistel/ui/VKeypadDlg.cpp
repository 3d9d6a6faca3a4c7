/*
 * Shows an on-screen keyboard with a one-line edit and reports Enter or Esc to its owner window.
 * One key list drives layout, hit testing and painting, and pointers into it identify keys. A
 * mouse release on the pressed key goes through Perform to PerformSpecial or TypeCharacter; the
 * latter asks ActiveLegend what the key means now and passes jamo to the composer. The composer's
 * edits apply to the character before the cursor, so cursor keys, Clear and incoming text commit
 * the syllable first. Caps Lock is kept in a device bit with a local fallback, the other modifiers
 * in the dialog.
 */
#include "vistel/ui/VKeypadDlg.h"

#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "platform/QtPoster.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/drawing/FontBufferManager.h"
#include "vistel/input/InputBufferAdapter.h"
#include "vistel/texts/TextDirectElem.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int kMaxWidth = 640;
constexpr int kMaxHeight = 480;
// On a display of 480 pixels or more in height the dialog becomes int(480 * 0.7 + 0.5) = 336
// pixels high.
constexpr double kHeightShare = 0.7;
constexpr int kEditMargin = 100;
const QColor kDigitColor(128, 192, 128);
const QColor kLetterColor(192, 192, 128);
const QColor kFunctionColor(128, 128, 192);
const QColor kOtherColor(192, 192, 192);
const QColor kPressedColor(0, 190, 250);

using Key = CVKeypadDlg::Key;

// A row mark has no characters and carries its row number in the width field, where KeyRect reads
// it.
Key Row(int number)
{
    return Key{0, 0, {}, {}, number};
}

// A special key has 0 as its normal character and keeps its code in the place of the shifted one.
Key SpecialKey(uint16_t code, int width)
{
    return Key{0, code, {}, {}, width};
}

Key Char(char16_t normal, char16_t shifted, int width = 10, const char16_t* jamo = u"",
         const char16_t* shiftedJamo = u"")
{
    return Key{normal, shifted, QString::fromUtf16(jamo), QString::fromUtf16(shiftedJamo), width};
}

Key Letter(char16_t letter, const char16_t* jamo, const char16_t* shiftedJamo = u"")
{
    return Char(letter, char16_t(letter - u'a' + u'A'), 10, jamo, shiftedJamo);
}

bool IsLetter(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

// Codes from 112 are function keys, 112 giving F1. The other labels are indexed by distance from
// kTab, so their order must follow the key codes; an unknown code shows the error text.
QString SpecialLabel(uint16_t code)
{
    static const char16_t* const labels[] = {u"Tab",  u"Caps", u"Shift", u"Ctrl", u"BSpace", u"Enter", u"Alt",
                                             u"Wnd",  u"",     u"",      u"",     u"",       u"Esc",   u"PgUp",
                                             u"PgDn", u"Home", u"End",   u"Ins",  u"Del",    u"WWW",   u"한/영",
                                             u"Clear"};
    if (code >= 112)
        return QStringLiteral("F%1").arg(code - 111);
    if (code >= CVKeypadDlg::kTab && code <= CVKeypadDlg::kClear)
        return QString::fromUtf16(labels[code - CVKeypadDlg::kTab]);
    return QStringLiteral("#ERR#");
}

// Light comes from the top left: a raised frame is white there and dark at the bottom right, and a
// sunken one swaps the two.
void DrawFrame(QPainter& painter, const QRect& rect, bool sunken)
{
    const QColor light = sunken ? Qt::darkGray : Qt::white;
    const QColor dark = sunken ? Qt::white : Qt::darkGray;
    painter.setPen(light);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(dark);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

void DrawArrow(QPainter& painter, const QRect& rect, uint16_t code)
{
    const int size = std::min(rect.width(), rect.height()) / 3;
    const QPoint c = rect.center();
    const QPoint tip = code == CVKeypadDlg::kLeft ? QPoint(c.x() - size, c.y()) : QPoint(c.x() + size, c.y());
    const QPoint tail = code == CVKeypadDlg::kLeft ? QPoint(c.x() + size, c.y()) : QPoint(c.x() - size, c.y());
    // The strokes of the arrow head run from the tip back towards the tail, so their direction
    // flips with the arrow.
    const int back = code == CVKeypadDlg::kLeft ? size / 2 : -size / 2;
    painter.setPen(Qt::black);
    painter.drawLine(tail, tip);
    painter.drawLine(tip, tip + QPoint(back, -size / 2));
    painter.drawLine(tip, tip + QPoint(back, size / 2));
}

}  // namespace

CVKeypadDlg::CVKeypadDlg(QWidget* parent, platform::WindowId owner, uint16_t ticketType, const QFont& font,
                         int maxLength, const QString& text)
    : QDialog(parent), m_owner(owner), m_ticketType(ticketType), m_baseFont(font)
{
    setWindowTitle(QStringLiteral("Keyboard"));
    if (platform::QtPoster* poster = platform::QtPoster::Installed())
        m_id = poster->Bind(this);
    m_edit = new QLineEdit(this);
    // The edit holds half the adapter's length in characters.
    m_edit->setMaxLength(std::max(1, maxLength / 2));
    m_edit->setText(text);
    BuildKeys();
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect display = screen ? screen->geometry() : QRect(0, 0, kMaxWidth, kMaxHeight);
    move(display.topLeft());
    resize(std::min(display.width(), kMaxWidth),
           int(std::min(display.height(), kMaxHeight) * kHeightShare + 0.5));
    // A widget not yet shown gets its resize event only when it is shown, so the first layout is
    // done here. It needs both the edit and the keys to exist.
    Layout();
}

CVKeypadDlg::~CVKeypadDlg()
{
    // Caps Lock is stored outside the dialog and would otherwise stay on after it is gone.
    ReleaseModifiers();
    if (m_adapter)
        m_adapter->SetKeypadDlg(nullptr);
    if (platform::QtPoster* poster = platform::QtPoster::Installed(); poster && m_id)
        poster->Unbind(m_id);
}

void CVKeypadDlg::InstallAsKeyboard()
{
    // The factory builds a keyboard for each ticket. Without an adapter it falls back to a default
    // font, an empty text and a length of 2, which the constructor halves to one character.
    CSystemWindowTicket::SetDialogFactory([](platform::WindowId parent, CSystemWindowTicket& ticket) {
        CInputVKeypadAdapter* adapter = ticket.GetAdapter();
        platform::QtPoster* poster = platform::QtPoster::Installed();
        auto* owner = poster ? qobject_cast<QWidget*>(poster->Find(parent)) : nullptr;
        QFont font;
        if (adapter && adapter->GetTextElement())
            font = CFontBufferManager::FontFromLogFont(adapter->GetTextElement()->GetLogFont());
        auto* dialog = new CVKeypadDlg(owner, parent, ticket.GetTicketType(), font,
                                       adapter ? adapter->GetLength() : 2,
                                       adapter ? adapter->GetInputText() : QString());
        dialog->SetAdapter(adapter);
        dialog->show();
        return static_cast<CTicketWindow*>(dialog);
    });
}

void CVKeypadDlg::SetAdapter(CInputVKeypadAdapter* adapter)
{
    m_adapter = adapter;
    if (adapter)
        adapter->SetKeypadDlg(this);
}

QString CVKeypadDlg::FetchText()
{
    // The text already contains the syllable being composed; committing only makes the next jamo
    // start a new one.
    m_composer.Commit();
    return m_edit->text();
}

// Widths are in tenths of a column. Each row adds up to 138, for example 12 + 10 * 10 + 26 in the
// first, so that all rows end at the same right edge; a changed width needs a balancing change in
// its row. The list must not be rebuilt while m_pressed points into it.
void CVKeypadDlg::BuildKeys()
{
    m_keys = {
        Row(0), SpecialKey(kEsc, 12), Char(u'1', u'!'), Char(u'2', u'@'), Char(u'3', u'#'), Char(u'4', u'$'),
        Char(u'5', u'%'), Char(u'6', u'^'), Char(u'7', u'&'), Char(u'8', u'*'), Char(u'9', u'('), Char(u'0', u')'),
        SpecialKey(kBackspace, 26),
        Row(1), Char(u'`', u'~', 12), Letter(u'q', u"ㅂ", u"ㅃ"), Letter(u'w', u"ㅈ", u"ㅉ"),
        Letter(u'e', u"ㄷ", u"ㄸ"), Letter(u'r', u"ㄱ", u"ㄲ"), Letter(u't', u"ㅅ", u"ㅆ"), Letter(u'y', u"ㅛ"),
        Letter(u'u', u"ㅕ"), Letter(u'i', u"ㅑ"), Letter(u'o', u"ㅐ", u"ㅒ"), Letter(u'p', u"ㅔ", u"ㅖ"),
        Char(u'[', u'{', 13), Char(u']', u'}', 13),
        Row(2), SpecialKey(kCaps, 18), Letter(u'a', u"ㅁ"), Letter(u's', u"ㄴ"), Letter(u'd', u"ㅇ"),
        Letter(u'f', u"ㄹ"), Letter(u'g', u"ㅎ"), Letter(u'h', u"ㅗ"), Letter(u'j', u"ㅓ"), Letter(u'k', u"ㅏ"),
        Letter(u'l', u"ㅣ"), Char(u';', u':'), Char(u'\'', u'"'), Char(u'\\', u'|'),
        Row(3), SpecialKey(kShift, 22), Letter(u'z', u"ㅋ"), Letter(u'x', u"ㅌ"), Letter(u'c', u"ㅊ"),
        Letter(u'v', u"ㅍ"), Letter(u'b', u"ㅠ"), Letter(u'n', u"ㅜ"), Letter(u'm', u"ㅡ"), Char(u',', u'<'),
        Char(u'.', u'>'), Char(u'/', u'?'), SpecialKey(kDelete, 16),
        Row(4), SpecialKey(kCtrl, 12), Char(u' ', u' ', 35), SpecialKey(kHangul, 12), Char(u'-', u'_'), Char(u'=', u'+'),
        SpecialKey(kLeft, 10), SpecialKey(kRight, 10), SpecialKey(kClear, 19), SpecialKey(kEnter, 20),
    };
}

// The widest row sets the column unit, and one extra row is reserved at the top for the edit. At
// 640 x 336 with 138 tenths and five rows, a column is 640 / 13.8 = 46.4 pixels and a row 336 / 6
// = 56. The smaller, cut to 46, gives a key font of 18 pixels and an edit font of 41.
void CVKeypadDlg::Layout()
{
    int widest = 0;
    int rows = 0;
    int width = 0;
    for (const Key& key : m_keys) {
        if (key.IsRow()) {
            ++rows;
            width = 0;
            continue;
        }
        width += std::abs(key.width);
        widest = std::max(widest, width);
    }
    m_columnUnit = widest > 0 ? this->width() / (widest / 10.0) : 1;
    m_rowHeight = std::max(1, this->height() / (rows + 1));
    const int size = int(std::min(m_columnUnit, double(m_rowHeight)));
    m_keyFont = m_baseFont;
    m_keyFont.setPixelSize(std::max(1, int(0.4 * size + 0.5)));
    QFont editFont = m_baseFont;
    editFont.setPixelSize(std::max(1, int(0.9 * size + 0.5)));
    m_edit->setFont(editFont);
    m_edit->setGeometry(kEditMargin, 0, std::max(1, this->width() - 2 * kEditMargin), m_rowHeight);
}

// The target is found by address, so it must be an element of m_keys; a copy gives an empty
// rectangle.
QRect CVKeypadDlg::KeyRect(const Key& target) const
{
    int row = -1;
    double x = 0;
    for (const Key& key : m_keys) {
        if (key.IsRow()) {
            row = key.width;
            x = 0;
            continue;
        }
        // A negative width stretches the key to the right edge of the dialog.
        const double span = key.width < 0 ? width() - x : std::abs(key.width) * m_columnUnit / 10;
        // Both edges are cut to whole pixels from the same running position, so neighbours meet
        // without gaps. At 640 pixels Esc ends at 55.65 and the next key at 102.03, which makes
        // that key 102 - 55 = 47 pixels wide.
        if (&key == &target)
            return QRect(int(x), (row + 1) * m_rowHeight, int(x + span) - int(x), m_rowHeight);
        x += span;
    }
    return {};
}

// Null when the point lies on no key, as in the top row beside the edit.
const Key* CVKeypadDlg::KeyAt(QPoint point) const
{
    for (const Key& key : m_keys) {
        if (!key.IsRow() && KeyRect(key).contains(point))
            return &key;
    }
    return nullptr;
}

const Key* CVKeypadDlg::FindSpecial(uint16_t code) const
{
    const auto it = std::find_if(m_keys.begin(), m_keys.end(),
                                 [code](const Key& key) { return key.IsSpecial() && key.second == code; });
    return it == m_keys.end() ? nullptr : &*it;
}

// Row marks and special keys have 0 here, so a search for 0 finds one of them and not a character.
const Key* CVKeypadDlg::FindCharacter(char16_t normal) const
{
    const auto it =
        std::find_if(m_keys.begin(), m_keys.end(), [normal](const Key& key) { return key.normal == normal; });
    return it == m_keys.end() ? nullptr : &*it;
}

// The device bit wins whenever it can be read; the dialog's own copy counts only when the read
// fails.
bool CVKeypadDlg::IsCapsLock() const
{
    uint8_t caps = 0;
    if (CSpecialDevManager::sReadHSDevice(HS_BIT_KEYPAD_CAPS, &caps, 1, false))
        return caps != 0;
    return m_capsWithoutPanel;
}

void CVKeypadDlg::SetCapsLock(bool on)
{
    // The local copy is set as well, so that IsCapsLock still answers correctly if the device
    // cannot be read.
    m_capsWithoutPanel = on;
    const uint8_t caps = on ? 1 : 0;
    CSpecialDevManager::sWrite2HSDevice(HS_BIT_KEYPAD_CAPS, &caps, 1, false);
}

// What the key would type now, or empty if nothing: with Ctrl on, no key types a character.
// DrawKey uses the same answer to choose the bold legend.
QString CVKeypadDlg::ActiveLegend(const Key& key) const
{
    if (key.IsSpecial() || key.IsRow() || m_ctrl)
        return {};
    // Caps Lock has no effect on jamo, and Shift on a key without a second jamo gives the plain
    // one.
    if (m_hangul && !key.jamo.isEmpty())
        return (m_shift && !key.shiftedJamo.isEmpty()) ? key.shiftedJamo : key.jamo;
    // Caps Lock and Shift cancel each other for letters: with both on, q stays q. Other characters
    // follow Shift alone.
    if (IsLetter(key.normal))
        return QString(QChar(IsCapsLock() != m_shift ? key.second : key.normal));
    return QString(QChar(m_shift ? key.second : key.normal));
}

// ---- Keys ----

void CVKeypadDlg::ApplyHangul(const CHangulComposer::Edit& edit)
{
    // Removing before inserting makes room, so a syllable can still change when the edit is at its
    // maximum length.
    for (int i = 0; i < edit.remove; ++i)
        m_edit->backspace();
    m_edit->insert(edit.insert);
}

void CVKeypadDlg::TypeCharacter(const Key& key)
{
    const QString legend = ActiveLegend(key);
    if (!legend.isEmpty()) {
        if (CHangulComposer::IsJamo(legend.front())) {
            ApplyHangul(m_composer.Feed(legend.front()));
        } else {
            // A character that is not a jamo ends the syllable, so a later jamo does not replace
            // this character.
            m_composer.Commit();
            m_edit->insert(legend);
        }
    }
    // Ctrl and Alt last for one character key, while Shift stays on until it is pressed again.
    m_ctrl = false;
    m_alt = false;
}

void CVKeypadDlg::Backspace()
{
    if (m_ctrl)
        return;
    // While a syllable is being composed, this takes back its last step, as from 한 to 하; otherwise
    // it erases a whole character.
    CHangulComposer::Edit edit;
    if (m_composer.Backspace(edit))
        ApplyHangul(edit);
    else
        m_edit->backspace();
}

// Only reports the key, with this dialog's id, to the owner. The dialog neither hides nor closes
// itself here.
void CVKeypadDlg::Finish(uint16_t key)
{
    m_composer.Commit();
    platform::PostMsg(m_owner, UM_VKEYPAD_DONE, uintptr_t(m_id), key);
}

void CVKeypadDlg::PerformSpecial(uint16_t code)
{
    // These keys return before the commit below, so the syllable stays open. Shift needs this: ㅇ,
    // ㅣ, Shift, ㅅ must give 있, with ㅆ joining as the final.
    switch (code) {
    case kCaps: SetCapsLock(!IsCapsLock()); return;
    case kShift: m_shift = !m_shift; return;
    case kCtrl: m_ctrl = !m_ctrl; return;
    case kAlt: m_alt = !m_alt; return;
    case kBackspace: Backspace(); return;
    default: break;
    }
    // The remaining keys may move the cursor or change the text, after which the composer's next
    // edit would remove the wrong character.
    m_composer.Commit();
    switch (code) {
    case kLeft: m_edit->cursorBackward(false); break;
    case kRight: m_edit->cursorForward(false); break;
    case kHome: m_edit->home(false); break;
    case kEnd: m_edit->end(false); break;
    case kDelete: m_edit->del(); break;
    case kClear: m_edit->clear(); break;
    case kHangul: m_hangul = !m_hangul; break;
    case kEnter: Finish(KEYPAD_KEY_ENTER); break;
    case kEsc: Finish(KEYPAD_KEY_CANCEL); break;
    default: break;  // Tab, Windows, page and vertical keys have nothing to do in one line
    }
}

void CVKeypadDlg::Perform(const Key& key)
{
    if (key.IsSpecial())
        PerformSpecial(key.second);
    else
        TypeCharacter(key);
    // The whole dialog is redrawn because a modifier or language key changes the legends of many
    // keys.
    update();
}

// ---- Events ----

bool CVKeypadDlg::event(QEvent* event)
{
    if (event->type() == platform::MessageEvent::EventType()) {
        auto* message = static_cast<platform::MessageEvent*>(event);
        if (message->Message() == UM_VKEYPAD_SET_TEXT) {
            // The text is about to be replaced, so the composer must forget the syllable it was
            // changing.
            m_composer.Commit();
            // The message carries the address of a zero-terminated UTF-16 text, which must stay
            // valid until it is handled here. A null address asks for the adapter's prefill text,
            // or an empty one without an adapter.
            const auto* text = reinterpret_cast<const char16_t*>(message->WParam());
            if (text)
                m_edit->setText(QString::fromUtf16(text));
            else
                m_edit->setText(m_adapter ? m_adapter->GetPrefillText() : QString());
            m_edit->end(false);
            m_edit->setFocus();
            return true;
        }
    }
    return QDialog::event(event);
}

void CVKeypadDlg::ResetIdleTime() const
{
    if (CSpecialDevManager* manager = CSpecialDevManager::GetInstance())
        manager->ResetIdleTimeCounter();
}

void CVKeypadDlg::mousePressEvent(QMouseEvent* event)
{
    ResetIdleTime();
    // Another button clears the pressed key, so pressing it while the left one is down cancels the
    // key.
    m_pressed = event->button() == Qt::LeftButton ? KeyAt(event->position().toPoint()) : nullptr;
    update();
}

void CVKeypadDlg::mouseReleaseEvent(QMouseEvent* event)
{
    ResetIdleTime();
    const Key* pressed = m_pressed;
    // Cleared before the key acts, so any repaint from then on shows it released.
    m_pressed = nullptr;
    // A key acts only when the button goes down and up on it.
    if (pressed && event->button() == Qt::LeftButton && KeyAt(event->position().toPoint()) == pressed)
        Perform(*pressed);
    update();
}

void CVKeypadDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape on a real keyboard report the same as the keys on screen. Left to QDialog,
    // Escape would reject the dialog and hide it without telling the owner.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Finish(KEYPAD_KEY_ENTER);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        Finish(KEYPAD_KEY_CANCEL);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CVKeypadDlg::closeEvent(QCloseEvent* event)
{
    // The title-bar close only hides the keyboard; the ticket stays until the
    // gateway closes it.
    event->ignore();
    hide();
    // Indexed by ticket type, so the order must match the type numbers; a type beyond the table
    // sends no message.
    static constexpr uint32_t closed[] = {UM_OBJECT_WND_CLOSED, UM_KEYPAD_WND_CLOSED, UM_GLOBAL_WND_CLOSED,
                                          UM_ALARM_DETAILS_CLOSED};
    if (m_ticketType < std::size(closed))
        platform::SendMsg(m_owner, closed[m_ticketType], uintptr_t(m_id), 0);
    ReleaseModifiers();
}

// Turns off the modifiers and ends the syllable, but leaves the Hangul mode as it is. The device
// is written only if Caps Lock is on.
void CVKeypadDlg::ReleaseModifiers()
{
    if (IsCapsLock())
        SetCapsLock(false);
    m_shift = m_ctrl = m_alt = false;
    m_composer.Commit();
}

void CVKeypadDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Key rectangles and fonts depend on the dialog's size, so they are worked out again before
    // the redraw.
    Layout();
    update();
}

// ---- Drawing ----

void CVKeypadDlg::DrawKey(QPainter& painter, const Key& key, bool pressed) const
{
    // One pixel is left free on each side, which gives a gap of two between neighbouring keys.
    const QRect rect = KeyRect(key).adjusted(1, 1, -1, -1);
    // Character keys get code 0, so that their shifted character is not mistaken for a special
    // key's code.
    const uint16_t code = key.IsSpecial() ? key.second : 0;
    const bool lit = (code == kCaps && IsCapsLock()) || (code == kShift && m_shift) || (code == kCtrl && m_ctrl) ||
                     (code == kAlt && m_alt) || (code == kHangul && m_hangul);
    QColor fill = kOtherColor;
    if (key.normal >= u'0' && key.normal <= u'9')
        fill = kDigitColor;
    else if (IsLetter(key.normal))
        fill = kLetterColor;
    else if (code >= 112 && code <= 123)
        fill = kFunctionColor;
    // The pressed colour goes before the white of a modifier that is on; both states draw the
    // frame sunken.
    painter.fillRect(rect, pressed ? kPressedColor : (lit ? QColor(Qt::white) : fill));
    DrawFrame(painter, rect, lit || pressed);

    const QString active = ActiveLegend(key);
    const auto legend = [&](const QString& text, const QRect& area, int flags) {
        QFont font = m_keyFont;
        // Bold marks the legend the key would type now. With Ctrl on, the active legend is empty
        // and none is bold.
        font.setBold(!text.isEmpty() && text == active);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(area, flags, text);
    };
    const QRect inner = rect.adjusted(3, 1, -3, -1);
    if (key.IsSpecial()) {
        if (code == kLeft || code == kRight)
            DrawArrow(painter, rect, code);
        else
            legend(SpecialLabel(code), rect, Qt::AlignCenter);
    } else if (IsLetter(key.normal)) {
        // Worked out apart from ActiveLegend, which answers the jamo in Hangul mode, so the corner
        // shows the Latin letter in its current case in both modes.
        const QChar latin(IsCapsLock() != m_shift ? key.second : key.normal);
        legend(QString(latin), inner, Qt::AlignLeft | Qt::AlignTop);
        legend(key.shiftedJamo, inner, Qt::AlignRight | Qt::AlignTop);
        legend(key.jamo, inner, Qt::AlignHCenter | Qt::AlignBottom);
    } else if (key.normal != u' ') {
        legend(QString(QChar(key.second)), inner, Qt::AlignLeft | Qt::AlignTop);
        legend(QString(QChar(key.normal)), rect, Qt::AlignCenter);
    }
}

void CVKeypadDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    for (const Key& key : m_keys) {
        // Row marks take no space on screen and are skipped; the pressed key is recognised by its
        // address in the list.
        if (!key.IsRow())
            DrawKey(painter, key, &key == m_pressed);
    }
}
