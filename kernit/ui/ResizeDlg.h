#pragma once

#include "kernit/resources/MenuResource.h"
#include "kernit/ui/ItemCtrl.h"

#include <QDialog>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// A dialog that moves and sizes its controls when it is resized, after rules
// given per control and side (CItemCtrl), and that takes the texts of its
// title and controls from the menu-resource INI of the font manager when
// there is one. A derived dialog builds its controls in its constructor with
// absolute positions and their numbers (SetDlgCtrlID); at the first show every
// control gets proportional rules, which OnInitDialog overrides may replace
// through _AddControl.
class CResizeDlg : public QDialog {
public:
    // The font manager's face, size and texts for dialogs.
    using MenuResource = kernit::MenuResource;
    // Installs (or, with nothing, removes) the font manager's resources. Until
    // then dialogs keep their own font and texts.
    static void SetMenuResource(std::optional<MenuResource> resource);
    static void ResetForTesting();

    explicit CResizeDlg(unsigned templateId, QWidget* parent = nullptr);
    ~CResizeDlg() override;

    unsigned GetTemplateId() const { return m_nTemplateId; }

    // Stores rect (or, when null, the control's current rectangle) as the
    // control's layout; 0, or 0xFFFFFFFF when the control has no entry.
    uint32_t UpdateControlRect(int id, const QRect* rect);
    // The dialog's font becomes the system dialogs' size plus delta.
    void AdjustFontSize(int16_t delta);

    // Runs the dialog modally and returns its result: IDOK when accepted,
    // IDCANCEL when rejected or closed, else what done() was given.
    virtual int DoModal();
    // Shows the dialog modeless under parent.
    virtual bool Create(unsigned templateId, QWidget* parent);

    // What the background erase paints: the client area without the stored
    // rectangles of the visible controls that are excluded from it
    // (ITEMCTRL_EXCLUDE_ERASE; of a combo box only its field, as its list is
    // closed), so those controls do not flicker.
    QRegion EraseRegion() const;

    const CItemCtrl* GetItem(int id) const;
    const std::vector<CItemCtrl>& GetItems() const { return m_items; }
    QSize GetMinimumSize() const { return m_minSize; }
    bool IsReadyForResize() const { return m_bReady; }

protected:
    // Reads the localised texts, gives every control proportional rules and
    // makes the dialog ready for resizing. Runs once, before the first show.
    virtual bool OnInitDialog();
    // Lays the controls out for the dialog's new size.
    virtual void OnSize();
    virtual void _AddControl(int id, int leftRule, int rightRule, int topRule, int bottomRule, uint32_t flags,
                             double ratioX, double ratioCx, double ratioY, double ratioCy);
    void _SetReadyForResize(bool ready = true) { m_bReady = ready; }

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct LocalText {
        int id;
        QString text;
    };

    QRect ClientRectOnScreen() const;
    void ReadLocalTexts();
    void ReadLocalSection(const MenuResource& resource, const QString& section);
    void ApplyMenuFont();
    void EnsureInitialised();

    unsigned m_nTemplateId;
    QRect m_rcLast;
    QRect m_rcInit;
    // The client rectangle at the previous resize, which tells a resize from
    // a move. Each dialog keeps its own.
    QRect m_rcEdges;
    bool m_bReady = false;
    bool m_bInitialised = false;
    QSize m_minSize{32, 32};
    std::vector<CItemCtrl> m_items;
    std::vector<LocalText> m_texts;
    bool m_bAdjustFont = false;
    int16_t m_nFontDelta = 0;
};
