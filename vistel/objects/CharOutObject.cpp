/*
 * Shows a character string that comes from a device, from a device's name or from the input
 * adapter that is being edited, and lets the operator edit it through an adapter of its own.
 * MakeDrawRegion does the refresh: it settles the auto cursor, then the editing state, then reads
 * the source if editing does not supply the text, and leaves the result in m_text for Draw.
 * External strings arrive in a block that the acquisition fills under a shared lock, so the block
 * must be registered before reading and withdrawn before it is freed. The grid variant keeps this
 * refresh but takes its text from a field or a device handed to it for the row.
 */
#include "vistel/objects/CharOutObject.h"

#include "kernit/project/ProjectProperty.h"
#include "kernit/resources/Unicode.h"
#include "platform/AnsiCodePage.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/acquisition/DeviceAcq.h"
#include "tagpool/memory/SharedMemory.h"
#include "vistel/actions/ObjectAction.h"
#include "vistel/drawing/DrawHelpers.h"
#include "vistel/input/InputASCIIAdapter.h"
#include "vistel/input/KeyInputGateway.h"
#include "vistel/objects/BitLampObject.h"
#include "vistel/objects/DeviceReadBuffer.h"
#include "vistel/texts/TextDirectElem.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The device name read for source kind 3: 520 bytes of wide text.
constexpr unsigned kNameBytes = 520;

// Exchanges the two bytes of each word in place, so "ABCD" becomes "BADC". With an odd length the
// last byte stays where it is.
void SwapWordBytes(uint8_t* bytes, size_t length)
{
    for (size_t i = 0; i + 1 < length; i += 2)
        std::swap(bytes[i], bytes[i + 1]);
}

CKeyInputGateway* Gateway()
{
    return CKeyInputGateway::GetInstance();
}

}  // namespace

CCharOutObject::CCharOutObject(QPainter* drawDC, uint32_t depth, uint16_t maxChars, CUnicode* converter,
                               bool swapBytes, bool hidden, int keypadX, int keypadY)
    : CGraphic(drawDC, depth),
      m_maxChars(maxChars),
      m_pConverter(converter),
      m_keypadX(keypadX),
      m_keypadY(keypadY),
      m_swapBytes(swapBytes),
      m_hidden(hidden)
{
    AddDeviceSlots(2);
}

CCharOutObject::~CCharOutObject()
{
    Close();
    // The acquisition holds raw pointers to the block, its status and its lock, so they must be
    // withdrawn before the members are destroyed.
    RemoveDevsFromAcqList();
}

void CCharOutObject::SetObjectRect(int x, int y, int width, int height)
{
    SetOffset(x, y);
    m_width = width;
    m_height = height;
}

void CCharOutObject::SetTextElement(CTextDirectElem* element)
{
    m_pTextElement.reset(element);
}

void CCharOutObject::SetImage(uint8_t kind, uint32_t imageId)
{
    m_imageKind = kind;
    m_imageId = imageId;
}

void CCharOutObject::SetTransparent(bool use, COLORREF keyColor)
{
    m_transparent = use;
    m_keyColor = keyColor;
}

void CCharOutObject::SetInputAdapter(CInputBufferAdapter* adapter)
{
    // Null is ignored and the present adapter stays; this call cannot be used to remove one.
    if (!adapter)
        return;
    m_pAdapter.reset(adapter);
    m_pAdapter->SetOwnerObject(this);
}

QString CCharOutObject::GetShownText() const
{
    return m_hidden ? QString(m_text.size(), QLatin1Char('*')) : m_text;
}

// ---- Registration ----

void CCharOutObject::InsertDevsToAcqList()
{
    CDeviceInfo* device = GetDevice(0);
    if (!device || m_sourceKind == CHAR_SOURCE_DEVICE_NAME || m_registered)
        return;
    // ReadDeviceText multiplies the device size by this count. An internal device keeps its full
    // size and a count of 1, and is read directly without a block.
    m_wordCount = 1;
    if (device->m_bInternal)
        return;
    const uint16_t bytes = device->m_Device.m_nSize;
    // Rounds an odd size up to whole words: 21 bytes give 10 + 1 = 11 words and a block of 22
    // bytes.
    m_wordCount = uint16_t(bytes / 2 + bytes % 2);
    m_blockBytes = size_t(m_wordCount) * 2;
    m_block = std::make_unique<uint8_t[]>(m_blockBytes);
    // The acquisition reads the block word by word from this device.
    device->m_Device.m_nSize = 2;
    device->m_Device.MakeDeviceKey();
    // Status and lock must exist before the insert calls below, which hand their addresses to the
    // acquisition together with the block.
    m_blockStatus = DEV_STATUS_NONE;
    m_pBlockLock = std::make_unique<std::recursive_mutex>();
    m_registered = true;
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance()) {
        if (CDeviceInfo* offset = GetDevice(1))
            acq->InsertBulkDevice(&device->m_Device, offset, m_wordCount, m_block.get(), &m_blockStatus,
                                  m_pBlockLock.get(), true);
        else
            acq->InsertBulkDevice(&device->m_Device, m_wordCount, m_block.get(), &m_blockStatus,
                                  m_pBlockLock.get(), true);
    }
}

