/*
 * Refreshes and paints a message that follows a device value. While the trigger holds,
 * MakeDrawRegion has TakeValue read the value through the pipeline and FindCase look for a
 * matching case; the outcome lands in m_pCurrentText, m_nCurrentTextId and m_nCurrentCase. Draw
 * works from that state, so a refresh has to come before it. Open resets the state for a new run,
 * while Close also deletes the cases and the default text, so a closed message has to be
 * configured again.
 */
#include "vistel/values/WordMsgObject.h"

#include "kernit/resources/ImageManager.h"
#include "vistel/conditions/Range.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/texts/TextIndirectElem.h"
#include "vistel/values/ConditionWord.h"

#include <QPainter>

#include <cmath>
#include <cstring>

template <class T>
CWordMsgObject<T>::CWordMsgObject(QPainter* drawDC, uint32_t depth, bool bcd, uint8_t textAlign)
    : CAbstractWordMsgObject(drawDC, depth), m_nTextAlign(textAlign)
{
    m_pImageManager = CImageManager::GetInstance();
    AddDeviceSlots(2);
    m_pipeline.SetBcd(bcd);
}

template <class T>
CWordMsgObject<T>::~CWordMsgObject()
{
    Close();
}

template <class T>
void CWordMsgObject<T>::SetDevices(CDeviceInfo* value, CDeviceInfo* offset)
{
    SetDevice(0, value);
    SetDevice(1, offset);
}

template <class T>
void CWordMsgObject<T>::SetDefaultText(CTextIndirectElem* element, uint16_t textId, bool hasId)
{
    // The former element is deleted here while m_pCurrentText may still borrow it, so set the
    // default before refreshing starts.
    m_pDefaultText.reset(element);
    m_nDefaultTextId = textId;
    m_bDefaultHasId = hasId;
}

template <class T>
void CWordMsgObject<T>::SetPosition(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

template <class T>
void CWordMsgObject<T>::SetTransparent(bool use, COLORREF keyColor)
{
    m_bTransparent = use;
    m_crKeyColor = keyColor;
}

template <class T>
bool CWordMsgObject<T>::AddCase(CRange* condition, int number, CTextIndirectElem* element, uint16_t textId,
                                bool hasId)
{
    Case entry;
    entry.condition.reset(condition);
    entry.number = number;
    entry.text.reset(element);
    entry.textId = textId;
    entry.hasId = hasId;
    // The order of adding is the priority, as FindCase stops at the first match. When the vector
    // grows, the unique_ptrs move but the elements they own stay put, so a borrowed m_pCurrentText
    // remains good.
    m_cases.push_back(std::move(entry));
    return true;
}

template <class T>
void CWordMsgObject<T>::SetTextRect(int x, int y, int width, int height)
{
    m_nTextOriginX = m_nTextX = x;
    m_nTextOriginY = m_nTextY = y;
    m_nTextWidth = width;
    m_nTextHeight = height;
}

template <class T>
void CWordMsgObject<T>::SetImage(uint8_t kind, uint32_t imageId)
{
    m_nImageKind = kind;
    m_nImageId = imageId;
}

template <class T>
void CWordMsgObject<T>::SetFrame(bool use, COLORREF color, uint8_t width)
{
    m_bFrame = use;
    m_crFrameColor = color;
    m_nFrameWidth = width;
}

template <class T>
void CWordMsgObject<T>::UpdateOffset(int dx, int dy)
{
    CGraphic::UpdateOffset(dx, dy);
    // Counts from the configured origin, so offsets replace each other: with origin 20, dx 5 and
    // then dx 7 give 25 and then 27, not 32.
    m_nTextX = m_nTextOriginX + dx;
    m_nTextY = m_nTextOriginY + dy;
}

template <class T>
uint16_t CWordMsgObject<T>::TextIdOf(T value)
{
    if constexpr (std::is_same_v<T, float>) {
        // A value no integer holds names no text: text 0.
        if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f)
            return 0;
        // The guard above keeps the conversion to int32_t defined. Only the low 16 bits survive:
        // 70000.9 becomes 70000 and then 4464, and -1.5 becomes 65535.
        return uint16_t(int32_t(std::trunc(value)));
    } else {
        return uint16_t(value);
    }
}

template <class T>
bool CWordMsgObject<T>::Differs(T a, T b)
{
    // A NaN never equals anything, itself included: it always counts as changed.
    return !(a == b);
}

template <class T>
bool CWordMsgObject<T>::ReadValue(T* value, bool* seen)
{
    const RawValue raw = ReadRawValue(GetDevice(0), GetDevice(1), false, [this](void* destination, int length) {
        return _GetIndexedValue(destination, length);
    });
    // Set before the validity check, so a device with a status but no usable value still counts as
    // seen.
    if (seen)
        *seen = raw.status != DEV_STATUS_NONE;
    if (!raw.valid)
        return false;
    m_pipeline.SetScript(m_useScript, m_scriptId);
    return m_pipeline.Process(raw.word, value);
}

template <class T>
bool CWordMsgObject<T>::FindCase(int& matchedNumber)
{
    uint16_t position = kNoCase;
    matchedNumber = 0;
    uint32_t word = ConditionWord(m_lastValue);
    for (size_t i = 0; i < m_cases.size(); ++i) {
        Case& entry = m_cases[i];
        if (!entry.condition || !entry.condition->Evaluate(&word))
            continue;
        position = uint16_t(i);
        m_pCurrentText = entry.text.get();
        matchedNumber = entry.number;
        m_nCurrentTextId = entry.hasId ? entry.textId : TextIdOf(m_lastValue);
        break;
    }
    // Compares positions, not numbers, since two cases may share a number. A new value inside the
    // same case returns false here; TakeValue has already counted it as a change.
    if (position == m_nCasePosition)
        return false;
    m_nCasePosition = position;
    m_bTextChanged = true;
    return true;
}

