/*
 * Shows one device value as text over an optional picture and lets the keypad edit that value in
 * place. A refresh runs MakeDrawRegion, which settles the editing state, the value, the text style
 * and the picture state and reports whether anything changed; Draw later paints from these stored
 * results. The abstract class holds the editing, range and drawing steps, while the template
 * reads, tests and formats the value for its type. Both share m_text, which holds the typed text
 * during an edit and the formatted value otherwise.
 */
#include "vistel/values/NumOutObject.h"

#include "kernit/resources/ImageManager.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/conditions/Range.h"
#include "vistel/input/InputBufferAdapter.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/texts/TextElement.h"
#include "vistel/values/NumberText.h"

#include <QPainter>

#include <cstring>

namespace {

constexpr int kRegionGrow = 5;
constexpr int kEditInset = 2;
constexpr int kPrefillMode = 2;
constexpr uint16_t kShowZeroFlag = 0x01;

// Tells whether a shown text can serve as the start of an edit. Hidden or padded digits contain
// '*' and an invalid BCD value shows as '~', so "**12" is refused while "-12" passes.
bool IsPrefillable(const QString& text)
{
    return !text.isEmpty() && !text.contains(QLatin1Char('#')) && !text.contains(QLatin1Char('*')) &&
           !text.contains(QLatin1Char('~'));
}

void Print(CTextElement& text, QPainter& dc, const QString& what, const QRect& rect)
{
    // PrintText gets a copy, so the caller's rectangle stays unchanged whatever happens to the
    // argument.
    QRect area = rect;
    text.PrintText(dc, what, area);
}

}  // namespace

CAbstractNumOutObject::CAbstractNumOutObject(QPainter* drawDC, uint32_t depth, bool floatFlag, bool bcdFlag,
                                             bool hiddenDigits, int keypadX, int keypadY)
    : CGraphic(drawDC, depth),
      m_bFloat(floatFlag),
      m_bBcd(bcdFlag),
      m_bHiddenDigits(hiddenDigits),
      m_nKeypadX(keypadX),
      m_nKeypadY(keypadY)
{
    m_pImageManager = CImageManager::GetInstance();
    // Slot 0 is the value and slot 1 its offset; SetDevices and ReadValue rely on this order.
    AddDeviceSlots(2);
}

CAbstractNumOutObject::~CAbstractNumOutObject()
{
    // The derived part is already destroyed here, so the ReleaseScript call inside Close reaches
    // the empty base version and does not touch the pipeline.
    CAbstractNumOutObject::Close();
}

void CAbstractNumOutObject::SetDevices(CDeviceInfo* value, CDeviceInfo* offset)
{
    SetDevice(0, value);
    SetDevice(1, offset);
}

void CAbstractNumOutObject::SetInputAdapter(CInputBufferAdapter* adapter)
{
    // Null keeps the adapter already held, whereas SetTextElement drops its old element on null.
    if (!adapter)
        return;
    m_pAdapter.reset(adapter);
    adapter->SetOwnerObject(this);
}

void CAbstractNumOutObject::SetTextElement(CTextElement* text)
{
    m_pDefaultText.reset(text);
}

void CAbstractNumOutObject::SetImage(uint8_t kind, int32_t imageId)
{
    m_nImageKind = kind;
    m_nImageId = imageId;
}

void CAbstractNumOutObject::SetPosition(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

void CAbstractNumOutObject::SetTransparent(uint8_t flag, COLORREF key)
{
    m_nTransparent = flag;
    m_crKey = key;
}

void CAbstractNumOutObject::AddRangeText(CRange* range, CTextElement* text, uint32_t state)
{
    m_ranges.push_back({std::unique_ptr<CRange>(range), std::unique_ptr<CTextElement>(text), state});
}

void CAbstractNumOutObject::SetDigits(uint8_t reserved, uint8_t totalDigits, uint8_t alignment, uint8_t decimals,
                                      uint8_t zeroSuppression, uint16_t flags)
{
    m_nReservedDigit = reserved;
    m_nTotalDigits = totalDigits;
    m_nAlignment = alignment;
    m_nDecimals = decimals;
    // The argument tells whether zeros are suppressed, so 0 is the value that turns leading zeros
    // on.
    m_bLeadingZeros = zeroSuppression == 0;
    m_bShowZero = (flags & kShowZeroFlag) != 0;
}

void CAbstractNumOutObject::SetDisplayMask(uint8_t enable, uint16_t maskDigits, const QString* pattern)
{
    m_nMaskEnable = enable;
    m_nMaskDigits = maskDigits;
    if (pattern)
        m_maskPattern = *pattern;
}

// The first match wins, so the order of the AddRangeText calls is the priority where ranges
// overlap. Entries without a range are passed over.
int CAbstractNumOutObject::FindRange()
{
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        if (m_ranges[i].range && EvaluateRange(*m_ranges[i].range))
            return int(i);
    }
    return -1;
}

