/*
 * Scrolls the texts of occurring alarms across the display as one band, a step at a time. Draw
 * picks a mode from the project; both modes read the store, turn its entries into lines, make the
 * pictures and ask StepDue whether to move. m_position counts the text columns that have come in
 * at the right edge: below the display width the band picture is shown with the strip's start at
 * its right, from then on the strip itself. AdvanceOrWrap then moves m_position or ends the pass.
 * m_restart, m_language and m_flowAlarmChanged carry the reasons for a fresh start between draws.
 */
#include "vistel/objects/FlowAlarmViewObj.h"

#include "alertor/storage/FlowAlarmStorage.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/project/ScreenList.h"
#include "kernit/resources/TextManager.h"
#include "platform/Clock.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/drawing/FontBufferManager.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

// Display modes of the project: a changed list restarts the band, or joins
// it at the next line boundary.
constexpr uint8_t kReplacingMode = 0;
constexpr uint8_t kContinuousMode = 1;

// An occurred-alarm entry of the store.
uint16_t EntryTextId(uint64_t entry) { return uint16_t(entry & 0xFFFF); }
// The entry is packed: bits 0-15 text id, 16-23 text group, 32-47 font height; the other bits are
// not read here. 0x0000001400020007 gives text 7 of group 2 at height 20.
uint8_t EntryTextGroup(uint64_t entry) { return uint8_t((entry >> 16) & 0xFF); }
// The height is signed: 0xFFEC comes out as -20, which a LOGFONT takes as a character height
// instead of a cell height.
int16_t EntryFontHeight(uint64_t entry) { return int16_t((entry >> 32) & 0xFFFF); }

}  // namespace

CFlowAlarmViewObj::CFlowAlarmViewObj(QPainter* drawDC, platform::WindowId window, uint32_t depth,
                                     std::recursive_mutex* drawLock)
    : CGraphic(drawDC, depth), m_pDrawLock(drawLock)
{
    // With no display found the size stays 0 by 0, and MakeImages then makes no pictures, so both
    // modes return before drawing.
    if (CScreenList* list = CScreenList::GetInstance()) {
        if (const _tagDispDevInfo* display = list->GetDisplayByHwnd(window)) {
            m_displayWidth = int(display->width);
            m_displayHeight = int(display->height);
        }
    }
    if (const CFlowAlarmStorage* store = CFlowAlarmStorage::GetInstance()) {
        uint32_t interval = 0;
        uint32_t pixels = 0;
        store->GetDrawSpeed(interval, pixels);
        m_stepInterval = interval ? interval : kDefaultStepMs;
        m_stepPixels = pixels ? pixels : kDefaultStepPixels;
        store->GetAlarmPosition(m_positionKind, m_positionY);
        m_separator = QString(int(store->GetMessageDistance()), QLatin1Char(' '));
    }
}

CFlowAlarmViewObj::~CFlowAlarmViewObj()
{
    Close();
}

int CFlowAlarmViewObj::LineWidth(int measured, int height, bool italic)
{
    // A text measuring 100 at height 20 takes 100, or 104 in italics; one that measures 0 takes 5,
    // or 9 in italics. RenderStrip places the next line by this width, so the slant is not
    // overdrawn by it.
    return (measured ? measured : kMinimumTextWidth) + (italic ? height / 5 : 0);
}

uint32_t CFlowAlarmViewObj::Now()
{
    return platform::CurrentClock().TickCount();
}

int CFlowAlarmViewObj::BandY() const
{
    // On a display 600 high, a band of 40 stands at 560 for the bottom and at 280 for the middle.
    // A kind without a case puts it at the top.
    switch (m_positionKind) {
    case kPlaceBottom: return m_displayHeight - m_height;
    case kPlaceMiddle: return (m_displayHeight - m_height) / 2;
    case kPlaceAt: return int(m_positionY);
    default: return 0;
    }
}

bool CFlowAlarmViewObj::MakeDrawRegion(QRegion* region, bool)
{
    if (region && std::min(m_height, m_displayHeight) > 0)
        *region += QRect(0, BandY(), m_displayWidth, m_height);
    m_changed = true;
    return true;
}

void CFlowAlarmViewObj::AssignScrDrawDC(QPainter* dc)
{
    if (dc != GetDrawDC())
        ChangeDrawDC(dc);
}

void CFlowAlarmViewObj::Close()
{
    ReleaseImages();
    m_lines.clear();
}

void CFlowAlarmViewObj::ReleaseImages()
{
    m_strip = QImage();
    m_band = QImage();
}

