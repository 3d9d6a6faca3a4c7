/*
 * Prints a date, a weekday and a time as one line over a picture or over the screen behind it.
 * MakeDrawRegion compares the source's time with m_time and answers whether a redraw is needed;
 * Draw then puts the background back and prints the line FormatClockLine builds from m_form and
 * m_time. m_timeValid chooses between digits and dashes. m_fullRedraw, set by Open and cleared by
 * Draw, makes a clock without a picture save the screen under it before any text covers it. Draw
 * does nothing until Open has been called.
 */
#include "vistel/objects/DigitalClockObject.h"

#include "vistel/drawing/DrawHelpers.h"
#include "vistel/factory/ObjectContainer.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/texts/TextDirectElem.h"

#include <QPainter>

#include <array>
#include <cstdio>

namespace {

// The order of the fields of a date form.
enum class DateOrder { YMD, ShortYMD, MDY, MD, MDShortY, DMY, DMShortY, DMonY, DMonShortY };

// FormatDate passes the same arguments to zeros and plain, so both patterns of a row need the same
// conversions in the same sequence, with %s where the order has a month name.
struct DateForm {
    DateOrder order;
    const char* zeros;
    const char* plain;
    const char* invalid;
};

// Date forms 1 to 9.
constexpr std::array<DateForm, 9> kDateForms{{
    {DateOrder::YMD, "%4.04d/%2.02d/%2.02d", "%d/%d/%d", "----/--/--"},
    {DateOrder::ShortYMD, "%2.02d/%2.02d/%2.02d", "%d/%d/%d", "--/--/--"},
    {DateOrder::MDY, "%2.02d/%2.02d/%4.04d", "%d/%d/%4d", "--/--/----"},
    {DateOrder::MD, "%2.02d/%2.02d", "%d/%d", "--/--"},
    {DateOrder::MDShortY, "%2.02d/%2.02d/%2.02d", "%d/%d/%d", "--/--/----"},
    {DateOrder::DMY, "%2.02d/%2.02d/%4.04d", "%d/%d/%d", "--/--/----"},
    {DateOrder::DMShortY, "%2.02d/%2.02d/%2.02d", "%d/%d/%d", "--/--/----"},
    {DateOrder::DMonY, "%2.02d/%s/%4.04d", "%d/%s/%d", "--/---/----"},
    {DateOrder::DMonShortY, "%2.2d/%s/%2.02d", "%d/%s/%d", "--/---/--"},
}};

constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<const char*, 7> kWeekdays{"(Sun)", "(Mon)", "(Tue)", "(Wed)", "(Thu)", "(Fri)", "(Sat)"};

// Each piece is formatted into a buffer of 100 characters.
constexpr size_t kPieceChars = 100;

// The compiler cannot check a pattern that comes from a table, so the caller must match argument
// types to conversions. Text beyond 99 characters is cut by snprintf.
template <class... Args>
QString Piece(const char* format, Args... args)
{
    char buffer[kPieceChars] = {};
    std::snprintf(buffer, sizeof buffer, format, args...);
    return QString::fromLatin1(buffer);
}

const char* MonthName(int month)
{
    return month >= 1 && month <= 12 ? kMonths[size_t(month - 1)] : "---";
}

// Formats count from 1, so format 5 is row 4: 7 March 2024 gives "03/07/24" with zeros and
// "3/7/24" without. Format 0 or one past the table gives an empty string, even when the time is
// not valid.
QString FormatDate(uint8_t format, bool zeros, bool valid, const platform::LocalTime& t)
{
    if (format < 1 || format > kDateForms.size())
        return {};
    const DateForm& form = kDateForms[format - 1];
    if (!valid)
        return QString::fromLatin1(form.invalid);
    const char* pattern = zeros ? form.zeros : form.plain;
    const int year = t.year;
    const int shortYear = t.year % 100;
    switch (form.order) {
    case DateOrder::YMD: return Piece(pattern, year, int(t.month), int(t.day));
    case DateOrder::ShortYMD: return Piece(pattern, shortYear, int(t.month), int(t.day));
    case DateOrder::MDY: return Piece(pattern, int(t.month), int(t.day), year);
    case DateOrder::MD: return Piece(pattern, int(t.month), int(t.day));
    case DateOrder::MDShortY: return Piece(pattern, int(t.month), int(t.day), shortYear);
    case DateOrder::DMY: return Piece(pattern, int(t.day), int(t.month), year);
    case DateOrder::DMShortY: return Piece(pattern, int(t.day), int(t.month), shortYear);
    case DateOrder::DMonY: return Piece(pattern, int(t.day), MonthName(t.month), year);
    case DateOrder::DMonShortY: return Piece(pattern, int(t.day), MonthName(t.month), shortYear);
    }
    return {};
}

// Without a time the day cannot be had either, so the line is all dashes.
QString FormatWeekday(bool valid, const platform::LocalTime& t)
{
    return QString::fromLatin1(valid && t.dayOfWeek < kWeekdays.size() ? kWeekdays[t.dayOfWeek] : "(---)");
}

// With zeros, 9:05:03 gives "09:05:03" in format 1 and "09:05" in format 2; without them "9:5:3"
// and "9:5". Other formats add no text.
QString FormatTime(uint8_t format, bool zeros, bool valid, const platform::LocalTime& t)
{
    if (format == 1) {
        if (!valid)
            return QStringLiteral("--/--/--");
        return Piece(zeros ? "%2.02d:%2.02d:%2.02d" : "%d:%d:%d", int(t.hour), int(t.minute), int(t.second));
    }
    if (format == 2) {
        if (!valid)
            return QStringLiteral("--/--");
        return Piece(zeros ? "%2.02d:%2.02d" : "%d:%d", int(t.hour), int(t.minute));
    }
    return {};
}

}  // namespace

