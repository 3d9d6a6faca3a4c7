/*
 * Collects text from a keypad or an on-screen keyboard dialog and writes it to a device or a grid
 * cell. Keys run from InputKey through OnKey to AppendChecked, which takes a character back when
 * Validate refuses it. Commit calls Validate again, which encodes m_inputText into m_buffer, and
 * then WriteText; derived adapters change single steps of this path, or replace Commit for a
 * password. Text and buffer share m_textLock, which must be recursive because AppendChecked calls
 * Validate while holding it.
 */
#include "vistel/input/InputASCIIAdapter.h"

#include "include/SystemDevices.h"
#include "include/UserMessages.h"
#include "kernit/project/ProjectProperty.h"
#include "kernit/resources/Unicode.h"
#include "kernit/security/SecurityManager.h"
#include "platform/AnsiCodePage.h"
#include "tagpool/access/ActionMemWrap.h"
#include "tagpool/access/GraphicMemWrap.h"
#include "tagpool/special/SpecialDevManager.h"
#include "vistel/texts/TextDirectElem.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

const QString kExceededMaxLength = QStringLiteral("Exceeded the max length.");
const QString kNoInputData = QStringLiteral("No Input Data!");
const QString kCannotWrite = QStringLiteral("Can't write Data.");

// Keypad keys 49 to 81 in order.
constexpr std::array<char16_t, 33> kSymbolKeys = {
    u'<', u'>', u'/', u'?', u'[', u']', u'{', u'}', u'=', u'\\', u'|', u'(',
    u')', u'*', u'&', u'^', u'%', u'$', u'#', u'@', u'!', u'~',
    u'`', u':', u';', u'\'', u'"', u'.', u',', u'-', u'_', u'+', u' ',
};

bool IsCapsOn()
{
    uint8_t caps = 0;
    CSpecialDevManager::sReadHSDevice(HS_BIT_KEYPAD_CAPS, &caps, 1, false);
    return caps == 1;
}

// The character of a keypad key, or U+0000 for a key that types none.
QChar KeyCharacter(uint16_t key)
{
    // Key 3 gives 'c', or 'C' with caps on; key 36 gives '3' and key 50 gives '>'. Keys in the
    // gaps, such as 27 to 32, fall through to the null character.
    if (key >= 1 && key <= 26)
        return QChar((IsCapsOn() ? u'A' : u'a') + (key - 1));
    if (key >= 33 && key <= 42)
        return QChar(u'0' + (key - 33));
    if (key >= 49 && key <= 81)
        return QChar(kSymbolKeys[key - 49]);
    return QChar();
}

}  // namespace

CInputASCIIAdapter::CInputASCIIAdapter(uint16_t length, bool hidden, CUnicode* codePage)
    : m_length(length), m_buffer(static_cast<size_t>(length) + 1, 0), m_codePage(codePage)
{
    SetAdapterType(INPUT_ADAPTER_ASCII);
    SetHidden(hidden);
}

CInputASCIIAdapter::~CInputASCIIAdapter()
{
    WipeText();
}

// Leaves the caller's flag as it is, so the preset decides: Commit starts with true and stays
// silent, AppendChecked starts with false and shows the error.
bool CInputASCIIAdapter::Validate(bool*)
{
    std::lock_guard lock(m_textLock);
    // A text that does not fit is refused whole: writing a cut or stale
    // buffer would report success for a value the operator did not enter.
    if (m_inputText.size() > m_length) {
        SetErrorText(kExceededMaxLength);
        return false;
    }
    // Cleared before the empty check, so an empty text validates and leaves zeros to be written.
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    if (m_inputText.isEmpty())
        return true;
    if (m_codePage) {
        const int written = m_codePage->ToMultiByte(0, reinterpret_cast<const char16_t*>(m_inputText.utf16()),
                                                    static_cast<int>(m_inputText.size()), m_buffer.data(),
                                                    static_cast<int>(m_buffer.size()));
        // The first test counted characters, this one counts bytes. The buffer has one byte more
        // than m_length, so for a length of 10 a result of 11 is refused, while 10 still leaves a
        // zero at the end.
        if (written < 0 || written > m_length) {
            std::fill(m_buffer.begin(), m_buffer.end(), 0);
            SetErrorText(kExceededMaxLength);
            return false;
        }
        return true;
    }
    const QByteArray bytes = platform::WideToAnsi(m_inputText);
    std::copy_n(bytes.constData(), std::min<qsizetype>(bytes.size(), m_length), m_buffer.begin());
    return true;
}