// Starts or ends automatic input by the input order; 1 when the object must
// be redrawn.
int CAbstractNumOutObject::AutoCursorStep()
{
    CInputBufferAdapter* adapter = m_pAdapter.get();
    CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
    // m_bStatusSeen still carries the result of the previous refresh here, because the value is
    // read only after this step. Automatic input therefore waits until a status has been seen.
    if (!m_bStatusSeen || !adapter || !adapter->HasAutoCursorDevice() || !gateway)
        return 0;
    const bool holds = adapter->IsAutoCursorOn(false) && !adapter->IsInputLocked(false) && GetAction() &&
                       GetAction()->IsTriggered();
    // Input starts only when no adapter is current and this one is first in its group. The result
    // is 0 even then, because InputStep reports the change itself once the adapter is active.
    if (holds) {
        uint32_t key = 0, order = 0;
        uint8_t firstByte = 0, group = 0;
        if (!gateway->GetCurAdapter() && gateway->IsFirstOrderAdapterInGroup(adapter) &&
            adapter->GetGroupOrderInfo(key, firstByte, group, order))
            gateway->ChangeInputOrderByObject(key, firstByte, group, order);
        return 0;
    }
    // When the conditions no longer hold, only an edit on this object's own adapter is ended;
    // input running elsewhere is left alone.
    if (!adapter->IsActive())
        return 0;
    gateway->LockAutoCursor();
    gateway->ResetInputOrder();
    gateway->DetachAdapter();
    gateway->UnlockAutoCursor();
    return 1;
}

// The editing state: 0 none, 1 editing, 2 editing that starts from the value.
bool CAbstractNumOutObject::InputStep(int& state)
{
    state = 0;
    CInputBufferAdapter* adapter = m_pAdapter.get();
    if (!adapter || !adapter->IsActive())
        return false;
    bool changed = false;
    state = 1;
    // State 2 sends MakeDrawRegion on to read the value and prefill the adapter. Without a
    // prefill, each refresh counts as changed until the adapter reports that the edit has started.
    if (!adapter->IsEditStarted()) {
        if (adapter->IsPrefillValue()) {
            state = 2;
        } else {
            m_text.clear();
            changed = true;
        }
    }
    const QString input = adapter->GetInputText();
    changed = changed || !m_bEditingShown || input != m_text;
    m_text = input;
    m_bEditingShown = true;
    // Draw paints nothing until a status is seen, so this makes the typed text visible even if the
    // device has not answered yet. In state 2, ReadStep sets the flag again from the device.
    m_bStatusSeen = true;
    m_pCandidate = m_pDefaultText.get();
    return changed;
}

bool CAbstractNumOutObject::ReadStep(int state)
{
    bool changed = false;
    bool seen = false;
    bool differs = false;
    // ReadValue overwrites m_bValueValid, so the old flag has to be saved first for the comparison
    // below.
    const bool validBefore = m_bValueValid;
    const bool read = ReadValue(state, &seen, &differs);
    if (seen != m_bStatusSeen) {
        m_bStatusSeen = seen;
        changed = true;
    }
    m_nFoundState = 0;
    // A failed read counts as a change only when a value was held before. Clearing m_bHasValue
    // makes the next good read redraw even if the value is the same as the old one.
    if (!read) {
        changed = changed || m_bHasValue;
        m_bHasValue = false;
        m_bValueValid = false;
        return changed;
    }
    if (!m_bHasValue || differs)
        changed = true;
    m_bHasValue = true;
    changed = changed || m_bValueValid != validBefore;
    const int found = FindRange();
    m_pCandidate = found >= 0 ? m_ranges[size_t(found)].text.get() : m_pDefaultText.get();
    m_nFoundState = found >= 0 ? m_ranges[size_t(found)].state : 0;
    if (found != m_nRangePosition) {
        m_nRangePosition = int16_t(found);
        changed = true;
    }
    return changed;
}