// The spaces depend on the flags, not on the text produced, so a shown date of an unknown format
// still leaves its space. Date format 1, weekday and time format 2 with zeros give "2024/03/07
// (Thu) 09:05".
QString FormatClockLine(const ClockLineForm& form, bool valid, const platform::LocalTime& time)
{
    QString line;
    if (form.showDate)
        line += FormatDate(form.dateFormat, form.leadingZeros, valid, time);
    if (form.showWeekday == 1) {
        if (form.showDate == 1)
            line += QLatin1Char(' ');
        line += FormatWeekday(valid, time);
    }
    if (form.showTime == 1) {
        if (form.showDate == 1 || form.showWeekday == 1)
            line += QLatin1Char(' ');
        line += FormatTime(form.timeFormat, form.leadingZeros, valid, time);
    }
    return line;
}

// Keeps m_time defined while there is no time; the line itself shows dashes then, because GetLine
// also passes m_timeValid.
std::time_t CDigitalClockObject::PlaceholderTime()
{
    platform::LocalTime noon;
    noon.year = 1970;
    noon.month = 1;
    noon.day = 1;
    noon.hour = 12;
    noon.minute = 1;
    noon.second = 1;
    return platform::FromLocalTime(noon);
}

// m_form is filled by position, so these values must follow the field order of ClockLineForm; its
// first five fields share a type and a swap would still compile.
CDigitalClockObject::CDigitalClockObject(QPainter* drawDC, uint32_t depth, uint8_t showDate, uint8_t dateFormat,
                                         uint8_t showTime, uint8_t timeFormat, uint8_t showWeekday,
                                         uint8_t leadingZeros, uint8_t sourceKind)
    : CGraphic(drawDC, depth),
      m_form{showDate, dateFormat, showTime, timeFormat, showWeekday, leadingZeros != 0},
      m_sourceKind(sourceKind),
      m_time(PlaceholderTime())
{
}

CDigitalClockObject::~CDigitalClockObject()
{
    Close();
}

void CDigitalClockObject::SetTextRect(int x, int y, int width, int height)
{
    // The origin is kept apart from the current position so that UpdateOffset can start from it
    // each time.
    m_textOriginX = m_textX = x;
    m_textOriginY = m_textY = y;
    m_textWidth = width;
    m_textHeight = height;
}

void CDigitalClockObject::SetTransparent(bool use, COLORREF keyColor)
{
    m_transparent = use;
    m_keyColor = keyColor;
}

void CDigitalClockObject::SetImage(uint8_t kind, uint32_t imageId)
{
    m_imageKind = kind;
    m_imageId = imageId;
}