QString CInputASCIIAdapter::GetInputText() const
{
    std::lock_guard lock(m_textLock);
    if (IsHidden())
        return QString(m_inputText.size(), QLatin1Char('*'));
    return m_inputText;
}

void CInputASCIIAdapter::ResetInput()
{
    WipeText();
    SetEditStarted(false);
    SetTextCleared(true);
}

void CInputASCIIAdapter::WipeText()
{
    std::lock_guard lock(m_textLock);
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    // Overwritten first, because clear() alone lets go of the characters without blanking them.
    m_inputText.fill(QChar(u'\0'));
    m_inputText.clear();
}

void CInputASCIIAdapter::SetText(const QString& text)
{
    std::lock_guard lock(m_textLock);
    m_inputText = text;
}

void CInputASCIIAdapter::ClearText()
{
    std::lock_guard lock(m_textLock);
    CInputBufferAdapter::ClearText();
}

bool CInputASCIIAdapter::Commit(const bool* resetAfter, platform::WindowId notify)
{
    bool quiet = true;
    bool ok = Validate(&quiet);
    if (ok) {
        if (IsSwapBytes()) {
            std::lock_guard lock(m_textLock);
            // Stops at m_length, so the extra zero byte is never swapped in: a length of 5 swaps
            // bytes 0-1 and 2-3 and leaves byte 4. Validate rebuilds the buffer on each commit, so
            // a swap is not undone by the next one.
            for (size_t i = 0; i + 1 < m_length; i += 2)
                std::swap(m_buffer[i], m_buffer[i + 1]);
        }
        ok = WriteText();
        if (!ok)
            SetErrorText(kCannotWrite);
    }
    // A failed check and a failed write both report 0. The reset is started only once the 1 has
    // been written.
    if (HasCompletionDevice()) {
        if (!ok)
            WriteCompletion(0);
        else if (WriteCompletion(1))
            StartCompletionReset();
    }
    if (!ok) {
        if (!quiet) {
            ReleaseKeyWnd();
            ShowInputError(notify, GetErrorText());
        }
        SetErrorText({});
    }
    // Comes last because it wipes the text and buffer that WriteText reads; it also runs after a
    // failure. A null pointer means no reset.
    if (resetAfter && *resetAfter)
        ResetInput();
    return ok;
}

bool CInputASCIIAdapter::WriteText()
{
    const CDeviceInfo* device = GetWriteDevice();
    if (!device)
        return false;
    // Works on a copy, so this method does not hold the text lock while the device is written.
    std::vector<char> bytes = GetBuffer();
    if (const CDeviceInfo* offsetDevice = GetOffsetDevice()) {
        uint16_t offset = 0;
        // An offset that cannot be read as valid fails the write; going on would use offset 0 and
        // hit the wrong place.
        if (CGraphicMemWrap::GetDevData(*offsetDevice, &offset, 2) != DEV_STATUS_VALID)
            return false;
        // The full m_length bytes go out, not just the text: two one-byte characters with a length
        // of 6 are followed by four zeros.
        return CActionMemWrap::SetDevData(*device, offset, bytes.data(), m_length, 0, 1);
    }
    return CActionMemWrap::SetDevData(*device, bytes.data(), m_length, 0, 1);
}

std::vector<char> CInputASCIIAdapter::GetBuffer() const
{
    std::lock_guard lock(m_textLock);
    return m_buffer;
}

bool CInputASCIIAdapter::ValidateNotEmpty(bool* quiet)
{
    {
        std::lock_guard lock(m_textLock);
        if (m_inputText.isEmpty()) {
            if (quiet)
                *quiet = true;
            SetErrorText(kNoInputData);
            return false;
        }
    }
    // The class name is needed: derived Validate methods call this one, so a virtual call would
    // recurse without end.
    return CInputASCIIAdapter::Validate(quiet);
}

int CInputASCIIAdapter::TypingLimit() const
{
    // A missing code page or a character size of 0 counts as 1, which also keeps the division
    // defined. Twenty digits at two bytes per character allow 10 characters.
    const uint32_t charSize = m_codePage && m_codePage->GetCharSize() > 1 ? m_codePage->GetCharSize() : 1;
    return static_cast<int>(GetDigits() / charSize);
}