bool CAbstractNumOutObject::PrefillStep()
{
    m_bEditingShown = true;
    // With no text element, FormatValue only writes m_text: nothing is painted and the display
    // mask is not applied, so the adapter gets the bare number.
    if (m_bValueValid)
        FormatValue(nullptr, GetRect(), nullptr);
    else
        m_text.clear();
    const QString prefill = IsPrefillable(m_text) ? m_text : QString();
    m_pAdapter->SetText(prefill);
    // From the next refresh on, InputStep yields state 1, so the prefill happens once and does not
    // overwrite what the user types.
    m_pAdapter->MarkEditStarted();
    // The adapter already has its text; this only changes what is painted, for example "****" for
    // four digits.
    if (m_bHiddenDigits && !m_text.contains(QLatin1Char('*')))
        m_text = QString(m_nTotalDigits, QLatin1Char('*'));
    m_pCandidate = m_pDefaultText.get();
    return true;
}

bool CAbstractNumOutObject::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool changed = _UpdateVisible();
    if (m_pAdapter)
        m_pAdapter->SetOwnerDrawn(1);
    // The step stands on the left of || so that it runs even when a change is already known; the
    // steps below are written the same way. It comes before InputStep so that this refresh already
    // sees an edit it has ended.
    changed = AutoCursorStep() != 0 || changed;
    m_pCandidate = nullptr;
    int state = 0;
    {
        // The keys change the adapter's flag and text under the gateway's
        // lock on the user-interface thread; the prefill writes its text.
        const auto inputLock = CKeyInputGateway::LockInstance();
        changed = InputStep(state) || changed;
        // State 1 skips the read, so the typed text is not replaced by the device value while the
        // user edits.
        if (state != 1) {
            changed = ReadStep(state) || changed;
            // The first refresh after an edit forces a redraw, since the inverted typed text must
            // go even if the value is unchanged.
            if (state != 2 && m_bEditingShown) {
                changed = true;
                m_bEditingShown = false;
            }
            if (state == 2)
                changed = PrefillStep() || changed;
        }
    }
    // Outside an edit a failed read leaves no candidate, and the last style stays in use; the
    // default serves only when there was none.
    if (m_pCandidate)
        m_pCurrentText = m_pCandidate;
    else if (!m_pCurrentText)
        m_pCurrentText = m_pDefaultText.get();
    // During an edit the picture keeps the state it had, as no range has been evaluated.
    if (state != 1)
        m_nImageState = m_nFoundState;
    if (m_pCurrentText) {
        const bool blink = m_pCurrentText->IsRedrawText();
        changed = changed || blink;
    }
    if (addToRegion && changed)
        _AddToRegion(region, kRegionGrow);
    m_changed = changed;
    return changed;
}

int CAbstractNumOutObject::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    return _CommonRegionTest(region, onlyChanged, testRect);
}

void CAbstractNumOutObject::DrawPicture()
{
    QPainter* dc = GetDrawDC();
    // An image id of -1 means that the object has no picture.
    if (!dc || m_nImageId == -1)
        return;
    const ObjectImageKey key{m_nTransparent != 0, false, m_crKey};
    DrawObjectImage(*dc, GetDrawObjImage(), uint32_t(m_nImageId), m_nImageKind, GetRect(), int(m_nImageState),
                    m_cached, key);
}

void CAbstractNumOutObject::DrawEditing(QPainter& dc)
{
    QRect rect = GetRect();
    // The inset takes 4 pixels from each dimension, so a box of 5 pixels still keeps 1; smaller
    // boxes are used whole.
    if (rect.width() >= 5 && rect.height() >= 5)
        rect.adjust(kEditInset, kEditInset, -kEditInset, -kEditInset);
    if (!m_pCurrentText)
        return;
    Print(*m_pCurrentText, dc, m_text, rect);
    dc.save();
    // This mode inverts the pixels already there and ignores the black brush, so it has to follow
    // the printing. A 40 by 20 object gets its text in 36 by 16 and an inverted area of 34 by 14.
    // The restore keeps later painting from being inverted too.
    dc.setCompositionMode(QPainter::RasterOp_NotDestination);
    dc.fillRect(rect.adjusted(1, 1, -1, -1), Qt::black);
    dc.restore();
}

