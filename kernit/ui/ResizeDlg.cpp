/*
 * Lays a dialog's controls out again when its client area changes size, and takes its font and
 * texts from the installed menu resource. The first show runs OnInitDialog, which records the
 * starting rectangles, applies the localised texts, enters the numbered children in m_items and
 * then sets m_bReady, without which resizes are ignored. Each later resize compares the client
 * area with m_rcEdges, lets the entries add their moves to one batch, applies it and makes the new
 * rectangle the base of the next layout. Painting uses the same entries to keep controls out of
 * the background fill.
 */
#include "kernit/ui/ResizeDlg.h"

#include "kernit/ui/DialogControls.h"
#include "platform/DialogResult.h"

#include <QPaintEvent>
#include <QPainter>
#include <QFont>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWidget>

namespace {

using kernit::InstalledMenuResource;

// Compares the edges in screen coordinates. When x goes from 100 to 80 and the width from 400 to
// 420, the right edge stays at 500, so only MOVED_LEFT is set.
unsigned MovedEdges(const QRect& before, const QRect& after)
{
    unsigned edges = 0;
    if (before.left() != after.left())
        edges |= MOVED_LEFT;
    if (before.top() != after.top())
        edges |= MOVED_TOP;
    if (before.left() + before.width() != after.left() + after.width())
        edges |= MOVED_RIGHT;
    if (before.top() + before.height() != after.top() + after.height())
        edges |= MOVED_BOTTOM;
    // All four edges moving is the dialog being moved, not resized.
    return edges == (MOVED_LEFT | MOVED_TOP | MOVED_RIGHT | MOVED_BOTTOM) ? 0 : edges;
}

}  // namespace

void CResizeDlg::SetMenuResource(std::optional<MenuResource> resource)
{
    kernit::SetMenuResource(std::move(resource));
}

void CResizeDlg::ResetForTesting()
{
    kernit::SetMenuResource(std::nullopt);
}

CResizeDlg::CResizeDlg(unsigned templateId, QWidget* parent)
    : QDialog(parent), m_nTemplateId(templateId)
{
}

CResizeDlg::~CResizeDlg() = default;

uint32_t CResizeDlg::UpdateControlRect(int id, const QRect* rect)
{
    for (CItemCtrl& item : m_items) {
        if (item.m_nID != id)
            continue;
        if (rect) {
            // The rectangle must be in client coordinates and, for a combo box, reach down to the
            // end of its list, as LayoutRect gives it.
            item.m_rcCtrl = *rect;
        } else if (QWidget* control = GetDlgItem(this, id)) {
            item.m_rcCtrl = LayoutRect(control);
        }
        return 0;
    }
    return 0xFFFFFFFFu;
}

void CResizeDlg::AdjustFontSize(int16_t delta)
{
    // Only records the change. ApplyMenuFont reads it from DoModal and Create, so it has to be set
    // before either is called.
    m_bAdjustFont = true;
    m_nFontDelta = delta;
}

void CResizeDlg::ApplyMenuFont()
{
    const MenuResource* resource = InstalledMenuResource();
    if (!resource || resource->faceName.isEmpty())
        return;
    // A menu size of 9 with a delta of 2 gives 11. A sum of zero or less leaves QFont's default
    // size, as setPointSize needs a positive value.
    const int size = resource->fontSize + (m_bAdjustFont ? m_nFontDelta : 0);
    QFont font(resource->faceName);
    if (size > 0)
        font.setPointSize(size);
    setFont(font);
}

int CResizeDlg::DoModal()
{
    ApplyMenuFont();
    // A dialog closed or rejected ends as cancelled; one ended with done()
    // keeps the result it was given.
    const int result = exec();
    return result == QDialog::Rejected ? IDCANCEL : result;
}

bool CResizeDlg::Create(unsigned templateId, QWidget* parent)
{
    m_nTemplateId = templateId;
    // Passing the window flags along keeps the dialog a window of its own; setParent without them
    // would make it a plain child of parent.
    if (parent != parentWidget())
        setParent(parent, windowFlags());
    setModal(false);
    ApplyMenuFont();
    show();
    return true;
}