void CCharOutObject::RemoveDevsFromAcqList()
{
    if (!m_registered)
        return;
    CDeviceInfo* device = GetDevice(0);
    // Withdrawn with the same word count, block and status address it was inserted with, and
    // before any of them is released or reset below.
    if (CDeviceAcq* acq = CDeviceAcq::GetInstance(); acq && device)
        acq->RemoveBulkDevice(&device->m_Device, m_wordCount, m_block.get(), &m_blockStatus);
    m_registered = false;
    m_pBlockLock.reset();
    m_block.reset();
    m_blockBytes = 0;
    m_blockStatus = DEV_STATUS_NONE;
}

// ---- Reading ----

uint8_t CCharOutObject::ReadBlock(uint8_t* bytes, size_t n)
{
    // The lock exists only while the block is registered. Without it the answer is "no data",
    // which makes ReadDeviceText clear m_hasData and so stops the drawing.
    if (!m_pBlockLock)
        return DEV_STATUS_NONE;
    std::lock_guard lock(*m_pBlockLock);
    // The bytes are copied under the lock so that a string is not taken half updated. With any
    // other status the caller's buffer is left untouched.
    if (m_blockStatus == DEV_STATUS_VALID)
        std::memcpy(bytes, m_block.get(), std::min(n, m_blockBytes));
    return m_blockStatus;
}

// Chooses the way to the bytes. Without an offset device, internal devices are read directly and
// external ones from the block. With one, an external device still uses the block, whose
// registration included the offset; internal devices, and external ones in mode 2 (prefill), read
// the offset first and then the string at once.
uint8_t CCharOutObject::ReadBytes(uint8_t* bytes, size_t n, int mode)
{
    CDeviceInfo* device = GetDevice(0);
    CDeviceInfo* offset = GetDevice(1);
    if (!offset) {
        if (device->m_bInternal)
            return CGraphicMemWrap::GetDevData(*device, bytes, device->m_Device.m_nSize);
        return ReadBlock(bytes, n);
    }
    if (!device->m_bInternal && mode != 2)
        return ReadBlock(bytes, n);
    uint16_t displacement = 0;
    const uint8_t status = CGraphicMemWrap::GetDevData(*offset, &displacement, 2);
    if (status != DEV_STATUS_VALID)
        return status;
    // A copy is resized to the full string because the registered descriptor of an external device
    // stays at one word per read.
    CDeviceInfo whole = *device;
    whole.m_Device.m_nSize = uint16_t(n);
    whole.m_Device.MakeDeviceKey();
    uint8_t ok = 0;
    const bool read = CGraphicMemWrap::GetDevDataUrgently(whole, displacement, bytes, &ok) && ok;
    // An external prefill counts the offset read; the string may still come.
    if (!device->m_bInternal)
        return status;
    return read ? DEV_STATUS_VALID : DEV_STATUS_ERROR;
}

// Turns raw bytes into text of limited length. The buffer must have at least one byte beyond
// length, since the converter path may write its terminator there; both callers allocate two
// extra.
QString CCharOutObject::ConvertBytes(uint8_t* bytes, size_t length) const
{
    if (m_pConverter) {
        // Here the limit counts bytes: with 22 bytes read and m_maxChars 10, the zero goes to
        // bytes[10] and ten bytes are converted.
        const size_t cut = std::min<size_t>(length, m_maxChars);
        bytes[cut] = 0;
        return m_pConverter->ToUnicode(reinterpret_cast<const char*>(bytes), uint32_t(cut));
    }
    // Without a converter the string ends at its first zero byte, and the limit is applied after
    // conversion, to characters instead of bytes.
    const size_t end = size_t(std::find(bytes, bytes + length, uint8_t(0)) - bytes);
    return platform::AnsiToWide(reinterpret_cast<const char*>(bytes), end).left(m_maxChars);
}