void CAbstractNumOutObject::Draw(const QRegion*)
{
    QPainter* dc = GetDrawDC();
    if (!m_bStatusSeen || !m_visible || !dc)
        return;
    // The picture goes first because the text lies on top of it. An invalid value leaves the
    // picture alone, except for BCD, which prints "~".
    DrawPicture();
    if (m_pAdapter && m_pAdapter->IsActive()) {
        DrawEditing(*dc);
    } else if (m_bValueValid) {
        FormatValue(dc, GetRect(), m_pCurrentText);
    } else if (m_bBcd) {
        m_text = QStringLiteral("~");
        if (m_pCurrentText)
            Print(*m_pCurrentText, *dc, m_text, GetRect());
    }
}

void CAbstractNumOutObject::PrintFormatted(QPainter* dc, const QRect& rect, CTextElement* text,
                                           const QString& shaped, bool zero)
{
    // Without a text element the caller wants only the text, so neither the mask nor the asterisks
    // are applied. PrefillStep depends on this.
    if (!text) {
        m_text = shaped;
        return;
    }
    const bool hidden = m_bHiddenDigits;
    QString shown = shaped;
    if (!hidden && m_nMaskEnable)
        shown = ApplyDisplayMask(shaped, m_maskPattern, m_nMaskDigits, m_nTotalDigits);
    m_text = shown;
    // Hidden digits take precedence over the display mask. The printed text is shaped from
    // asterisks for the full digit count, so it reveals neither the number nor its length, while
    // m_text keeps the real text for GetText.
    if (hidden) {
        NumberShape shape{m_nTotalDigits, m_nDecimals, m_bLeadingZeros, QLatin1Char('*'), 0};
        shown = ShapeDigits(QString(m_nTotalDigits, QLatin1Char('*')), NUM_FORMAT_UNSIGNED, shape);
        m_text = shaped;
    }
    // A zero that must not show is still stored in m_text; only the painting is left out.
    if (dc && !(zero && !m_bShowZero))
        Print(*text, *dc, shown, rect);
}

void CAbstractNumOutObject::DetachIfEditing()
{
    CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
    if (!m_pAdapter || !m_pAdapter->IsActive() || !gateway)
        return;
    gateway->DetachAdapter();
    gateway->ResetInputOrder();
}

// Ends a running action and an edit but keeps the action, adapter and styles, so the object can go
// on working, unlike after Close.
void CAbstractNumOutObject::ClosePopupWindow()
{
    if (CObjectAction* action = GetAction(); action && !action->GetFinishedEndAction()) {
        action->AbortActivator();
        action->EndAction(nullptr);
    }
    DetachIfEditing();
}

void CAbstractNumOutObject::Close()
{
    // These two point into m_ranges or at m_pDefaultText, both freed below, so they are cleared
    // first. The destructor runs Close again after an explicit call, and the members emptied here
    // leave the second run nothing to free.
    m_pCurrentText = nullptr;
    m_pCandidate = nullptr;
    m_nImageState = 0;
    DropObjectImage(m_cached);
    m_ranges.clear();
    ReleaseScript();
    if (CObjectAction* action = GetAction()) {
        if (!action->GetFinishedEndAction()) {
            action->AbortActivator();
            action->EndAction(nullptr);
        }
        SetAction(nullptr);
    }
    // Has to come before the reset, while the adapter can still tell whether it is being edited
    // and the gateway can let go of it.
    DetachIfEditing();
    m_pAdapter.reset();
    m_pDefaultText.reset();
}

void CAbstractNumOutObject::Open()
{
    // Keeps the object unpainted, and automatic input waiting, until a refresh or a touch sets the
    // flag again.
    m_bStatusSeen = false;
}