void CInputASCIIAdapter::AppendChecked(QChar c, platform::WindowId notify)
{
    std::lock_guard lock(m_textLock);
    // A key beyond the limit is dropped without a message, yet InputKey and OnKey still report it
    // as handled.
    if (m_inputText.size() >= TypingLimit())
        return;
    m_inputText.append(c);
    bool quiet = false;
    if (!Validate(&quiet)) {
        // Takes back just the new character, so the text accepted before it stays.
        m_inputText.chop(1);
        if (!quiet) {
            ReleaseKeyWnd();
            ShowInputError(notify, GetErrorText());
        }
    }
    SetErrorText({});
}

bool CInputASCIIAdapter::InputKey(uint16_t key, platform::WindowId notify, uint32_t param)
{
    // With the flag, key is a character code, otherwise a keypad number: 65 types 'A' with it,
    // while KeyCharacter maps 65 to '%'.
    if (!(param & KEYPAD_PARAM_CHARACTER))
        return OnKey(key, notify);
    AppendChecked(QChar(key), notify);
    return true;
}

bool CInputASCIIAdapter::OnKey(uint16_t key, platform::WindowId notify)
{
    if (key == KEYPAD_KEY_BACKSPACE) {
        std::lock_guard lock(m_textLock);
        // Does nothing on an empty text, but the key still counts as handled.
        m_inputText.chop(1);
        return true;
    }
    if (key == KEYPAD_KEY_CLEAR) {
        std::lock_guard lock(m_textLock);
        m_inputText.clear();
        return true;
    }
    if (key == KEYPAD_KEY_CAPS)
        return ToggleCapsLock();
    const QChar c = KeyCharacter(key);
    if (c.isNull())
        return false;
    AppendChecked(c, notify);
    return true;
}

CInputASCIIAdapterForAuth::CInputASCIIAdapterForAuth(uint16_t length, CUnicode* codePage)
    : CInputASCIIAdapter(length, true, codePage)
{
    // Runs after the base constructor and so replaces the type set there.
    SetAdapterType(INPUT_ADAPTER_PASSWORD);
}

bool CInputASCIIAdapterForAuth::Validate(bool* quiet)
{
    return ValidateNotEmpty(quiet);
}

// Replaces the base commit: no device is written, and the decision goes to m_resultWindow as a
// message. The result tells whether the entry was valid, not whether the password was accepted.
bool CInputASCIIAdapterForAuth::Commit(const bool* resetAfter, platform::WindowId)
{
    bool quiet = true;
    const bool ok = Validate(&quiet);
    CSecurityManager* security = CSecurityManager::GetInstance();
    // The password is tried only for a nonzero, valid level above the current one.
    if (ok && security && m_level != 0 && security->IsValidLevel(m_level) &&
        security->GetCurrentSecurityLevel() < m_level) {
        QString password;
        {
            std::lock_guard lock(m_textLock);
            password = m_inputText;
        }
        const bool accepted = security->SetCurrentSecurityLevel(m_level, password);
        password.fill(QChar(u'\0'));
        platform::PostMsg(m_resultWindow, accepted ? UM_RUN_ACTION : UM_CANCEL_ACTION, 1, 0);
        // Set after a refusal too: it means that a decision was posted, so that SetActive(false)
        // does not post a second cancel.
        m_granted = true;
        if (CProjectProperty* property = CProjectProperty::GetInstance())
            property->SetAuthMode(0);
    }
    SetErrorText({});
    if (resetAfter && *resetAfter)
        ResetInput();
    return ok;
}

void CInputASCIIAdapterForAuth::SetActive(bool active)
{
    CInputASCIIAdapter::SetActive(active);
    if (active)
        return;
    if (CProjectProperty* property = CProjectProperty::GetInstance())
        property->SetAuthMode(0);
    // Closing the entry without a posted decision cancels the waiting action.
    if (!m_granted)
        platform::PostMsg(m_resultWindow, UM_CANCEL_ACTION, 1, 0);
}

void CInputASCIIAdapterForAuth::ResetInput()
{
    // The commit resets the entry while it is still attached: the decision it
    // posted must stand, so that the detach that follows does not cancel it.
    if (!IsActive())
        m_granted = false;
    CInputASCIIAdapter::ResetInput();
}