bool CCharOutObject::ReadDeviceText(QString& out, int mode)
{
    CDeviceInfo* device = GetDevice(0);
    if (!device)
        return false;
    const size_t n = size_t(device->m_Device.m_nSize) * m_wordCount;
    DeviceReadBuffer bytes(n + 2);
    const uint8_t status = ReadBytes(bytes.data(), n, mode);
    // Set even when the read fails: an error still lets Draw paint the picture without a text,
    // while DEV_STATUS_NONE suppresses the whole object.
    m_hasData = status != DEV_STATUS_NONE;
    if (status != DEV_STATUS_VALID)
        return false;
    if (m_swapBytes)
        SwapWordBytes(bytes.data(), n);
    out = ConvertBytes(bytes.data(), n);
    return true;
}

// ---- Refresh ----

void CCharOutObject::DetachActiveAdapter()
{
    CKeyInputGateway* gateway = Gateway();
    if (!gateway)
        return;
    // The order is reset and the adapter detached under one lock, the same one RefreshMirror holds
    // while it reads the current adapter.
    gateway->LockAutoCursor();
    gateway->ResetInputOrder();
    gateway->DetachAdapter();
    gateway->UnlockAutoCursor();
}

// Starts or ends editing according to the adapter's auto cursor device. Returns true only when it
// has detached this object's active adapter; a started edit is noticed by RefreshEditing instead.
bool CCharOutObject::RefreshAutoCursor()
{
    if (!m_hasData || !m_pAdapter || !m_pAdapter->HasAutoCursorDevice())
        return false;
    CKeyInputGateway* gateway = Gateway();
    const bool wanted = m_visible && m_pAdapter->IsAutoCursorOn(false) && !m_pAdapter->IsInputLocked(false);
    if (wanted) {
        // The cursor is taken only if nobody is editing and this adapter comes first in its group,
        // so several objects switched on together do not compete for it.
        if (gateway && !gateway->GetCurAdapter() && gateway->IsFirstOrderAdapterInGroup(m_pAdapter.get())) {
            uint32_t key = 0;
            uint8_t firstByte = 0;
            uint8_t group = 0;
            uint32_t order = 0;
            if (m_pAdapter->GetGroupOrderInfo(key, firstByte, group, order))
                gateway->ChangeInputOrderByObject(key, firstByte, group, order);
        }
        return false;
    }
    // The cursor is no longer wanted, because its device is off, the input is locked or the object
    // is hidden. Only an adapter that is being edited has to be detached.
    if (!m_pAdapter->IsActive())
        return false;
    DetachActiveAdapter();
    return true;
}

// Returns how the text is to be obtained: 0 means no editing, so read the source; 1 means the
// typed input is shown and the device is left alone; 2 means the edit has just begun and wants the
// device's present text as its starting value.
int CCharOutObject::RefreshEditing(bool& result)
{
    if (!m_pAdapter || !m_pAdapter->IsActive()) {
        if (m_editingShown) {
            // Removes the typed text once editing is over. m_editingShown stays set so that
            // RefreshDeviceText reports a redraw even if the device text is empty.
            m_text.clear();
            result = true;
        }
        return 0;
    }
    int mode = 1;
    if (!m_pAdapter->IsEditStarted()) {
        if (m_pAdapter->IsPrefillValue())
            mode = 2;
        else
            m_text.clear();
    }
    const QString input = m_pAdapter->GetInputText();
    // While both texts are empty a redraw is reported on each pass, not just on the first one.
    if (input != m_text || !m_editingShown || (input.isEmpty() && m_text.isEmpty())) {
        m_text = input;
        result = true;
    }
    m_editingShown = true;
    // The input must be visible even when the device has delivered nothing so far, and Draw gives
    // up without this flag.
    m_hasData = true;
    return mode;
}

// Reads the name into m_text and returns whether there was one. Slot 0 must hold a device, which
// Open checks before calling.
bool CCharOutObject::ReadDeviceName()
{
    char16_t name[kNameBytes / 2] = {};
    CSharedMemory* memory = CSharedMemory::GetInstance();
    const int answer = memory ? memory->GetDeviceString(*GetDevice(0), name, kNameBytes) : 0;
    // Forces an end into the last of the 260 characters, because fromUtf16 without a length runs
    // until it meets a zero.
    name[kNameBytes / 2 - 1] = 0;
    m_text = answer ? QString::fromUtf16(name) : QString();
    return answer != 0;
}