QRegion CResizeDlg::EraseRegion() const
{
    QRegion region(rect());
    for (const CItemCtrl& item : m_items) {
        if (!(item.m_dwRules & ITEMCTRL_EXCLUDE_ERASE))
            continue;
        // The stored rectangle is cut out, not the live geometry, so code that moves a control by
        // itself has to call UpdateControlRect. The place of a hidden control is filled, as the
        // control does not paint it.
        const QWidget* control = GetDlgItem(this, item.m_nID);
        if (control && control->isVisible())
            region -= ClosedPart(control, item.m_rcCtrl);
    }
    return region;
}

void CResizeDlg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setClipRegion(EraseRegion() & event->region());
    painter.fillRect(rect(), palette().brush(backgroundRole()));
}

// The pointer leads into m_items, and adding a control can move that storage, so look the entry up
// again after _AddControl.
const CItemCtrl* CResizeDlg::GetItem(int id) const
{
    for (const CItemCtrl& item : m_items) {
        if (item.m_nID == id)
            return &item;
    }
    return nullptr;
}

QRect CResizeDlg::ClientRectOnScreen() const
{
    return QRect(mapToGlobal(QPoint(0, 0)), size());
}

void CResizeDlg::EnsureInitialised()
{
    if (m_bInitialised)
        return;
    // Set before the call, so a show event raised inside OnInitDialog does not start it a second
    // time.
    m_bInitialised = true;
    OnInitDialog();
}

void CResizeDlg::showEvent(QShowEvent* event)
{
    EnsureInitialised();
    QDialog::showEvent(event);
}

void CResizeDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    OnSize();
}

void CResizeDlg::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // A plain move is no resize: the next resize compares its edges with the
    // dialog's new place. A move that comes with a new size (a drag of the
    // left or top edge) leaves the record to the resize that follows.
    if (m_bReady && size() == m_rcLast.size())
        m_rcEdges = ClientRectOnScreen();
}

bool CResizeDlg::OnInitDialog()
{
    m_rcInit = m_rcLast = ClientRectOnScreen();
    // Taken with the window frame, because OnSize compares it with the frame's size too.
    m_minSize = frameGeometry().size();

    ReadLocalTexts();
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow())
            continue;
        const int id = GetDlgCtrlID(child);
        if (!m_texts.empty() && id != -1) {
            // The first text that is not empty wins. ReadLocalTexts reads the Common section
            // first, so its text for a number comes before the one in the dialog's own section.
            for (const LocalText& text : m_texts) {
                if (text.id == id && !text.text.isEmpty()) {
                    SetWindowText(child, text.text);
                    break;
                }
            }
        }
        if (id != -1)
            _AddControl(id, 4, 4, 4, 4, 0, -1, -1, -1, -1);
    }

    m_rcEdges = ClientRectOnScreen();
    // Comes after the loop, so a resize during the set-up cannot lay out a half-filled list.
    m_bReady = true;
    return true;
}

void CResizeDlg::ReadLocalTexts()
{
    const MenuResource* resource = InstalledMenuResource();
    if (!resource || !resource->value)
        return;
    ReadLocalSection(*resource, QStringLiteral("Common"));
    // The dialog's own section is named by its template number in decimal, so template 130 reads
    // section "130".
    const QString own = QString::number(m_nTemplateId);
    if (auto title = resource->value(own, QStringLiteral("TitleOutStr")); title && !title->isEmpty())
        setWindowTitle(*title);
    ReadLocalSection(*resource, own);
}