CInputASCIIAdapterForGrid::CInputASCIIAdapterForGrid(uint16_t length, bool hidden)
    : CInputASCIIAdapter(length, hidden, nullptr)
{
}

bool CInputASCIIAdapterForGrid::Validate(bool* quiet)
{
    return ValidateNotEmpty(quiet);
}

// The cell memory stays the caller's and must outlive its use here; a null cell or zero capacity
// detaches it. A cell that is kept has a capacity of at least 1, which WriteText relies on when it
// subtracts 1.
void CInputASCIIAdapterForGrid::SetCellBuffer(char16_t* cell, uint16_t capacity)
{
    std::lock_guard lock(m_textLock);
    m_cell = capacity ? cell : nullptr;
    m_cellCapacity = m_cell ? capacity : 0;
}

bool CInputASCIIAdapterForGrid::WriteText()
{
    std::unique_lock lock(m_textLock);
    if (!m_cell) {
        lock.unlock();
        // Without a cell or a device there is nothing to write, and that counts as success.
        return GetWriteDevice() ? CInputASCIIAdapter::WriteText() : true;
    }
    std::fill_n(m_cell, m_cellCapacity, u'\0');
    // A capacity of 8 takes at most 7 characters, so the zero fill above leaves a terminator.
    const qsizetype count = std::min<qsizetype>(m_inputText.size(), m_cellCapacity - 1);
    std::copy_n(reinterpret_cast<const char16_t*>(m_inputText.utf16()), count, m_cell);
    return true;
}

CInputVKeypadAdapter::CInputVKeypadAdapter(uint16_t length, bool hidden, CUnicode* codePage)
    : CInputASCIIAdapter(length, hidden, codePage)
{
    SetAdapterType(INPUT_ADAPTER_VKEYPAD);
}

CInputVKeypadAdapter::~CInputVKeypadAdapter() = default;

bool CInputVKeypadAdapter::Validate(bool* quiet)
{
    {
        std::lock_guard lock(m_textLock);
        // Cuts where the base class would refuse: 12 characters with a length of 10 become 10. The
        // base still checks the encoded size when there is a code page.
        m_inputText.truncate(m_length);
    }
    return CInputASCIIAdapter::Validate(quiet);
}

bool CInputVKeypadAdapter::Commit(const bool* resetAfter, platform::WindowId notify)
{
    if (m_dialog) {
        // The dialog holds the edited text, so it replaces m_inputText before the base validates.
        // Without a dialog the text set earlier is committed.
        const QString text = m_dialog->FetchText();
        std::lock_guard lock(m_textLock);
        m_inputText = text;
    }
    return CInputASCIIAdapter::Commit(resetAfter, notify);
}

bool CInputVKeypadAdapter::OnKey(uint16_t, platform::WindowId)
{
    // The dialog edits the text itself.
    SetTextCleared(true);
    return false;
}

void CInputVKeypadAdapter::SetText(const QString& text)
{
    CInputASCIIAdapter::SetText(text);
    if (!m_dialog || m_dialog->GetWindowId() == 0)
        return;
    {
        std::lock_guard lock(m_textLock);
        // Stored before the message is posted, so the text is in place when the keyboard asks for
        // it.
        m_prefill = text;
    }
    // Posted, never sent: a prefill comes from the refresh thread while it
    // holds the screen's window lock, and the user-interface thread may be
    // waiting for that lock. The keyboard takes the latest text on arrival.
    platform::PostMsg(m_dialog->GetWindowId(), UM_VKEYPAD_SET_TEXT, 0, 0);
}

QString CInputVKeypadAdapter::GetPrefillText() const
{
    std::lock_guard lock(m_textLock);
    return m_prefill;
}

void CInputVKeypadAdapter::SetTextElement(CTextDirectElem* element)
{
    // Takes over the element and releases the one held before; null leaves none.
    m_textElement.reset(element);
    if (!m_textElement)
        return;
    LOGFONTW font = m_textElement->GetLogFont();
    // Both fields are angles in tenths of a degree, so an element turned by 900 is set level
    // again.
    font.lfEscapement = 0;
    font.lfOrientation = 0;
    m_textElement->SetLogFont(font);
}
