/*
 * Decides, refresh by refresh, which screen a value-driven window object shows. MakeDrawRegion
 * lets the first refresh pass, then reads the value through the pipeline and turns it into a
 * screen number, either directly or through the case list. The popup templates post open and close
 * requests through CPopupWndBase and report no region; the embedded ones show or hide the screen
 * in their host and end in FinishRefresh. Cases belong in the list before refreshes begin, and
 * NewValueWndObj picks the template and value type.
 */
#include "vistel/windows/ValueWndObj.h"

#include "kernit/conditions/Range.h"
#include "kernit/project/ScreenInfo.h"

namespace {

// Only the unsigned types decode BCD; a BCD value always uses one of them.
template <class T>
bool TakesBcd(uint8_t bcd)
{
    return bcd != 0 && (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>);
}

}  // namespace

// Defined here, where CRange is a complete type: the header only declares it, and unique_ptr needs
// the full type to delete one.
CWndCaseList::CWndCaseList() = default;
CWndCaseList::~CWndCaseList() = default;

// Both vectors grow together, so index i names a condition and its screen number. A null condition
// adds to neither, and the cases after it take the lower index.
void CWndCaseList::Insert(std::unique_ptr<CRange> condition, uint16_t screenNumber)
{
    if (!condition)
        return;
    m_conditions.push_back(std::move(condition));
    m_numbers.push_back(screenNumber);
}

// The first condition that holds wins, so overlapping ranges are settled by insertion order. An
// int16_t of -1 arrives as 0xFFFFFFFF, a uint16_t of 65535 as 0x0000FFFF, and a float as its bit
// pattern.
int CWndCaseList::SelectWord(uint32_t word) const
{
    for (size_t i = 0; i < m_conditions.size(); ++i) {
        // A fresh copy for each condition, so nothing done to it through the pointer reaches the
        // next one.
        uint32_t value = word;
        if (m_conditions[i]->Evaluate(&value))
            return int(i);
    }
    return -1;
}

template <class T>
CWPopIndirectWndObj<T>::CWPopIndirectWndObj(QPainter* drawDC, uint32_t depth, platform::WindowId window,
                                            uint8_t screenKind, uint8_t bcd, int x, int y, uint8_t anchor,
                                            QWidget* view)
    : CPopupWndBase(drawDC, depth, window, view, screenKind, x, y, anchor)
{
    m_pipeline.SetBcd(TakesBcd<T>(bcd));
}

// Returns false on every path, since a popup leaves nothing to redraw in the host. The raw value
// is compared, not the screen id: a uint32_t going from 5 to 65541 (0x10005) still names screen 5,
// yet posts the open request again.
template <class T>
bool CWPopIndirectWndObj<T>::MakeDrawRegion(QRegion*, bool)
{
    m_changed = false;
    if (m_firstRefresh) {
        m_firstRefresh = false;
        return false;
    }
    T value{};
    const std::optional<uint16_t> number = ReadValue(m_pipeline, &value) ? ScreenNumberOf(value) : std::nullopt;
    if (!number) {
        // Forgetting the value lets the same one open the window again: 7, 0, 7 opens, closes and
        // opens.
        m_seen = false;
        PostClose();
        m_currentScreenId = kNoScreenId;
        return false;
    }
    // This also keeps a window shut after ClosePopupWindow, which leaves m_seen set: the value has
    // to change before the screen returns.
    if (m_seen && value == m_current)
        return false;
    // Recorded before the lookup, so a number without a screen is not looked up again until the
    // value changes.
    m_seen = true;
    m_current = value;
    const uint32_t id = ScreenIdOf(*number);
    if (const CScreenInfo* screen = FindScreen(id)) {
        m_currentScreenId = id;
        OpenOrSwitch(id, *screen);
    } else {
        PostClose();
        m_currentScreenId = kNoScreenId;
    }
    return false;
}