template <class T>
bool CWordMsgObject<T>::TakeValue()
{
    T value{};
    bool seen = false;
    if (!ReadValue(&value, &seen)) {
        m_bStatusSeen = seen;
        // Only the loss of a value held until now can ask for a repaint; further failed reads
        // return false.
        if (!m_bHasValue)
            return false;
        m_bHasValue = false;
        return m_bStatusSeen;
    }
    m_bStatusSeen = true;
    bool changed = false;
    if (!m_bHasValue || Differs(value, m_lastValue)) {
        m_lastValue = value;
        m_bTextChanged = true;
        m_bHasValue = true;
        changed = true;
    }
    int matched = 0;
    // FindCase stands left of the || so that it runs even when the value has already counted as
    // changed.
    changed = FindCase(matched) || changed;
    if (m_bTextChanged) {
        m_bTextChanged = false;
        if (m_nCasePosition == kNoCase || !m_pCurrentText) {
            m_pCurrentText = m_pDefaultText.get();
            m_nCurrentTextId = m_bDefaultHasId ? m_nDefaultTextId : TextIdOf(m_lastValue);
        }
        // Without a match this is 0, so the picture is drawn for number 0 beside the default text.
        m_nCurrentCase = matched;
    }
    // With value and case unchanged, the text itself may still ask for a repaint.
    if (m_pCurrentText && !changed)
        changed = m_pCurrentText->IsRedrawText();
    return changed;
}

template <class T>
bool CWordMsgObject<T>::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool changed = false;
    bool triggerChanged = false;
    const bool triggered = IsTriggered();
    if (triggered != m_bTriggered) {
        m_bTriggered = triggered;
        changed = triggerChanged = true;
    }
    m_visible = m_bTriggered;
    // Nothing is read while the trigger is off; a value that changed meanwhile is noticed at the
    // first refresh after it returns.
    if (m_bTriggered)
        changed = TakeValue() || changed;
    if (addToRegion && changed && region) {
        // Showing or hiding the whole message repaints it with its frame.
        if (triggerChanged)
            _AddToRegion(region, 5);
        else
            *region += GetTextRect();
    }
    m_changed = changed;
    return changed;
}

template <class T>
int CWordMsgObject<T>::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    return _CommonRegionTest(region, onlyChanged, testRect);
}

template <class T>
void CWordMsgObject<T>::DrawPicture(QPainter& dc)
{
    // The cached picture holds one case's colours; another case renders anew.
    if (m_nCurrentCase != m_nLastDrawnCase)
        DropObjectImage(m_cached);
    const ObjectImageKey key{m_bTransparent, false, m_crKeyColor};
    DrawObjectImage(dc, GetDrawObjImage(), m_nImageId, m_nImageKind, GetRect(), std::max(m_nCurrentCase, 0),
                    m_cached, key);
    m_nLastDrawnCase = m_nCurrentCase;
}

template <class T>
void CWordMsgObject<T>::DrawFrame(QPainter& dc) const
{
    dc.save();
    QPen pen(ColorFromRef(m_crFrameColor));
    pen.setWidth(m_nFrameWidth);
    dc.setPen(pen);
    dc.setBrush(Qt::NoBrush);
    // QPainter's one-pixel outline covers one column and one row more than the rectangle's size: a
    // width of 100 would paint 101 columns, so 99 is passed to paint 100.
    dc.drawRect(GetRect().adjusted(0, 0, -1, -1));
    dc.restore();
}

template <class T>
void CWordMsgObject<T>::Draw(const QRegion*)
{
    QPainter* dc = GetDrawDC();
    if (!dc || !m_bStatusSeen || !m_bTriggered)
        return;
    if (m_nImageId != kNoImage)
        DrawPicture(*dc);
    // A device that reported something but gave no usable value gets the picture alone, without
    // frame or text.
    if (!m_bHasValue)
        return;
    if (m_bFrame)
        DrawFrame(*dc);
    if (m_pCurrentText) {
        QRect rect = GetTextRect();
        m_pCurrentText->PrintObjectText(*dc, m_nCurrentTextId, m_nTextAlign, rect);
    }
}

template <class T>
void CWordMsgObject<T>::Open()
{
    m_bStatusSeen = true;
    m_pCurrentText = nullptr;
    m_nCurrentTextId = 0;
    // m_nCasePosition outlives a run, so clearing this flag is what makes the first good read
    // count as changed and pick the text again.
    m_bHasValue = false;
    m_nCurrentCase = 0;
    m_nLastDrawnCase = -1;
}

template <class T>
void CWordMsgObject<T>::Close()
{
    DropObjectImage(m_cached);
    m_cases.clear();
    m_pipeline.ReleaseScriptMachine();
    m_pDefaultText.reset();
    m_pCurrentText = nullptr;
    m_nCurrentCase = -1;
    m_nLastDrawnCase = -1;
}

// The template bodies live here and the header declares these five types extern, so a further type
// needs a line in both places.
template class CWordMsgObject<int16_t>;
template class CWordMsgObject<uint16_t>;
template class CWordMsgObject<int32_t>;
template class CWordMsgObject<float>;
template class CWordMsgObject<uint32_t>;