void CCharOutObject::RefreshDeviceName(bool& result)
{
    // A name is read once and then kept; a failed read is tried again on the next pass.
    if (m_valid)
        return;
    m_valid = ReadDeviceName();
    result = result || m_valid;
}

void CCharOutObject::RefreshDeviceText(int mode, bool& result)
{
    QString text;
    if (!ReadDeviceText(text, mode)) {
        // The text is cleared and redrawn once, when a valid value is lost. Further failures find
        // m_valid false and cause no redraw.
        if (m_valid) {
            m_text.clear();
            result = true;
        }
        m_valid = false;
    } else if (text != m_text || !m_valid || m_editingShown) {
        m_text = text;
        m_valid = true;
        result = true;
    }
    m_editingShown = false;
}

// Shows the text of whichever adapter is being edited now: its maximum, its minimum or its input,
// depending on the source kind. With no gateway or no current adapter the text is emptied, with
// one redraw.
void CCharOutObject::RefreshMirror(bool& result)
{
    CKeyInputGateway* gateway = Gateway();
    if (!gateway) {
        if (!m_text.isEmpty()) {
            m_text.clear();
            result = true;
        }
        return;
    }
    gateway->LockAutoCursor();
    CInputBufferAdapter* current = gateway->GetCurAdapter();
    if (!current) {
        if (!m_text.isEmpty()) {
            m_text.clear();
            result = true;
        }
    } else if (m_sourceKind != CHAR_SOURCE_NONE) {
        const QString text = m_sourceKind == CHAR_SOURCE_MAX   ? current->GetMaxText()
                             : m_sourceKind == CHAR_SOURCE_MIN ? current->GetMinText()
                                                               : current->GetInputText();
        // A hidden adapter's text shows as stars.
        const QString shown = current->IsHidden() ? QString(text.size(), QLatin1Char('*')) : text;
        // The comparison uses what is shown, so for a hidden adapter a change from "1234" to
        // "1235" gives the same four stars and no redraw. The alignment is likewise taken over
        // only when the shown text changes.
        if (shown != m_text) {
            m_text = shown;
            if (m_pTextElement)
                m_pTextElement->SetAlignment(current->GetTextAlignment());
            result = true;
        }
    }
    gateway->UnlockAutoCursor();
}

bool CCharOutObject::MakeDrawRegion(QRegion* region, bool addToRegion)
{
    bool result = _UpdateVisible();
    if (m_pAdapter)
        m_pAdapter->SetOwnerDrawn(1);
    if (HasTextSource()) {
        // The keys change the adapter's flag and text under the gateway's
        // lock on the user-interface thread; the prefill writes its text.
        const auto inputLock = CKeyInputGateway::LockInstance();
        // Runs before RefreshEditing so that an adapter detached here is already seen as inactive
        // and its typed text goes in the same pass. The call stands left of the || so that it runs
        // even when result is true.
        result = RefreshAutoCursor() || result;
        const int mode = RefreshEditing(result);
        if (m_sourceKind == CHAR_SOURCE_DEVICE_NAME) {
            RefreshDeviceName(result);
        } else if (mode != 1) {
            // Mode 1 skips the device, otherwise its value would overwrite what the operator is
            // typing.
            RefreshDeviceText(mode, result);
            if (mode == 2) {
                // RefreshDeviceText has just cleared this flag, but the prefilled edit is still
                // running.
                m_editingShown = true;
                m_pAdapter->SetText(m_text);
                // From the next pass on RefreshEditing returns 1, so the prefill happens once and
                // later device changes do not disturb the input.
                m_pAdapter->MarkEditStarted();
                result = true;
            }
        }
    } else if (m_sourceKind != CHAR_SOURCE_DEVICE_NAME) {
        RefreshMirror(result);
    }
    if (!result && m_pTextElement)
        result = m_pTextElement->IsRedrawText();
    if (addToRegion && result && region)
        _AddToRegion(region, 5);
    m_changed = result;
    return result;
}

int CCharOutObject::IsRectInRegion(const QRegion* region, bool onlyChanged, bool testRect)
{
    return _CommonRegionTest(region, onlyChanged, testRect);
}

// ---- Drawing and touch ----

