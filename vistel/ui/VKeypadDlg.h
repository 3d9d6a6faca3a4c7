#pragma once

#include "platform/Poster.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/ui/HangulComposer.h"
#include "vistel/windows/WindowTicket.h"

#include <QDialog>
#include <QFont>

#include <cstdint>
#include <vector>

class QLineEdit;

// The virtual keyboard of character inputs whose keypad is the system
// keyboard: a QWERTY layout with two-set Korean legends and a Korean/English
// switch, drawn by the dialog itself, above a one-line edit field. The keys
// edit the field's text directly; in Korean mode the jamo of the keys
// compose into syllables (CHangulComposer). Enter and Esc end the input by
// posting UM_VKEYPAD_DONE (768, 1280) to the owner, the screen window, which
// hands the key to the key input gateway.
//
// Shift, Ctrl and Alt latch: a press holds them, the next press lets go.
// Caps Lock is the panel's keypad Caps Lock bit (HS); closing the dialog
// turns it off again. A key acts when the button goes down and up on it.
class CVKeypadDlg : public QDialog, public CTicketWindow, public CVKeypadDlgLink {
public:
    // Special keys, by their code in the key list.
    enum Special : uint16_t {
        kTab = 2, kCaps, kShift, kCtrl, kBackspace, kEnter, kAlt, kWindows, kLeft, kRight, kUp, kDown, kEsc,
        kPageUp, kPageDown, kHome, kEnd, kInsert, kDelete, kWww, kHangul, kClear
    };
    // One key: its normal character (0 for a special key), its shifted
    // character or special code, its Korean legends and its width in tenths
    // of a column unit. A key with both values 0 starts a row.
    struct Key {
        char16_t normal = 0;
        char16_t second = 0;
        QString jamo;
        QString shiftedJamo;
        int width = 0;
        bool IsRow() const { return normal == 0 && second == 0; }
        bool IsSpecial() const { return normal == 0 && second != 0; }
    };

    // owner receives UM_VKEYPAD_DONE and the closed message of ticketType;
    // maxLength is the adapter's length in bytes.
    CVKeypadDlg(QWidget* parent, platform::WindowId owner, uint16_t ticketType, const QFont& font, int maxLength,
                const QString& text);
    ~CVKeypadDlg() override;

    // Makes the keyboard the dialog of every virtual-keyboard ticket.
    static void InstallAsKeyboard();
    // The adapter that fetches the text; it forgets the dialog when it goes.
    void SetAdapter(CInputVKeypadAdapter* adapter);

    platform::WindowId GetId() const override { return m_id; }
    platform::WindowId GetWindowId() const override { return m_id; }
    QString FetchText() override;

    // The key at a point of the dialog, or null.
    const Key* KeyAt(QPoint point) const;
    QRect KeyRect(const Key& key) const;
    const Key* FindSpecial(uint16_t code) const;
    const Key* FindCharacter(char16_t normal) const;
    // The legend a press of the key would type now (empty for special keys).
    QString ActiveLegend(const Key& key) const;
    bool IsShift() const { return m_shift; }
    bool IsCtrl() const { return m_ctrl; }
    bool IsAlt() const { return m_alt; }
    bool IsCapsLock() const;
    bool IsHangul() const { return m_hangul; }
    QLineEdit* Edit() const { return m_edit; }
    const std::vector<Key>& Keys() const { return m_keys; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildKeys();
    void Layout();
    void Perform(const Key& key);
    void PerformSpecial(uint16_t code);
    void TypeCharacter(const Key& key);
    void Backspace();
    void ApplyHangul(const CHangulComposer::Edit& edit);
    void Finish(uint16_t key);
    void SetCapsLock(bool on);
    // Lets every modifier go: Caps Lock off, Shift, Ctrl and Alt up.
    void ReleaseModifiers();
    void DrawKey(QPainter& painter, const Key& key, bool pressed) const;
    void ResetIdleTime() const;

    platform::WindowId m_owner;
    platform::WindowId m_id = 0;
    uint16_t m_ticketType;
    QLineEdit* m_edit = nullptr;
    std::vector<Key> m_keys;
    QFont m_baseFont;
    QFont m_keyFont;
    double m_columnUnit = 1;
    int m_rowHeight = 1;
    bool m_shift = false;
    bool m_ctrl = false;
    bool m_alt = false;
    bool m_hangul = false;
    bool m_capsWithoutPanel = false;
    const Key* m_pressed = nullptr;
    CInputVKeypadAdapter* m_adapter = nullptr;
    CHangulComposer m_composer;
};