void CDigitalClockObject::SetObjectRect(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

void CDigitalClockObject::SetTextElement(CTextDirectElem* element)
{
    m_pTextElement.reset(element);
}

bool CDigitalClockObject::IsPartnerSource() const
{
    return m_sourceKind >= CLOCK_SOURCE_PARTNER_FIRST && m_sourceKind <= CLOCK_SOURCE_PARTNER_LAST;
}

// Answers whether the line must be printed again. While a full redraw is pending it answers true
// without asking the partner, so that drawing uses the stored time and the partner is asked once
// Draw has cleared the flag.
bool CDigitalClockObject::RefreshPartner()
{
    if (m_fullRedraw)
        return true;
    CGraphic* partner = m_pContainer ? m_pContainer->Find(m_partnerId) : nullptr;
    platform::LocalTime answer;
    // A partner that has gone cannot tell the time any more than one that
    // says it has none.
    const bool has = partner &&
                     partner->GetObjectData(OBJECT_DATA_TIME, m_sourceKind, reinterpret_cast<uint8_t*>(&answer)) == 1;
    bool result = false;
    // Gaining or losing the time both count as a change, since the line switches between digits
    // and dashes.
    if (has != m_timeValid) {
        m_timeValid = has;
        result = true;
        if (!has)
            m_time = PlaceholderTime();
    }
    // m_timeValid equals has by now, so answer is used only if the partner said it has a time. The
    // comparison is in whole seconds; milliseconds alone cause no redraw.
    if (m_timeValid) {
        const std::time_t time = platform::FromLocalTime(answer);
        if (time != m_time) {
            m_time = time;
            result = true;
        }
    }
    return result;
}

bool CDigitalClockObject::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    const bool visibilityChanged = _UpdateVisible();
    bool result = visibilityChanged;
    if (m_visible) {
        if (m_sourceKind == CLOCK_SOURCE_PC) {
            m_timeValid = true;
            // m_time is not updated here but in Draw, so a visible clock keeps reporting the
            // change until it is drawn.
            result = platform::CurrentClock().Time() != m_time || result;
        } else if (IsPartnerSource()) {
            // The call stands first so that a visibility change, already in result, cannot
            // short-circuit it and leave the partner's time unread.
            result = RefreshPartner() || result;
        }
    }
    if (addToRegion && result && region) {
        // A new time touches only the text's rectangle; appearing or disappearing concerns more
        // than the text.
        if (visibilityChanged)
            _AddToRegion(region, 5);
        else
            *region += GetTextRect();
    }
    m_changed = result;
    return result;
}

int CDigitalClockObject::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    return _CommonRegionTest(region, onlyChanged, testRect);
}

QString CDigitalClockObject::GetLine() const
{
    return FormatClockLine(m_form, m_timeValid, platform::ToLocalTime(m_time));
}

// With a picture, the picture is drawn on every call and m_saved serves DrawObjectImage. Without
// one, m_saved holds the screen under the clock, and nothing is saved or restored unless
// m_dcChanged is set.
void CDigitalClockObject::DrawBackground(QPainter& dc)
{
    if (m_imageId != kNoImage) {
        const ObjectImageKey key{m_transparent, false, kKeyColor};
        DrawObjectImage(dc, GetDrawObjImage(), m_imageId, m_imageKind, GetRect(), 0, m_saved, key);
        return;
    }
    if (!m_dcChanged)
        return;
    // Without a picture of its own the clock keeps the screen under it and
    // puts it back before each new line: only the part on the picture, so
    // that a record's size beyond the screen asks for no more than the
    // screen's pixels.
    auto* image = dynamic_cast<QImage*>(dc.device());
    if (m_fullRedraw && image) {
        const QRect area = _PartOnPicture(dc, GetRect());
        // QImage::copy counts in device pixels, hence the mapping; m_savedAt stays in painter
        // coordinates because drawImage applies the transform itself.
        m_saved = area.isEmpty() ? QImage() : image->copy(dc.transform().mapRect(area));
        m_savedAt = area.topLeft();
    } else if (!m_saved.isNull()) {
        dc.drawImage(m_savedAt, m_saved);
    }
    m_dcChanged = false;
}

void CDigitalClockObject::Draw(const QRegion*)
{
    QPainter* dc = GetDrawDC();
    // Leaving here keeps m_fullRedraw set, so a clock that is hidden at first still gets its full
    // redraw when it appears.
    if (!m_hasData || !m_visible || !dc)
        return;
    DrawBackground(*dc);
    // Cleared only after DrawBackground, which reads it to decide between saving and restoring.
    m_fullRedraw = false;
    // Storing the time that is printed lets the next MakeDrawRegion compare against what is on the
    // screen.
    if (m_sourceKind == CLOCK_SOURCE_PC)
        m_time = platform::CurrentClock().Time();
    if (m_pTextElement) {
        QRect rect = GetTextRect();
        m_pTextElement->PrintText(*dc, GetLine(), rect);
    }
}

void CDigitalClockObject::Open()
{
    m_fullRedraw = true;
    m_hasData = true;
}

// The text element is released for good: after another Open the clock draws only its background
// until SetTextElement supplies a new one.
void CDigitalClockObject::Close()
{
    m_saved = QImage();
    m_pTextElement.reset();
}

// dx and dy are measured from the origin, not from the last position: with the text at x 100,
// offsets of 10 and then 15 put it at 115, not 125.
void CDigitalClockObject::UpdateOffset(int dx, int dy)
{
    CGraphic::UpdateOffset(dx, dy);
    m_textX = m_textOriginX + dx;
    m_textY = m_textOriginY + dy;
}