void CCharOutObject::DrawEditingFrame(QPainter& dc) const
{
    // The corners are inclusive and leave a margin of one pixel on each side: at x 10 and width
    // 100 the frame covers pixels 11 to 108.
    const QRect frame(QPoint(m_x + 1, m_y + 1), QPoint(m_x + m_width - 2, m_y + m_height - 2));
    dc.save();
    // This mode inverts the pixels already there, so the brush fills the area but its colour does
    // not show. The frame must therefore be drawn after picture and text.
    dc.setCompositionMode(QPainter::RasterOp_NotDestination);
    dc.setPen(Qt::NoPen);
    dc.setBrush(ColorFromRef(m_pTextElement ? m_pTextElement->GetFontColor() : 0));
    dc.drawRect(frame);
    dc.restore();
}

void CCharOutObject::Draw(const QRegion*)
{
    QPainter* dc = GetDrawDC();
    if (!m_hasData || !m_visible || !dc)
        return;
    if (m_imageId != kNoImage) {
        const ObjectImageKey key{m_transparent, false, m_keyColor};
        DrawObjectImage(*dc, GetDrawObjImage(), m_imageId, m_imageKind, GetRect(), 0, m_cached, key);
    }
    if (m_pTextElement) {
        const CProjectProperty* project = CProjectProperty::GetInstance();
        m_pTextElement->SetTextAutoScale(project && project->GetScaleFont() != 0);
        QRect rect = GetRect();
        m_pTextElement->PrintText(*dc, GetShownText(), rect);
    }
    if (m_pAdapter && m_pAdapter->IsActive())
        DrawEditingFrame(*dc);
}

uint32_t CCharOutObject::FindAction(QPoint point, bool* hit, std::vector<CObjectAction*>& actions,
                                    std::recursive_mutex**, bool**)
{
    // An action found earlier in the search takes precedence, so this object then neither adds its
    // own nor reports a hit.
    if (!m_visible || !actions.empty() || !_IsPointIn(point))
        return 0;
    uint32_t result = 0;
    if (CObjectAction* action = GetAction()) {
        m_hasData = true;
        // An object whose cursor is ruled by a device, or whose input is locked, cannot be opened
        // by touch. It still counts as hit below, but returns 0 and adds no action.
        if (m_pAdapter && !m_pAdapter->HasAutoCursorDevice() && !m_pAdapter->IsInputLocked(false)) {
            if (CKeyInputGateway* gateway = Gateway()) {
                if (m_keypadX >= 0 && m_keypadY >= 0)
                    gateway->AdjustPosition(m_keypadX, m_keypadY, m_width, m_height, false);
                else
                    gateway->AdjustPosition(point.x() - m_x, point.y() - m_y, m_width, m_height, true);
            }
            actions.push_back(action);
            result = kStopSearch;
        }
    }
    if (hit)
        *hit = true;
    _AddTouched();
    return result;
}

// ---- Life cycle ----

void CCharOutObject::ClosePopupWindow()
{
    // An action still running is aborted before it is ended; a finished one is left alone. The
    // adapter is detached afterwards in either case if it is still active.
    if (CObjectAction* action = GetAction(); action && !action->GetFinishedEndAction()) {
        action->AbortActivator();
        action->EndAction(nullptr);
    }
    if (m_pAdapter && m_pAdapter->IsActive())
        DetachActiveAdapter();
}

void CCharOutObject::Open()
{
    // Sources that mirror the current adapter never read a device, so they rely on this flag to be
    // drawn at all.
    m_hasData = true;
    if (m_sourceKind == CHAR_SOURCE_DEVICE_NAME && GetDevice(0))
        m_valid = ReadDeviceName();
}

void CCharOutObject::Close()
{
    DropObjectImage(m_cached);
    // The gateway must let go of the adapter before it is freed below. With an action
    // ClosePopupWindow sees to that; without one it is done directly.
    if (GetAction()) {
        ClosePopupWindow();
        SetAction(nullptr);
    } else if (m_pAdapter && m_pAdapter->IsActive()) {
        DetachActiveAdapter();
    }
    m_pAdapter.reset();
    m_pTextElement.reset();
}

// ---- Grid cell ----

CCharOutObjForGrid::CCharOutObjForGrid(QPainter* drawDC, uint32_t depth, uint16_t maxChars, bool swapBytes,
                                       bool hidden, int keypadX, int keypadY)
    : CCharOutObject(drawDC, depth, maxChars, nullptr, swapBytes, hidden, keypadX, keypadY)
{
}