uint32_t CAbstractNumOutObject::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                           std::recursive_mutex**, bool**)
{
    // An action offered by an earlier object wins: this one then reports neither a hit nor an
    // action.
    if (!actions.empty() || !_IsPointIn(point))
        return 0;
    uint32_t result = 0;
    if (CObjectAction* action = GetAction()) {
        m_bStatusSeen = true;
        CKeyInputGateway* gateway = CKeyInputGateway::GetInstance();
        // An object with an auto cursor device is not opened by touch. It still reports the hit,
        // but returns 0 so that the search goes on.
        if (m_pAdapter && !m_pAdapter->HasAutoCursorDevice() && !m_pAdapter->IsInputLocked(false)) {
            // Two non-negative coordinates are the configured keypad position. Otherwise the touch
            // point within the object is passed: a touch at x 130 with m_x 100 gives 30.
            if (gateway && m_nKeypadX >= 0 && m_nKeypadY >= 0)
                gateway->AdjustPosition(m_nKeypadX, m_nKeypadY, m_width, m_height, false);
            else if (gateway)
                gateway->AdjustPosition(point.x() - m_x, point.y() - m_y, m_width, m_height, true);
            actions.push_back(action);
            result = kStopSearch;
        }
    }
    if (hit)
        *hit = true;
    _AddTouched();
    return result;
}

void CAbstractNumOutObject::ReplaceBaseDevice(CDeviceInfo* device, bool deleteOld)
{
    CGraphic::ReplaceBaseDevice(device, deleteOld);
    // The adapter follows to the new device, so that display and input stay on the same value.
    if (m_pAdapter)
        m_pAdapter->ReplaceDevice(device, deleteOld);
}

uint32_t CAbstractNumOutObject::SetObjectData(uint32_t code, uint32_t type, const uint8_t* data)
{
    if (code != kObjectDataCode || !data)
        return 0;
    if (type == 1) {
        CDeviceInfo* device = nullptr;
        // The bytes hold the device pointer itself, not the device. Copying them works at any
        // alignment; data must supply at least the size of a pointer.
        std::memcpy(&device, data, sizeof device);
        CGraphic::ReplaceBaseDevice(device, false);
        if (m_pAdapter) {
            // A cell without a device takes no input until a later call supplies one.
            m_pAdapter->SetOwnerInputDisabled(device == nullptr);
            m_pAdapter->ReplaceDevice(device, false);
        }
    } else if (type == 2) {
        // Expects 8 bytes: x, y, width and height as signed 16-bit values in the machine's byte
        // order.
        int16_t box[4];
        std::memcpy(box, data, sizeof box);
        SetPosition(box[0], box[1], box[2], box[3]);
    }
    return 0;
}

template <class T, int fmt>
CNumOutObject<T, fmt>::CNumOutObject(QPainter* drawDC, uint32_t depth, bool floatFlag, bool bcdFlag,
                                     bool hiddenDigits, int keypadX, int keypadY)
    : CAbstractNumOutObject(drawDC, depth, floatFlag, bcdFlag, hiddenDigits, keypadX, keypadY),
      m_pipeline(ValueFamily{true, true})
{
    m_pipeline.SetBcd(bcdFlag);
}