void CFlowAlarmViewObj::ResetForRedrawAll()
{
    // No language in use should equal kNoLanguage, so the next draw sees a language change and
    // rebuilds the lines. That is also what lets the continuous mode reload at once although
    // m_reloadAllowed is cleared here.
    m_language = kNoLanguage;
    m_wrapped = false;
    m_keepOldText = false;
    m_reloadAllowed = false;
    m_restart = true;
    m_position = 0;
}

void CFlowAlarmViewObj::Draw(const QRegion* clip)
{
    // Taken and cleared in one step: a request that arrives during this draw stays set for the
    // next one. The reset runs here, on the drawing thread, so the scroll state needs no lock
    // against the requester.
    if (m_redrawAllRequest.exchange(false))
        ResetForRedrawAll();
    const CProjectProperty* property = CProjectProperty::GetInstance();
    const uint8_t mode = property ? property->FlowAlarmDispMode() : kReplacingMode;
    if (mode == kReplacingMode)
        DrawReplacing(clip);
    else if (mode == kContinuousMode)
        DrawContinuous(clip);
}

void CFlowAlarmViewObj::BuildLines(const std::vector<uint64_t>& entries)
{
    // Without the font manager the old lines stay as they are; without the text manager the list
    // ends up empty with width and height 0.
    CFontBufferManager* fonts = CFontBufferManager::GetInstance();
    if (!fonts)
        return;
    m_lines.clear();
    m_width = 0;
    m_height = 0;
    const CTextManager* texts = CTextManager::GetInstance();
    if (!texts)
        return;
    for (uint64_t entry : entries) {
        const QString text = texts->GetTextContent(m_language, EntryTextGroup(entry), EntryTextId(entry));
        if (text.isEmpty())
            continue;
        // The style lookup may change the font that GetTextFont gave, so the entry's own height is
        // put in after both. A width of 0 lets the font choose the width that goes with that
        // height.
        Line line;
        line.text = QStringLiteral(" * ") + text + m_separator;
        texts->GetTextFont(m_language, &line.font);
        texts->GetTextStyle(EntryTextGroup(entry), EntryTextId(entry), &line.font, &line.color);
        line.font.lfHeight = EntryFontHeight(entry);
        line.font.lfWidth = 0;
        int measured = 0;
        int height = 0;
        {
            // The font belongs to the cache, so the pointer is used only until UnLock. If no font
            // is found, both measures stay 0 and the line still takes kMinimumTextWidth.
            fonts->Lock();
            if (const QFont* font = fonts->GetFontHandle(line.font)) {
                const QFontMetrics metrics(*font);
                measured = metrics.horizontalAdvance(line.text);
                height = metrics.height();
            }
            fonts->UnLock();
        }
        line.width = LineWidth(measured, height, line.font.lfItalic != 0);
        m_width += line.width;
        m_height = std::max(m_height, height);
        m_lines.push_back(std::move(line));
    }
    if (m_height == 0)
        m_height = kDefaultLineHeight;
    // The band's pictures are a display wide and a line high: an entry's
    // font height (thousands of pixels in a damaged store) makes the line
    // no higher than the display.
    if (m_displayHeight > 0)
        m_height = std::min(m_height, m_displayHeight);
}

void CFlowAlarmViewObj::MakeImages()
{
    if (m_displayWidth <= 0 || m_height <= 0)
        return;
    // Pictures that exist are kept whatever their size, so a change of line height must go through
    // LineHeightChanged first, which drops them. A new picture has no valid content, hence the
    // restart.
    if (m_strip.isNull()) {
        m_strip = QImage(m_displayWidth, m_height, QImage::Format_RGB32);
        m_restart = true;
    }
    if (m_band.isNull()) {
        m_band = QImage(m_displayWidth, m_height, QImage::Format_RGB32);
        m_restart = true;
    }
}

void CFlowAlarmViewObj::LineHeightChanged(int oldHeight)
{
    ReleaseImages();
    if (m_height < oldHeight) {
        if (CScreenList* list = CScreenList::GetInstance())
            list->CreateTemporaryRgn(0, m_displayHeight - oldHeight, m_displayWidth, m_displayHeight - m_height);
    }
}