void CCharOutObjForGrid::Open()
{
    CCharOutObject::Open();
    // A cell without a text source has nowhere to put an input, so its adapter is disabled until a
    // field or device is assigned.
    if (CInputBufferAdapter* adapter = GetInputAdapter())
        adapter->SetOwnerInputDisabled(HasTextSource() ? 0 : 1);
}

void CCharOutObjForGrid::ReplaceBaseDevice(CDeviceInfo* device, bool deleteOld)
{
    CCharOutObject::ReplaceBaseDevice(device, deleteOld);
    // The adapter must follow to the same device, or the cell would show one row and edit another.
    if (CInputBufferAdapter* adapter = GetInputAdapter())
        adapter->ReplaceDevice(device, deleteOld);
}

// Points the cell at the row's character field, which is not copied and must stay valid until
// another is set. Null empties the cell on its next refresh and disables input.
void CCharOutObjForGrid::SetField(char16_t* field)
{
    m_gridText = field;
    CInputBufferAdapter* adapter = GetInputAdapter();
    if (!adapter)
        return;
    adapter->SetOwnerInputDisabled(field ? 0 : 1);
    // The cell editor writes into the field itself, never through a device.
    if (auto* cell = dynamic_cast<CInputASCIIAdapterForGrid*>(adapter))
        cell->SetCellBuffer(field, field ? kFieldChars : 0);
}

// The row's device read as the editor's number cells read theirs, through
// device memory, panel and PLC devices alike: a cell registers no block of
// its own with the acquisition.
bool CCharOutObjForGrid::ReadCellDevice(QString& out)
{
    CDeviceInfo* device = GetDevice(0);
    if (!device)
        return false;
    const size_t n = device->m_Device.m_nSize;
    DeviceReadBuffer bytes(n + 2);
    const uint8_t status = CGraphicMemWrap::GetDevData(*device, bytes.data(), uint16_t(n));
    SetHasData(status != DEV_STATUS_NONE);
    if (status != DEV_STATUS_VALID)
        return false;
    if (IsSwapBytes())
        SwapWordBytes(bytes.data(), n);
    // Cells are built without a converter, so the text ends at the first zero byte and is then cut
    // to the character limit.
    out = ConvertBytes(bytes.data(), n);
    return true;
}

void CCharOutObjForGrid::SetCellDevice(CDeviceInfo* device)
{
    // The descriptor belongs to the editor's provider: never deleted here,
    // and never taken for a text buffer.
    CCharOutObject::ReplaceBaseDevice(device, false);
    CInputBufferAdapter* adapter = GetInputAdapter();
    if (!adapter)
        return;
    adapter->ReplaceDevice(device, false);
    adapter->SetOwnerInputDisabled(device ? 0 : 1);
}

// Takes the row's data or a new rectangle from the grid. The same type carries a device pointer or
// a field pointer depending on m_cellDevices, so that flag must match what the sender passes.
uint32_t CCharOutObjForGrid::SetObjectData(uint32_t code, uint32_t type, const uint8_t* data)
{
    if (code != kCellData || !data)
        return 0;
    if (type == kCellField && m_cellDevices) {
        CDeviceInfo* device = nullptr;
        // The data holds the pointer itself, not the object. Copying it out bytewise makes no
        // demand on the alignment of the data.
        std::memcpy(&device, data, sizeof device);
        SetCellDevice(device);
    } else if (type == kCellField) {
        char16_t* field = nullptr;
        std::memcpy(&field, data, sizeof field);
        SetField(field);
    } else if (type == kCellRect) {
        int16_t x = 0;
        int16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        // The rectangle takes eight bytes: signed 16-bit x and y, so a cell may lie partly
        // outside, then unsigned width and height.
        std::memcpy(&x, data, 2);
        std::memcpy(&y, data + 2, 2);
        std::memcpy(&width, data + 4, 2);
        std::memcpy(&height, data + 6, 2);
        SetOffset(x, y);
        m_width = width;
        m_height = height;
    }
    return 0;
}

// Supplies the cell's text in place of the base class's device read; the mode is not needed
// because nothing here goes through the block.
bool CCharOutObjForGrid::ReadDeviceText(QString& out, int)
{
    if (m_cellDevices)
        return ReadCellDevice(out);
    if (!m_gridText)
        return false;
    // The search stops at the field's size, so a completely filled field without a terminator is
    // still read correctly.
    const char16_t* end = std::find(m_gridText, m_gridText + kFieldChars, u'\0');
    out = QString::fromUtf16(m_gridText, end - m_gridText);
    SetHasData(true);
    return true;
}