template <class T>
CWPopCaseWndObj<T>::CWPopCaseWndObj(QPainter* drawDC, uint32_t depth, platform::WindowId window,
                                    uint8_t screenKind, uint8_t bcd, int x, int y, uint8_t anchor, QWidget* view)
    : CPopupWndBase(drawDC, depth, window, view, screenKind, x, y, anchor)
{
    m_pipeline.SetBcd(TakesBcd<T>(bcd));
}

template <class T>
void CWPopCaseWndObj<T>::InsertCase(std::unique_ptr<CRange> condition, uint16_t screenNumber)
{
    m_cases.Insert(std::move(condition), screenNumber);
}

// Selects a case on each refresh, without comparing the value to the last one; FollowCase filters
// out repeats by screen id.
template <class T>
bool CWPopCaseWndObj<T>::MakeDrawRegion(QRegion*, bool)
{
    m_changed = false;
    if (m_firstRefresh) {
        m_firstRefresh = false;
        return false;
    }
    T value{};
    if (!ReadValue(m_pipeline, &value)) {
        // Reading again selects afresh, the same case included.
        PostClose();
        m_currentScreenId = kNoScreenId;
        m_caseIndex = -1;
        return false;
    }
    m_current = value;
    m_caseIndex = m_cases.Select(value);
    if (m_caseIndex < 0) {
        if (PostClose())
            m_currentScreenId = 0xFFFF;
        return false;
    }
    FollowCase(ScreenIdOf(m_cases.NumberAt(m_caseIndex)));
    return false;
}

// Two cases with the same screen number cause no switch, because ids are compared. The id is
// stored before the open request, so a request that fails is not repeated while the id stays the
// same. A screen without a record is looked up again at each refresh.
template <class T>
void CWPopCaseWndObj<T>::FollowCase(uint32_t screenId)
{
    if (screenId == m_currentScreenId)
        return;
    if (const CScreenInfo* screen = FindScreen(screenId)) {
        m_currentScreenId = screenId;
        OpenOrSwitch(screenId, *screen);
    } else if (PostClose()) {
        m_currentScreenId = kNoScreenId;
    }
}

template <class T>
CWEmbIndirectWndObj<T>::CWEmbIndirectWndObj(QPainter* drawDC, uint32_t depth, uint8_t screenKind, uint8_t bcd,
                                            int x, int y, uint8_t anchor, QWidget* view, CGraphic* host)
    : CEmbeddedWndBase(drawDC, depth, view, host, screenKind, x, y, anchor)
{
    m_pipeline.SetBcd(TakesBcd<T>(bcd));
}

// After the first refresh, every path ends in FinishRefresh, even when the screen stays the same.
template <class T>
bool CWEmbIndirectWndObj<T>::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    if (m_firstRefresh) {
        m_firstRefresh = false;
        return false;
    }
    bool changed = false;
    T value{};
    const std::optional<uint16_t> number = ReadValue(m_pipeline, &value) ? ScreenNumberOf(value) : std::nullopt;
    if (!number) {
        m_seen = false;
        changed = HideScreen();
        if (changed)
            m_currentScreenId = kNoScreenId;
    } else if (!m_seen || value != m_current) {
        m_seen = true;
        m_current = value;
        // The id is kept even without a record, so the same value does not
        // try again.
        m_currentScreenId = ScreenIdOf(*number);
        changed = ShowScreen(m_currentScreenId);
    }
    return FinishRefresh(changed, region, addToRegion);
}

template <class T>
CWEmbCaseWndObj<T>::CWEmbCaseWndObj(QPainter* drawDC, uint32_t depth, uint8_t screenKind, uint8_t bcd, int x,
                                    int y, uint8_t anchor, QWidget* view, CGraphic* host)
    : CEmbeddedWndBase(drawDC, depth, view, host, screenKind, x, y, anchor)
{
    m_pipeline.SetBcd(TakesBcd<T>(bcd));
}