bool CFlowAlarmViewObj::RenderStrip()
{
    if (m_strip.isNull())
        return false;
    m_strip.fill(ColorFromRef(m_bkColor));
    const int width = m_displayWidth;
    // First text column to show. On a display 800 wide, position 300 gives 0, and position 1000
    // gives 200: the first 200 columns have already left on the left.
    const int offset = m_position < width ? 0 : m_position - width;
    bool allWalked = true;
    bool boundary = false;
    CFontBufferManager* fonts = CFontBufferManager::GetInstance();
    QPainter dc(&m_strip);
    dc.setBackgroundMode(Qt::TransparentMode);
    int x = 0;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        // Lines past the right end are not drawn. Their widths are not added up either, so the
        // walk must not count as complete.
        if (x > offset + width) {
            allWalked = false;
            break;
        }
        if (fonts) {
            fonts->Lock();
            if (fonts->SelectFont(dc, line.font)) {
                dc.setPen(ColorFromRef(line.color));
                DrawSingleLine(dc, line.text, QRect(QPoint(x - offset, 0), QPoint(x + line.width, m_height - 1)),
                               DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
            }
            fonts->UnLock();
        }
        // A line other than the first reaching the entry point.
        if (i > 0 && m_position >= x && uint32_t(m_position - x) < m_stepPixels)
            boundary = true;
        x += line.width;
    }
    // The second way to be at a boundary: the last line has come in completely and blank
    // background follows, as with a text 300 wide at position 301.
    return (allWalked && m_width < m_position) || boundary;
}

void CFlowAlarmViewObj::CopyToWindow(const QImage& image, int x, const QRegion* clip)
{
    QPainter* dc = GetDrawDC();
    if (!dc || image.isNull())
        return;
    // The DC is shared with other drawing, so the clip set here is undone by restore.
    dc->save();
    if (clip)
        dc->setClipRegion(*clip);
    dc->drawImage(QPoint(x, BandY()), image);
    dc->restore();
}

void CFlowAlarmViewObj::ShowEntering(bool fillBand)
{
    if (m_band.isNull() || m_strip.isNull())
        return;
    if (fillBand)
        m_band.fill(ColorFromRef(m_bkColor));
    QPainter band(&m_band);
    // At position 100 on a display 800 wide, strip columns 0 to 99 land at 700 to 799. The
    // position must not exceed the display width. Without fillBand, what the band already holds to
    // the left stays, which the continuous mode uses for the old text.
    band.drawImage(QPoint(m_displayWidth - m_position, 0), m_strip, QRect(0, 0, m_position, m_height));
}

void CFlowAlarmViewObj::AdvanceOrWrap()
{
    // The pass ends once the last column has left on the left: a text 300 wide on a display 800
    // wide wraps when the position is above 1100. The position 0 set here is replaced by StepDue
    // when it starts the next pass.
    if (m_position - m_width > m_displayWidth) {
        m_wrapped = true;
        m_restart = true;
        m_position = 0;
    } else {
        m_position += int(m_stepPixels);
    }
}

bool CFlowAlarmViewObj::StepDue(const QRegion* clip)
{
    const uint32_t now = Now();
    // The first frame is drawn here and false is returned, so the caller neither draws again nor
    // advances; the position goes on from 3.
    if (m_restart) {
        // A pass starts with the text's first columns at the right edge.
        m_lastStep = now;
        m_position = 2;
        std::lock_guard lock(*m_pDrawLock);
        RenderStrip();
        ShowEntering(true);
        CopyToWindow(m_band, 0, clip);
        ++m_position;
        m_restart = false;
        return false;
    }
    // Unsigned subtraction keeps the interval right when the tick count wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms. With an interval of 30 a step comes after 31 ms at the earliest.
    if (now - m_lastStep <= m_stepInterval)
        return false;
    m_lastStep = now;
    return true;
}

void CFlowAlarmViewObj::DrawReplacing(const QRegion* clip)
{
    CFlowAlarmStorage* store = CFlowAlarmStorage::GetInstance();
    if (!store)
        return;
    const CTextManager* texts = CTextManager::GetInstance();
    const uint8_t language = texts ? texts->GetCurLanguageID() : 0;
    std::vector<uint64_t> entries;
    store->Lock();
    m_bkColor = store->GetBKColor();
    const long count = store->GetOccurredCount();
    // Forgetting the language makes the next alarm rebuild the lines, even though the change flag
    // is cleared here.
    if (count <= 0) {
        store->Unlock();
        m_language = kNoLanguage;
        m_restart = true;
        m_flowAlarmChanged = false;
        return;
    }
    // The notice's flag is taken and cleared in one step before the list is
    // read: a notice that comes later stays set for the next draw, and the
    // lines are built only from a list read after the flag was taken.
    const bool changed = m_flowAlarmChanged.exchange(false) || language != m_language;
    if (changed) {
        // The entries are copied while the store is locked and turned into lines after Unlock, so
        // looking up texts and fonts does not hold up the store's other users.
        entries.resize(size_t(count));
        store->GetOccrurredAlarmList(entries);
    }
    store->Unlock();
    m_dcChanged = false;
    if (changed) {
        m_language = language;
        const int oldHeight = m_height;
        BuildLines(entries);
        if (m_height != oldHeight)
            LineHeightChanged(oldHeight);
        MakeImages();
        m_position = 0;
    }
    if (m_strip.isNull() || m_band.isNull())
        return;
    m_strip.fill(ColorFromRef(m_bkColor));
    m_band.fill(ColorFromRef(m_bkColor));

    if (!StepDue(clip))
        return;
    {
        std::lock_guard lock(*m_pDrawLock);
        RenderStrip();
        if (m_position < m_displayWidth) {
            ShowEntering(true);
            CopyToWindow(m_band, 0, clip);
        } else {
            CopyToWindow(m_strip, 0, clip);
        }
    }
    AdvanceOrWrap();
}

