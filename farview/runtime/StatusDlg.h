#pragma once

#include "farview/runtime/StatusControl.h"

#include <QDialog>
#include <QRect>
#include <QSize>

#include <cstdint>

struct CStatusRange;

// The processing-status window: a modeless window with one status control,
// sized from the screen. Mode 0 is a centred window with a caption, mode 1 a
// child of its parent (embedded).
class CStatusDlg : public QDialog {
public:
    enum Mode { kNormal = 0, kEmbedded = 1 };
    static constexpr uint32_t kStylePopupCaptionCentred = 0x80C00800u;
    static constexpr uint32_t kStyleChild = 0x40000000u;

    // The window's place and size in dialog units, as its template holds them.
    struct Template {
        uint32_t style = 0;
        int x = 0;
        int y = 0;
        int cx = 0;
        int cy = 0;
    };

    CStatusDlg(int mode, uint32_t extraStyle);
    ~CStatusDlg() override;

    // The window is modeless only: always -1.
    int DoModal();
    int exec() override;

    // Shows the window under parent with its caption, then its control with
    // the bar's flags, segment count and text.
    bool Create(QWidget* parent, const QString& caption, uint32_t flags, int segments,
                const QString& text);
    // A new reference to the control (null before Create).
    CStatusControlRef GetControl() const { return m_control; }
    // The whole bar for `steps` steps, when there is a control.
    void InitRange(int32_t steps, CStatusRange& range) const;

    const Template& GetTemplate() const { return m_template; }
    int GetMode() const { return m_nMode; }

    // The template and the control's rectangle (left, top, right, bottom in
    // dialog units) for a screen of that size and the dialog base units.
    static Template MakeTemplate(int mode, uint32_t extraStyle, QSize screen, int bx, int by);
    static QRect ControlUnits(int mode, QSize screen, int bx, int by);
    // The base units of the program's font: the average character width and
    // the line height, as dialog units are measured in.
    static QSize DialogBaseUnits();
    // Dialog units to pixels: x in quarters of bx, y in eighths of by.
    static QRect MapDialogRect(const QRect& units, int bx, int by);

protected:
    bool OnInitDialog();

private:
    static QSize ScreenSize();

    int m_nMode = kNormal;
    Template m_template;
    CStatusControlRef m_control;
};