// Scaling limits arrive as 32-bit words for every value type. A float takes the bits as they are,
// so 0x3F800000 becomes 1.0, while an integer keeps the low bits, so 0xFFFFFFFF becomes -1 as
// int16_t.
template <class T, int fmt>
T CNumOutObject<T, fmt>::FromBits(uint32_t bits)
{
    if constexpr (std::is_same_v<T, float>) {
        float value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else {
        return T(bits);
    }
}

template <class T, int fmt>
void CNumOutObject<T, fmt>::SetScaling(uint8_t enable, uint8_t rounding, uint32_t smin, uint32_t smax,
                                       uint32_t tmin, uint32_t tmax)
{
    m_pipeline.SetScaling(enable != 0, rounding, FromBits(smin), FromBits(smax), FromBits(tmin), FromBits(tmax));
}

template <class T, int fmt>
void CNumOutObject<T, fmt>::SetMask(uint32_t mask, uint32_t shift)
{
    m_pipeline.SetMask(mask, shift, fmt == NUM_FORMAT_SIGNED);
}

template <class T, int fmt>
bool CNumOutObject<T, fmt>::ReadValue(int mode, bool* seen, bool* differs)
{
    RawValue raw =
        ReadRawValue(GetDevice(0), GetDevice(1), mode == kPrefillMode,
                     [this](void* destination, int length) { return _GetIndexedValue(destination, length); });
    // An internal value read at once at its offset reports no status of its
    // own when it fails: the display shows that it has no valid value.
    const CDeviceInfo* valueDevice = GetDevice(0);
    if (GetDevice(1) && valueDevice && valueDevice->m_bInternal && raw.status == DEV_STATUS_NONE)
        raw.status = DEV_STATUS_ERROR;
    *seen = raw.status != DEV_STATUS_NONE;
    // By now *seen is set, so a failed read can still report a status. *differs, m_last and
    // m_bValueValid are untouched; ReadStep starts with differs false and clears the valid flag
    // itself.
    if (!raw.valid)
        return false;
    m_pipeline.SetScript(m_useScript, m_scriptId);
    T value{};
    if (!m_pipeline.Process(raw.word, &value))
        return false;
    *differs = value != m_last;
    // The value is stored even when the pipeline marks it invalid; ranges are then still tested
    // against it, but Draw does not format it.
    m_last = value;
    m_bValueValid = m_pipeline.IsValueValid();
    return true;
}

// Hands the range a 4-byte word laid out as in ConditionWord: int16_t -2 becomes 0xFFFFFFFE,
// uint16_t 65534 becomes 0x0000FFFE, and a float keeps its bits.
template <class T, int fmt>
bool CNumOutObject<T, fmt>::EvaluateRange(CRange& range)
{
    uint32_t word = 0;
    std::memcpy(&word, &m_last, sizeof(T));
    if constexpr (std::is_same_v<T, int16_t>)
        word = uint32_t(int32_t(m_last));
    return range.Evaluate(&word);
}

template <class T, int fmt>
void CNumOutObject<T, fmt>::FormatValue(QPainter* dc, const QRect& rect, CTextElement* text)
{
    if constexpr (fmt == NUM_FORMAT_FLOAT) {
        const QString shaped = FloatText(double(m_last), m_nTotalDigits, m_nDecimals);
        const bool hidden = m_bHiddenDigits;
        // The flag is off only during the call, so PrintFormatted prints a float in clear and may
        // still apply the display mask. Only the exact text "0" counts as zero here.
        m_bHiddenDigits = false;
        PrintFormatted(dc, rect, text, shaped, shaped == QLatin1String("0"));
        m_bHiddenDigits = hidden;
    } else {
        // Signed types keep their sign in 64 bits, and unsigned ones stay positive: uint32_t
        // 0xFFFFFFFF becomes 4294967295, not -1.
        const int64_t value = std::is_signed_v<T> ? int64_t(m_last) : int64_t(uint64_t(m_last));
        const QString digits = DigitText(value, fmt);
        NumberShape shape{m_nTotalDigits, m_nDecimals, m_bLeadingZeros, QLatin1Char('0'),
                          m_nMaskEnable ? m_nMaskDigits : uint16_t(0)};
        if (fmt == NUM_FORMAT_UNSIGNED && m_bHiddenDigits)
            shape.padding = QLatin1Char('*');
        // Zero is tested on the digits before shaping, so a value padded to "0000" can still be
        // suppressed as a zero.
        PrintFormatted(dc, rect, text, ShapeDigits(digits, fmt, shape), digits == QLatin1String("0"));
    }
}

// The template bodies are visible only here, so each type and format pair in use needs its
// instantiation in this list, matching the extern declarations in the header; a missing pair fails
// at link time.
template class CNumOutObject<int16_t, 1>;
template class CNumOutObject<int32_t, 1>;
template class CNumOutObject<uint16_t, 2>;
template class CNumOutObject<uint32_t, 2>;
template class CNumOutObject<uint16_t, 3>;
template class CNumOutObject<uint32_t, 3>;
template class CNumOutObject<uint16_t, 4>;
template class CNumOutObject<uint32_t, 4>;
template class CNumOutObject<uint16_t, 5>;
template class CNumOutObject<uint32_t, 5>;
template class CNumOutObject<uint16_t, 6>;
template class CNumOutObject<uint32_t, 6>;
template class CNumOutObject<float, 7>;