void CFlowAlarmViewObj::DrawContinuous(const QRegion* clip)
{
    CFlowAlarmStorage* store = CFlowAlarmStorage::GetInstance();
    if (!store)
        return;
    const CTextManager* texts = CTextManager::GetInstance();
    const uint8_t language = texts ? texts->GetCurLanguageID() : 0;
    m_bkColor = store->GetBKColor();
    // An empty list is looked for only at the start of a pass: a text already scrolling runs on,
    // though its alarms are gone.
    if (m_restart && store->GetOccurredCount() <= 0) {
        m_language = kNoLanguage;
        m_restart = true;
        m_flowAlarmChanged = false;
        return;
    }
    m_dcChanged = false;
    // A new language does not wait for a line boundary: the old text is dropped and the reload
    // below is forced.
    if (language != m_language) {
        m_position = 0;
        m_restart = true;
        m_flowAlarmChanged = true;
        m_reloadAllowed = true;
        m_keepOldText = false;
    }
    // Set by the previous step when RenderStrip met a line boundary. A change notice in mid-line
    // therefore stays pending until then, and the permission lasts for one draw.
    if (m_reloadAllowed) {
        if (m_flowAlarmChanged) {
            m_position = 0;
            m_language = language;
            std::vector<uint64_t> entries;
            store->Lock();
            const long count = store->GetOccurredCount();
            if (count > 0) {
                // Cleared before the list is read, as in the replacing mode.
                m_flowAlarmChanged = false;
                entries.resize(size_t(count));
                store->GetOccrurredAlarmList(entries);
                const int oldHeight = m_height;
                BuildLines(entries);
                if (m_height != oldHeight)
                    LineHeightChanged(oldHeight);
            }
            store->Unlock();
        }
        m_reloadAllowed = false;
    }
    if (m_strip.isNull() || m_band.isNull()) {
        MakeImages();
        m_position = 0;
    }
    if (m_strip.isNull() || m_band.isNull())
        return;
    m_strip.fill(ColorFromRef(m_bkColor));

    if (!StepDue(clip))
        return;
    {
        std::lock_guard lock(*m_pDrawLock);
        m_reloadAllowed = RenderStrip();
        const int width = m_displayWidth;
        const int step = int(m_stepPixels);
        if (m_keepOldText && m_position < width) {
            // The old text keeps scrolling out to the left.
            const QImage shifted = m_band.copy(step, 0, width - step, m_height);
            m_band.fill(ColorFromRef(m_bkColor));
            // This painter must end with the block: ShowEntering opens its own on the same image,
            // and Qt allows one painter at a time.
            QPainter band(&m_band);
            band.drawImage(0, 0, shifted);
        } else {
            m_keepOldText = false;
        }
        const int x = m_position < width ? width - m_position : 0;
        if (m_position < width) {
            ShowEntering(!m_keepOldText);
            CopyToWindow(m_band, 0, clip);
            // If the list is reloaded on the next draw, the position restarts at 0 and the band
            // still holds the text to be pushed out.
            if (m_reloadAllowed)
                m_keepOldText = true;
        } else {
            CopyToWindow(m_strip, x, clip);
            // While the strip fills the window the band is out of date. At a boundary it takes
            // over the visible text, so a reload can scroll that text out. If no reload follows,
            // the next step finds the position past the width and clears m_keepOldText.
            if (m_reloadAllowed) {
                QPainter band(&m_band);
                band.drawImage(x, 0, m_strip);
                m_keepOldText = true;
            }
        }
    }
    AdvanceOrWrap();
}