template <class T>
void CWEmbCaseWndObj<T>::InsertCase(std::unique_ptr<CRange> condition, uint16_t screenNumber)
{
    m_cases.Insert(std::move(condition), screenNumber);
}

// Compares screen numbers rather than case indexes, so moving between two cases that name the same
// screen does not show it anew.
template <class T>
bool CWEmbCaseWndObj<T>::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    if (m_firstRefresh) {
        m_firstRefresh = false;
        return false;
    }
    bool changed = false;
    T value{};
    // Reset before reading, so an unreadable value and a value no case accepts both take the
    // hiding path below.
    m_caseIndex = -1;
    if (ReadValue(m_pipeline, &value)) {
        m_current = value;
        m_caseIndex = m_cases.Select(value);
    }
    if (m_caseIndex < 0) {
        // Case numbers are 16-bit, so -1 equals none of them and the next case that holds always
        // shows its screen.
        m_currentNumber = -1;
        changed = HideScreen();
    } else if (m_cases.NumberAt(m_caseIndex) != m_currentNumber) {
        m_currentNumber = m_cases.NumberAt(m_caseIndex);
        changed = ShowScreen(ScreenIdOf(uint16_t(m_currentNumber)));
    }
    return FinishRefresh(changed, region, addToRegion);
}

namespace {

// Popup objects get the window their requests go to; embedded ones get the host graphic instead.
template <class T>
std::unique_ptr<CBaseWndObj> NewForType(const ValueWndForm& f, uint8_t bcd)
{
    if (f.popup && f.indirect)
        return std::make_unique<CWPopIndirectWndObj<T>>(f.drawDC, f.depth, f.window, f.screenKind, bcd, f.x, f.y,
                                                        f.anchor, f.view);
    if (f.popup)
        return std::make_unique<CWPopCaseWndObj<T>>(f.drawDC, f.depth, f.window, f.screenKind, bcd, f.x, f.y,
                                                    f.anchor, f.view);
    if (f.indirect)
        return std::make_unique<CWEmbIndirectWndObj<T>>(f.drawDC, f.depth, f.screenKind, bcd, f.x, f.y, f.anchor,
                                                        f.view, f.host);
    return std::make_unique<CWEmbCaseWndObj<T>>(f.drawDC, f.depth, f.screenKind, bcd, f.x, f.y, f.anchor, f.view,
                                                f.host);
}

}  // namespace

// BCD is folded into the unsigned type of the same width: 0x23 gives bcd 1 and kind 2, hence 0x22
// and uint32_t. A combination outside the switch, such as 0x14 for a 16-bit float, yields null,
// which the caller must check.
std::unique_ptr<CBaseWndObj> NewValueWndObj(const ValueWndForm& form)
{
    uint8_t kind = form.valueType & 0x0F;
    const uint8_t bcd = kind == 3 ? 1 : 0;
    if (bcd)
        kind = 2;
    switch ((form.valueType & 0xF0) | kind) {
    case 0x11: return NewForType<int16_t>(form, bcd);
    case 0x12: return NewForType<uint16_t>(form, bcd);
    case 0x21: return NewForType<int32_t>(form, bcd);
    case 0x22: return NewForType<uint32_t>(form, bcd);
    case 0x24: return NewForType<float>(form, bcd);
    default: return nullptr;
    }
}

// The member bodies exist only in this source file, so these instantiations are what other sources
// link to. They must cover the same templates as the extern declarations in the header.
#define FARVIEW_DEFINE_WND_TEMPLATES(T)                                                                      \
    template class CWPopIndirectWndObj<T>;                                                                   \
    template class CWPopCaseWndObj<T>;                                                                       \
    template class CWEmbIndirectWndObj<T>;                                                                   \
    template class CWEmbCaseWndObj<T>;
FARVIEW_WND_VALUE_TYPES(FARVIEW_DEFINE_WND_TEMPLATES)
#undef FARVIEW_DEFINE_WND_TEMPLATES