void CResizeDlg::ReadLocalSection(const MenuResource& resource, const QString& section)
{
    const std::optional<QString> countText = resource.value(section, QStringLiteral("Count"));
    const std::optional<int64_t> count = countText ? ScanLeadingInt(*countText) : std::nullopt;
    if (!count)
        return;
    // A Count of 2 reads ResIDs0 with OutStr0 and ResIDs1 with OutStr1. A missing OutStr is kept
    // as an empty text, which OnInitDialog passes over.
    for (int64_t i = 0; i < *count; ++i) {
        const QString n = QString::number(i);
        const std::optional<QString> idText = resource.value(section, QStringLiteral("ResIDs") + n);
        const std::optional<int64_t> id = idText ? ScanLeadingInt(*idText) : std::nullopt;
        // A pair without a readable control number names no control.
        if (!id || *id < INT32_MIN || *id > INT32_MAX)
            continue;
        m_texts.push_back({static_cast<int>(*id), resource.value(section, QStringLiteral("OutStr") + n).value_or(QString())});
    }
}

void CResizeDlg::_AddControl(int id, int leftRule, int rightRule, int topRule, int bottomRule, uint32_t flags,
                             double ratioX, double ratioCx, double ratioY, double ratioCy)
{
    CItemCtrl item;
    item.m_nID = id;
    // Packs the rules in the order left, right, top, bottom from the low bits up: four rules of 4
    // give 0x4444. Other bits in flags are dropped, so they cannot spill into the rules.
    item.m_dwRules = (static_cast<uint32_t>(leftRule) & 0xF) | (static_cast<uint32_t>(rightRule) & 0xF) << 4
                     | (static_cast<uint32_t>(topRule) & 0xF) << 8 | (static_cast<uint32_t>(bottomRule) & 0xF) << 12
                     | (flags & (ITEMCTRL_EXCLUDE_ERASE | ITEMCTRL_REPAINT));
    if (QWidget* control = GetDlgItem(this, id))
        item.m_rcCtrl = LayoutRect(control);
    item.m_dRatioX = ratioX;
    item.m_dRatioCx = ratioCx;
    item.m_dRatioY = ratioY;
    item.m_dRatioCy = ratioCy;
    const QRect client = rect();
    auto centred = [](int a, int b) { return a == 3 || a == 4 || b == 3 || b == 4; };
    // The centre point is whole, as the layout's rectangles are.
    const QRect& r = item.m_rcCtrl;
    // For rules 3 and 4 the ratio passed in is replaced by the control's centre over the client
    // extent: left 20 and width 60 in a client 200 wide give 50 / 200 = 0.25.
    if (centred(leftRule, rightRule) && client.width() != 0)
        item.m_dRatioX = static_cast<double>((2 * r.left() + r.width()) / 2) / client.width();
    if (centred(topRule, bottomRule) && client.height() != 0)
        item.m_dRatioY = static_cast<double>((2 * r.top() + r.height()) / 2) / client.height();

    // One entry per control number: adding a number again replaces its rules in place, which is
    // how an override changes the proportional ones.
    for (CItemCtrl& existing : m_items) {
        if (existing.m_nID == id) {
            existing.Assign(item);
            return;
        }
    }
    m_items.push_back(item);
}

void CResizeDlg::OnSize()
{
    if (!m_bReady)
        return;
    // Smaller than the dialog was laid out for, the controls would no longer
    // fit: they stay until it is large enough again.
    const QSize outer = frameGeometry().size();
    // Leaving here keeps m_rcLast and m_rcEdges at the last layout, so the next one is measured
    // from where the controls still stand.
    if (outer.width() < m_minSize.width() || outer.height() < m_minSize.height())
        return;

    const QRect client = ClientRectOnScreen();
    const unsigned moved = MovedEdges(m_rcEdges, client);
    m_rcEdges = client;

    if (!m_items.empty() && moved != 0) {
        DeferredMoves batch;
        for (CItemCtrl& item : m_items)
            item.OnSize(batch, moved, client, m_rcLast, m_rcInit, this);
        EndDeferredMoves(batch, this);
    }
    // Moved on only after the loop, as the entries need the previous rectangle to work out the
    // change.
    m_rcLast = client;
    update();
}
