/*
 * Edits the text of a number key by key and, when the entry is committed, checks it, converts it
 * and writes it to a device. A key comes in through OnKey, which changes m_inputText; a typed
 * character or point is then parsed at once by the derived class and taken back if refused. Commit
 * parses again with both limits, then runs the script, the input cases and the scaling before
 * WriteValue. The base template holds the editing and this sequence, while the derived classes
 * supply the digits taken, the parsing and the limit texts of one notation. During editing,
 * m_value is the last accepted number and m_negative a minus that may have no digit to stand
 * before yet.
 */
#include "vistel/input/NumericAdapters.h"

#include "kernit/conditions/BcdConvert.h"
#include "scriven/machine/STKMC.h"
#include "vistel/conditions/Range.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint16_t kKeyPoint = 76;
constexpr uint16_t kKeyMinus = 78;
constexpr uint16_t kKeyPlus = 80;
// The digit codes run without a gap, as do those of the letters A to F, so OnKey finds the
// character by offset: 36 is '3' and 2 is 'B'.
constexpr uint16_t kKeyDigitZero = 33;
constexpr uint16_t kKeyDigitNine = 42;
constexpr uint16_t kKeyLetterA = 1;
constexpr uint16_t kKeyLetterF = 6;
constexpr uint64_t kMax32 = 0xFFFFFFFFull;

const QString kNoInput = QStringLiteral("No Input Data!");
const QString kOutsideScaling = QStringLiteral("The value lies outside the input range of its scaling.");

// A count of zero or less gives an empty text. Callers rely on this when they pass a difference
// that goes negative once the number is long enough.
QString Zeros(int count)
{
    return count > 0 ? QString(count, QLatin1Char('0')) : QString();
}

// The text's digits read in a radix, capped just above 32 bits so that a
// long text cannot wrap around.
uint64_t ReadRadix(const QString& text, int radix)
{
    uint64_t value = 0;
    for (QChar c : text) {
        // Characters are not checked against the radix here; for typed keys the TakesDigit filter
        // in OnKey does that.
        const int digit = c.isDigit() ? c.digitValue() : c.toUpper().unicode() - 'A' + 10;
        value = value * uint64_t(radix) + uint64_t(digit);
        // Tested after each digit: a value up to 2^40 times 16 plus 15 still fits 64 bits, and the
        // capped result stays above kMax32, so the parsers refuse it as too large.
        if (value > (uint64_t(1) << 40))
            return uint64_t(1) << 40;
    }
    return value;
}

// Maps a value linearly from the in range to the out range. With in 0..4 and out 0..10, a value of
// 1 gives 2.5, which becomes 3 with rounding and 2 without. A nonzero floatFlag switches the
// rounding off.
template <class T>
long double ScaleInputRaw(uint8_t floatFlag, uint8_t rounding, T value, T outLow, T outHigh, T inLow, T inHigh)
{
    const long double v = value;
    // Both limits are widened before the subtraction. In T itself the full int32_t range would
    // overflow, and an unsigned out range that runs downwards would wrap around.
    const long double span = (long double)inHigh - (long double)inLow;
    // Equal in limits would divide by zero, so the low end of the out range stands for the whole
    // range.
    if (span == 0)
        return outLow;
    long double r = (long double)outLow + (v - (long double)inLow) * ((long double)outHigh - outLow) / span;
    if (floatFlag == 0 && rounding == 1)
        r = value > 0 ? std::floor(r + 0.5L) : std::floor(r);
    return std::trunc(r);
}

// Lays a value out in the 32-bit word that the input cases evaluate. An int16_t is sign-extended,
// so -1 becomes 0xFFFFFFFF and still compares as negative; a float keeps its bit pattern.
template <class T>
uint32_t ToWord(T value)
{
    uint32_t word = 0;
    if constexpr (std::is_same_v<T, int16_t>)
        word = uint32_t(int32_t(value));
    else
        std::memcpy(&word, &value, sizeof(T));
    return word;
}

}  // namespace

int16_t _ScaleInputS16(uint8_t floatFlag, uint8_t rounding, int16_t value, int16_t outLow, int16_t outHigh,
                       int16_t inLow, int16_t inHigh)
{
    // The step through int64_t matters: converting a floating value straight to a narrower integer
    // that cannot hold it is undefined, whereas here the low 16 bits are kept.
    return int16_t(int64_t(ScaleInputRaw(floatFlag, rounding, value, outLow, outHigh, inLow, inHigh)));
}

uint16_t _ScaleInputU16(uint8_t floatFlag, uint8_t rounding, uint16_t value, uint16_t outLow, uint16_t outHigh,
                        uint16_t inLow, uint16_t inHigh)
{
    return uint16_t(int64_t(ScaleInputRaw(floatFlag, rounding, value, outLow, outHigh, inLow, inHigh)));
}

uint32_t _ScaleInputU32(uint8_t floatFlag, uint8_t rounding, uint32_t value, uint32_t outLow, uint32_t outHigh,
                        uint32_t inLow, uint32_t inHigh)
{
    return uint32_t(int64_t(ScaleInputRaw(floatFlag, rounding, value, outLow, outHigh, inLow, inHigh)));
}

// Reads each group of four bits as one decimal digit, lowest first: 0x1234 gives 1234. At a group
// above 9 it stops and returns false, leaving the digits below that group in *out, so 0x1A34
// leaves 34.
bool _BCD64ToBinary(uint64_t pattern, uint64_t* out)
{
    uint64_t value = 0;
    uint64_t weight = 1;
    for (int i = 0; i < 16; ++i, weight *= 10) {
        const uint64_t digit = (pattern >> (4 * i)) & 0xF;
        if (digit > 9) {
            *out = value;
            return false;
        }
        value += digit * weight;
    }
    *out = value;
    return true;
}

template <class T>
CNumericAdapter<T>::CNumericAdapter(uint8_t kind, T minimum, T maximum) : m_minimum(minimum), m_maximum(maximum)
{
    // TypeCharacter, TypePoint and Backspace branch on this kind later.
    SetAdapterType(kind);
}

template <class T>
CNumericAdapter<T>::~CNumericAdapter() = default;

// A quiet refusal tells Commit to show no message, as for an empty or overlong entry in the
// decimal classes.
template <class T>
typename CNumericAdapter<T>::Parsed CNumericAdapter<T>::Refuse(const QString& reason, bool quiet)
{
    Parsed parsed;
    parsed.reason = reason;
    parsed.quiet = quiet;
    return parsed;
}

template <class T>
typename CNumericAdapter<T>::Parsed CNumericAdapter<T>::Accept(T value)
{
    Parsed parsed;
    parsed.ok = true;
    parsed.value = value;
    return parsed;
}

// Limits are stored as integers without their point, so it is put back here. With two decimals
// 12345 becomes "123.45", and 5 is first padded to "005" and then becomes "0.05". The sign is
// passed apart, so the padding never lands in front of a minus.
template <class T>
QString CNumericAdapter<T>::DecimalLimit(uint64_t magnitude, bool negative) const
{
    QString digits = QString::number(magnitude);
    const int d = GetDecimals();
    if (d > 0) {
        digits = Zeros(d + 1 - int(digits.size())) + digits;
        digits.insert(digits.size() - d, QLatin1Char('.'));
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

// Gives the text as the integer that is stored, with the decimals filled up and the point removed.
// With two decimals "12" becomes "1200", "1.5" becomes "150" and "3." becomes "300". An empty text
// becomes "0", so a parser has to look at the original text to tell no input from a typed zero.
template <class T>
QString CNumericAdapter<T>::WorkingText() const
{
    const int d = GetDecimals();
    if (m_inputText.isEmpty())
        return QStringLiteral("0");
    if (!HasPoint() || d == 0)
        return m_inputText;
    const qsizetype point = m_inputText.indexOf(QLatin1Char('.'));
    if (point < 0)
        return m_inputText + Zeros(d);
    const QString fraction = m_inputText.mid(point + 1).left(d);
    return m_inputText.left(point) + fraction + Zeros(d - int(fraction.size()));
}

// Sign and point do not count, but the zeros added by WorkingText do. With four digits of which
// two are decimals, "123" turns into "12300" and is refused, which keeps two places free for the
// decimals.
template <class T>
bool CNumericAdapter<T>::TooLong(const QString& text) const
{
    int digits = 0;
    for (QChar c : text)
        digits += (c != QLatin1Char('-') && c != QLatin1Char('.')) ? 1 : 0;
    return digits > GetDigits();
}

// Fills up the decimals for display, so "1.5" with two decimals shows as "1.50". m_inputText
// itself stays as typed; otherwise the added zeros would take the places of the next digits.
template <class T>
QString CNumericAdapter<T>::PointText(const QString& digits) const
{
    const int d = GetDecimals();
    if (!HasPoint() || d == 0)
        return digits;
    const qsizetype point = digits.indexOf(QLatin1Char('.'));
    if (point < 0)
        return digits + QLatin1Char('.') + Zeros(d);
    return digits + Zeros(d - int(digits.size() - point - 1));
}

// Stores the number in m_value on success; a refusal leaves the previous one there and puts the
// reason in the error text. *quiet is set but never cleared, so the caller has to start it at
// false if it wants to read it.
template <class T>
bool CNumericAdapter<T>::ValidateAt(Check check, bool* quiet)
{
    const Parsed parsed = Parse(m_inputText, check);
    if (!parsed.ok) {
        SetErrorText(parsed.reason);
        if (parsed.quiet && quiet)
            *quiet = true;
        return false;
    }
    m_value = parsed.value;
    return true;
}

template <class T>
bool CNumericAdapter<T>::Validate(bool* quiet)
{
    return ValidateAt(Check::Typing, quiet);
}

template <class T>
QString CNumericAdapter<T>::GetInputText() const
{
    QString shown = m_inputText.isEmpty() ? QStringLiteral("0") : m_inputText;
    // A minus pressed before any digit exists in m_negative alone, so the display has to add it.
    if (HasSign() && shown == QLatin1String("0") && m_negative)
        shown = QStringLiteral("-0");
    return PointText(shown);
}

template <class T>
QString CNumericAdapter<T>::GetMaxText() const
{
    // Formatted at the first call and then kept, with the decimals in force at that moment.
    if (m_maxText.isEmpty())
        m_maxText = LimitText(m_maximum);
    return m_maxText;
}

template <class T>
QString CNumericAdapter<T>::GetMinText() const
{
    if (m_minText.isEmpty())
        m_minText = LimitText(m_minimum);
    return m_minText;
}

template <class T>
void CNumericAdapter<T>::ResetInput()
{
    m_value = T{};
    // The text becomes "0" rather than empty, so committing straight after a reset enters a zero,
    // subject to the limits, and is not refused as missing input.
    m_inputText = QStringLiteral("0");
    m_negative = false;
    SetEditStarted(false);
    SetTextCleared(true);
}

// The in range is the one the operator types in, the out range the one written to the device. The
// casts keep the bits for a 32-bit unsigned T: -1 arrives as 0xFFFFFFFF.
template <class T>
void CNumericAdapter<T>::SetScaling(bool use, bool rounding, int32_t outLow, int32_t outHigh, int32_t inLow,
                                    int32_t inHigh)
{
    m_useScaling = use;
    m_rounding = rounding;
    m_outLow = T(outLow);
    m_outHigh = T(outHigh);
    m_inLow = T(inLow);
    m_inHigh = T(inHigh);
}

// Takes back the character just appended. In a signed entry the first digit goes together with its
// minus, so no lone "-" is left behind; m_negative stays set, and TypeCharacter puts the minus
// back before the next digit.
template <class T>
void CNumericAdapter<T>::UndoKey()
{
    const bool signedText = HasSign();
    const qsizetype length = m_inputText.size();
    if (signedText && ((length == 1 && !m_negative) || (length == 2 && m_negative)))
        m_inputText.clear();
    else
        m_inputText.chop(1);
    SetErrorText(QString());
}

template <class T>
bool CNumericAdapter<T>::TypeCharacter(QChar c, platform::WindowId)
{
    const bool isFloat = GetAdapterType() == INPUT_ADAPTER_FLOAT;
    // The starting zero gives way to the first character, so "0" followed by 7 reads "7" and not
    // "07".
    if (m_inputText == QLatin1String("0"))
        m_inputText.clear();
    // A waiting minus enters the text with the first character other than zero. After a zero the
    // text is plain "0" and m_negative goes on carrying the sign.
    if (HasSign() && m_negative && m_inputText.isEmpty() && c != QLatin1Char('0'))
        m_inputText = QStringLiteral("-");
    const int d = GetDecimals();
    const qsizetype point = m_inputText.indexOf(QLatin1Char('.'));
    // With the fixed decimals filled, a further digit counts as handled but changes nothing: with
    // two decimals "1.25" stays "1.25".
    if (!isFloat && d > 0 && point >= 0 && m_inputText.size() - point - 1 >= d)
        return true;
    m_inputText += c;
    bool quiet = true;
    // A digit that breaks a limit is dropped without a message. With a maximum of 100, "12"
    // followed by 5 would be 125, so the text returns to "12". The key still counts as handled.
    if (!ValidateAt(Check::Typing, &quiet))
        UndoKey();
    SetErrorText(QString());
    return true;
}

// Returns false if the adapter takes no point at all, and true for a point that is ignored because
// there are no decimals or one is already typed.
template <class T>
bool CNumericAdapter<T>::TypePoint(platform::WindowId notify)
{
    if (!HasPoint())
        return false;
    if (GetDecimals() == 0 || m_inputText.contains(QLatin1Char('.')))
        return true;
    // A float takes the point like any character, so its text may start with "." or "-."; its own
    // GetInputText adds the zero for display.
    if (GetAdapterType() == INPUT_ADAPTER_FLOAT)
        return TypeCharacter(QLatin1Char('.'), notify);
    if (HasSign()) {
        if (m_inputText == QLatin1String("0"))
            m_inputText.clear();
        // A fixed-point text needs a digit before the point. A waiting minus is written out here,
        // so "-0." followed by 5 is read as "-050", or -50, with two decimals.
        if (m_inputText.isEmpty())
            m_inputText = m_negative ? QStringLiteral("-0") : QStringLiteral("0");
    } else if (m_inputText.isEmpty()) {
        m_inputText = QStringLiteral("0");
    }
    m_inputText += QLatin1Char('.');
    bool quiet = true;
    if (!ValidateAt(Check::Typing, &quiet))
        UndoKey();
    SetErrorText(QString());
    return true;
}

// A second minus does not toggle the sign; plus removes it. Nothing is parsed here, so m_value
// gets the new sign only at the next validation.
template <class T>
void CNumericAdapter<T>::Minus()
{
    if (!m_inputText.isEmpty() && m_inputText != QLatin1String("0")) {
        if (!m_inputText.startsWith(QLatin1Char('-')))
            m_inputText.prepend(QLatin1Char('-'));
        return;
    }
    m_negative = true;
}

// A sign without a number is removed along with the last digit: "-5" becomes empty, and a signed
// "-0." does too instead of stopping at "-0". Once the text is empty the waiting minus is dropped
// as well. m_value is not updated here; Commit parses the text again.
template <class T>
void CNumericAdapter<T>::Backspace()
{
    const bool wasEmpty = m_inputText.isEmpty();
    m_inputText.chop(1);
    if (m_inputText == QLatin1String("-"))
        m_inputText.clear();
    if (GetAdapterType() == INPUT_ADAPTER_SIGNED && m_inputText == QLatin1String("-0"))
        m_inputText.clear();
    if (wasEmpty || m_inputText.isEmpty())
        m_negative = false;
}

// True means the key was used up, even if it changed nothing; false means this adapter has no use
// for it.
template <class T>
bool CNumericAdapter<T>::OnKey(uint16_t key, platform::WindowId notify)
{
    switch (key) {
    case KEYPAD_KEY_CAPS: ToggleCapsLock(); return true;
    case kKeyPoint: return TypePoint(notify);
    case kKeyMinus:
    case kKeyPlus:
        if (!HasSign())
            return false;
        if (key == kKeyMinus) {
            Minus();
        } else {
            m_negative = false;
            if (m_inputText.startsWith(QLatin1Char('-')))
                m_inputText.remove(0, 1);
        }
        return true;
    case KEYPAD_KEY_BACKSPACE: Backspace(); return true;
    case KEYPAD_KEY_CLEAR:
        m_inputText.clear();
        m_negative = false;
        // Going through TypeCharacter also parses the zero, so m_value follows the cleared text.
        return TypeCharacter(QLatin1Char('0'), notify);
    default: break;
    }
    QChar c;
    if (key >= kKeyDigitZero && key <= kKeyDigitNine)
        c = QChar(u'0' + (key - kKeyDigitZero));
    else if (key >= kKeyLetterA && key <= kKeyLetterF)
        c = QChar(u'A' + (key - kKeyLetterA));
    else
        return false;
    // This has to come before TakesDigit: the hexadecimal class takes A to F there even in BCD
    // mode, and the letters would otherwise get into the text.
    if (IgnoresDigit(c))
        return true;
    if (!TakesDigit(c))
        return false;
    return TypeCharacter(c, notify);
}

// Hands m_value to the script and reads it back, so the script may replace the typed number. The
// limits are not checked again afterwards; the input cases and the scaling are. The script object
// is created at first use and kept.
template <class T>
void CNumericAdapter<T>::RunScript()
{
    if (!IsUseScript())
        return;
    if (!m_script) {
        m_script = std::make_unique<STKMC>();
        m_script->SetCallerType(1);
    }
    m_script->SetTempValue(m_value);
    m_script->FileEmulator(QString(), QString(), GetScriptId());
    m_script->GetTempValue(m_value);
}

// One matching range is enough, and no ranges at all means no restriction. A list that holds
// nothing but null entries matches nothing.
template <class T>
bool CNumericAdapter<T>::MatchesInputCase()
{
    const std::vector<CRange*>& cases = GetInputCases();
    if (cases.empty())
        return true;
    for (CRange* range : cases) {
        // Built afresh for each range, so whatever Evaluate does to the word cannot reach the next
        // one.
        uint32_t word = ToWord(m_value);
        if (range && range->Evaluate(&word))
            return true;
    }
    return false;
}

// Turns the typed value into the device value: with in 0..100 and out 0..4000, 25 becomes 1000. A
// value outside the in range is refused, and value stays unchanged on refusal. If the low in limit
// lies above the high one, no value can pass.
template <class T>
bool CNumericAdapter<T>::ScaleBack(T& value) const
{
    if (!m_useScaling)
        return true;
    if (value < m_inLow || value > m_inHigh)
        return false;
    const long double r = ScaleInputRaw<T>(0, m_rounding ? 1 : 0, value, m_outLow, m_outHigh, m_inLow, m_inHigh);
    // Tested before the narrowing below, which would otherwise wrap silently.
    if (r < (long double)std::numeric_limits<T>::lowest() || r > (long double)std::numeric_limits<T>::max())
        return false;
    value = T(int64_t(r));
    return true;
}

// Writes exactly the bytes of T and reports the outcome to the completion device, if there is one:
// 0 after a failed write, 1 after a good one. The reset of that device starts only if the 1 itself
// was written.
template <class T>
bool CNumericAdapter<T>::WriteValue()
{
    T value = m_value;
    uint8_t buffer[sizeof(uint32_t)] = {};
    std::memcpy(buffer, &value, sizeof(T));
    const bool written = WriteDeviceValue(buffer, uint16_t(sizeof(T)));
    if (HasCompletionDevice()) {
        if (!written)
            WriteCompletion(0);
        else if (WriteCompletion(1))
            StartCompletionReset();
    }
    return written;
}

template <class T>
bool CNumericAdapter<T>::Commit(const bool* resetAfter, platform::WindowId notify)
{
    // The gateway hands in its own flag; a refusal by the input cases or by
    // the scaling clears it so that the keypad stays open with the text.
    bool ignored = true;
    // The flag is written through the const pointer. Without one, a local true takes its place, so
    // the entry is reset unless the cases or the scaling refuse it.
    bool* reset = resetAfter ? const_cast<bool*>(resetAfter) : &ignored;
    bool written = false;
    bool quiet = false;
    if (!ValidateAt(Check::Commit, &quiet)) {
        if (!quiet && !GetErrorText().isEmpty())
            ShowInputError(notify, GetErrorText());
    } else {
        // The order counts: the input cases judge the script's result in the operator's units, and
        // only then is it scaled to the device's.
        RunScript();
        T value = m_value;
        if (!MatchesInputCase()) {
            SetErrorText(QStringLiteral("Invalid at input Case."));
            *reset = false;
        } else if (!ScaleBack(value)) {
            ShowInputError(notify, kOutsideScaling);
            *reset = false;
        } else {
            m_value = value;
            written = WriteValue();
            if (!written)
                SetErrorText(WriteFailureText());
        }
    }
    SetErrorText(QString());
    // A refusal by the limits or a failed write leaves the flag as it came in, so the typed text
    // is reset in those cases too if the caller asked for it.
    if (*reset)
        ResetInput();
    m_negative = false;
    return written;
}

// Signed decimal.

template <class T>
CInputSignedAdapter<T>::CInputSignedAdapter(bool, T minimum, T maximum)
    : CNumericAdapter<T>(INPUT_ADAPTER_SIGNED, minimum, maximum)
{
}

template <class T>
bool CInputSignedAdapter<T>::TakesDigit(QChar digit) const
{
    return digit.isDigit();
}

template <class T>
typename CNumericAdapter<T>::Parsed CInputSignedAdapter<T>::Parse(const QString& text,
                                                                   typename CNumericAdapter<T>::Check check) const
{
    using Base = CNumericAdapter<T>;
    const QString working = this->WorkingText();
    if (this->TooLong(working))
        return Base::Refuse(QString(), true);
    bool ok = false;
    // A lone "-" is not a number yet but may become one, so it counts as zero instead of failing.
    const int64_t value = working == QLatin1String("-") ? 0 : working.toLongLong(&ok);
    if (!ok && working != QLatin1String("-"))
        return Base::Refuse(QStringLiteral("Exceeded the maximum Value!"));
    if (value == 0 && text.isEmpty())
        return Base::Refuse(kNoInput, true);
    const bool both = check == Base::Check::Commit;
    // While typing, only the limit that further digits cannot cure is tested. With limits 10 to
    // 100, "5" is let through because it may become 50, and 500 is refused at once. Commit tests
    // both, so a final 5 fails.
    if ((value < 0 || both) && value < int64_t(this->m_minimum))
        return Base::Refuse(QStringLiteral("Exceeded the minimum Value!"));
    if ((value >= 0 || both) && value > int64_t(this->m_maximum))
        return Base::Refuse(QStringLiteral("Exceeded the maximum Value!"));
    return Base::Accept(T(value));
}

template <class T>
QString CInputSignedAdapter<T>::LimitText(T limit) const
{
    const int64_t value = limit;
    return this->DecimalLimit(uint64_t(value < 0 ? -value : value), value < 0);
}

template <class T>
void CInputSignedAdapter<T>::MergeMaskedValue(void* value, uint16_t size)
{
    // Only the low byte of the typed value goes into the masked byte, so a
    // negative byte does not spill into its neighbour.
    if (this->GetMaskBits() != 0 && size > 0 && size <= sizeof(uint32_t)) {
        uint32_t word = 0;
        std::memcpy(&word, value, size);
        // A typed -2 held as 16 bits is 0xFFFE and becomes 0x00FE.
        word &= 0xFF;
        std::memcpy(value, &word, size);
    }
    CInputBufferAdapter::MergeMaskedValue(value, size);
}

// Unsigned decimal.

template <class T>
CInputUnsignedAdapter<T>::CInputUnsignedAdapter(bool, bool hidden, T minimum, T maximum)
    : CNumericAdapter<T>(INPUT_ADAPTER_UNSIGNED, minimum, maximum)
{
    this->SetHidden(hidden);
}

template <class T>
bool CInputUnsignedAdapter<T>::TakesDigit(QChar digit) const
{
    return digit.isDigit();
}

template <class T>
QString CInputUnsignedAdapter<T>::GetInputText() const
{
    // Before the first digit (an empty text or the "0" it starts from) a
    // hidden entry shows nothing.
    if (this->IsHidden()) {
        if (this->m_inputText.isEmpty() || this->m_inputText == QLatin1String("0"))
            return QString();
        // One star for each typed character, a point included.
        return QString(this->m_inputText.size(), QLatin1Char('*'));
    }
    return CNumericAdapter<T>::GetInputText();
}

template <class T>
typename CNumericAdapter<T>::Parsed CInputUnsignedAdapter<T>::Parse(const QString& text,
                                                                     typename CNumericAdapter<T>::Check check) const
{
    using Base = CNumericAdapter<T>;
    const QString working = this->WorkingText();
    if (this->TooLong(working))
        return Base::Refuse(QString(), true);
    bool ok = false;
    const uint64_t value = working.toULongLong(&ok);
    // Comes before the test of ok, so that an empty entry is reported as missing input whatever
    // the limits are.
    if (value == 0 && text.isEmpty())
        return Base::Refuse(kNoInput, true);
    if (!ok || value > kMax32 || value > uint64_t(this->m_maximum))
        return Base::Refuse(QStringLiteral("Exceeded the maximum value!"));
    // A small number may still grow while typing, so the minimum waits for Commit.
    if (check == Base::Check::Commit && value < uint64_t(this->m_minimum))
        return Base::Refuse(QStringLiteral("Exceeded the minimum value!"));
    return Base::Accept(T(value));
}

template <class T>
QString CInputUnsignedAdapter<T>::LimitText(T limit) const
{
    return this->DecimalLimit(uint64_t(limit), false);
}

// Octal.

template <class T>
CInputOctalAdapter<T>::CInputOctalAdapter(T minimum, T maximum)
    : CNumericAdapter<T>(INPUT_ADAPTER_OCTAL, minimum, maximum)
{
}

template <class T>
bool CInputOctalAdapter<T>::TakesDigit(QChar digit) const
{
    return digit >= QLatin1Char('0') && digit <= QLatin1Char('7');
}

// Reads the text itself rather than WorkingText, so no decimals are added. "17" is read as 15 and
// compared with the limits as 15.
template <class T>
typename CNumericAdapter<T>::Parsed CInputOctalAdapter<T>::Parse(const QString& text,
                                                                  typename CNumericAdapter<T>::Check check) const
{
    using Base = CNumericAdapter<T>;
    if (this->TooLong(text))
        return Base::Refuse(QString(), true);
    const uint64_t value = ReadRadix(text, 8);
    if (value == 0 && text.isEmpty())
        return Base::Refuse(kNoInput, true);
    if (value > kMax32 || value > uint64_t(this->m_maximum))
        return Base::Refuse(QStringLiteral("Exceeded The maximum Value!"));
    if (check == Base::Check::Commit && value < uint64_t(this->m_minimum))
        return Base::Refuse(QStringLiteral("Exceeded The minimum Value!"));
    return Base::Accept(T(value));
}

template <class T>
QString CInputOctalAdapter<T>::LimitText(T limit) const
{
    // Shown in the notation of the entry: a limit of 15 reads "17".
    return QString::number(uint64_t(limit), 8);
}

// Hexadecimal, and packed BCD typed as its digits.

template <class T>
CInputHexAdapter<T>::CInputHexAdapter(T minimum, T maximum, bool bcd)
    : CNumericAdapter<T>(INPUT_ADAPTER_HEX, minimum, maximum), m_bcd(bcd)
{
}

template <class T>
bool CInputHexAdapter<T>::TakesDigit(QChar digit) const
{
    return digit.isDigit() || (digit >= QLatin1Char('A') && digit <= QLatin1Char('F'));
}

template <class T>
bool CInputHexAdapter<T>::IgnoresDigit(QChar digit) const
{
    return m_bcd && digit >= QLatin1Char('A') && digit <= QLatin1Char('F');
}

// Works with two numbers: pattern is the value that is stored, number the one compared with the
// limits. For BCD "1234" the pattern is 0x1234, or 4660, while the limits see 1234. In plain
// hexadecimal both are the same.
template <class T>
typename CNumericAdapter<T>::Parsed CInputHexAdapter<T>::Parse(const QString& text,
                                                                typename CNumericAdapter<T>::Check check) const
{
    using Base = CNumericAdapter<T>;
    const QString working = this->WorkingText();
    if (this->TooLong(working))
        return Base::Refuse(QString(), true);
    const uint64_t pattern = ReadRadix(working, 16);
    if (pattern == 0 && text.isEmpty())
        return Base::Refuse(kNoInput);
    uint64_t number = pattern;
    if (m_bcd && !_BCD64ToBinary(pattern, &number))
        return Base::Refuse(QString());
    if (pattern > kMax32 || number > kMax32 || number > uint64_t(this->m_maximum))
        return Base::Refuse(QStringLiteral("Exceeded The maximum Value!"));
    if (check == Base::Check::Commit && number < uint64_t(this->m_minimum))
        return Base::Refuse(QStringLiteral("Exceeded The minimum Value!"));
    return Base::Accept(T(pattern));
}

// BCD limits are compared as ordinary numbers, so they are shown in decimal; plain hexadecimal
// ones appear in capital letters, like the typed digits.
template <class T>
QString CInputHexAdapter<T>::LimitText(T limit) const
{
    return m_bcd ? QString::number(uint64_t(limit)) : QString::number(uint64_t(limit), 16).toUpper();
}

// A BCD pattern cannot be interpolated directly, since 0x25 would count as 37. It is decoded,
// scaled and encoded again: with in 0..100 and out 0..1000, 0x25 goes through 25 and 250 to 0x250.
// The caller's value changes only at the end, once both steps that can fail have passed.
template <class T>
bool CInputHexAdapter<T>::ScaleBack(T& value) const
{
    if (!this->m_useScaling || !m_bcd)
        return CNumericAdapter<T>::ScaleBack(value);
    uint32_t number = 0;
    if (!_Bcd32ToBin(uint32_t(value), &number))
        return false;
    T decoded = T(number);
    if (!CNumericAdapter<T>::ScaleBack(decoded))
        return false;
    uint32_t encoded = 0;
    _BinToBcd(uint32_t(decoded), &encoded);
    value = T(encoded);
    return true;
}

// Binary.

template <class T>
CInputBinaryAdapter<T>::CInputBinaryAdapter(T minimum, T maximum)
    : CNumericAdapter<T>(INPUT_ADAPTER_BINARY, minimum, maximum)
{
}

template <class T>
bool CInputBinaryAdapter<T>::TakesDigit(QChar digit) const
{
    return digit == QLatin1Char('0') || digit == QLatin1Char('1');
}

template <class T>
typename CNumericAdapter<T>::Parsed CInputBinaryAdapter<T>::Parse(const QString& text,
                                                                   typename CNumericAdapter<T>::Check check) const
{
    using Base = CNumericAdapter<T>;
    // The digit limit counts binary places here, so eight digits allow values up to 255.
    if (this->TooLong(text))
        return Base::Refuse(QString(), true);
    const uint64_t value = ReadRadix(text, 2);
    if (value == 0 && text.isEmpty())
        return Base::Refuse(kNoInput);
    if (value > kMax32 || value > uint64_t(this->m_maximum))
        return Base::Refuse(QStringLiteral("Exceeded the maximum value!"));
    // More digits only make the value larger: the minimum holds for the
    // complete value, so "1" may grow into "10" above a minimum of 2.
    if (check == Base::Check::Commit && value < uint64_t(this->m_minimum))
        return Base::Refuse(QStringLiteral("Exceeded the minimum value."));
    return Base::Accept(T(value));
}

template <class T>
QString CInputBinaryAdapter<T>::LimitText(T limit) const
{
    return QString::number(uint64_t(limit), 2);
}

// Float.

CInputFloatAdapter::CInputFloatAdapter(float minimum, float maximum)
    : CNumericAdapter<float>(INPUT_ADAPTER_FLOAT, minimum, maximum)
{
}

bool CInputFloatAdapter::TakesDigit(QChar digit) const
{
    return digit.isDigit();
}

// Adds the zero missing before a leading point, so ".5" shows as "0.5" and "-.5" as "-0.5". Unlike
// the base version it does not fill up the decimals: the operator sees the digits typed so far.
QString CInputFloatAdapter::GetInputText() const
{
    QString shown = m_inputText.isEmpty() ? QStringLiteral("0") : m_inputText;
    if (shown.startsWith(QLatin1Char('.')))
        shown.prepend(QLatin1Char('0'));
    else if (shown.startsWith(QLatin1String("-.")))
        shown.insert(1, QLatin1Char('0'));
    if (shown == QLatin1String("0") && m_negative)
        shown = QStringLiteral("-0");
    return shown;
}

// The limits arrive as float bit patterns carried in integers, so they are copied bit by bit.
// 0x3F800000 means 1.0 here; the numeric cast of the base version would make it 1065353216.
void CInputFloatAdapter::SetScaling(bool use, bool rounding, int32_t outLow, int32_t outHigh, int32_t inLow,
                                    int32_t inHigh)
{
    const auto bits = [](int32_t word) {
        float value = 0;
        std::memcpy(&value, &word, sizeof value);
        return value;
    };
    m_useScaling = use;
    m_rounding = rounding;
    m_outLow = bits(outLow);
    m_outHigh = bits(outHigh);
    m_inLow = bits(inLow);
    m_inHigh = bits(inHigh);
}

CNumericAdapter<float>::Parsed CInputFloatAdapter::Parse(const QString& text, Check check) const
{
    if (TooLong(text))
        return Refuse(QString(), true);
    const QByteArray bytes = text.toLatin1();
    double value = 0;
    // Half-typed texts such as "." or "-." hold no number yet. They count as zero, which lets
    // typing go on if the limits allow it.
    if (std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), value).ec != std::errc())
        value = 0;
    if (value == 0 && text.isEmpty())
        return Refuse(kNoInput);
    // As in the signed class, typing tests the limit on the value's own side of zero and Commit
    // tests both.
    const bool both = check == Check::Commit;
    if ((value < 0 || both) && value < m_minimum)
        return Refuse(QStringLiteral("Exceeded the minimum Value."));
    if ((value >= 0 || both) && value > m_maximum)
        return Refuse(QStringLiteral("Exceeded the maximum Value."));
    return Accept(float(value));
}

QString CInputFloatAdapter::LimitText(float limit) const
{
    char buffer[400];
    // Fixed format keeps large limits free of exponents; the largest float has 39 digits before
    // the point. std::to_chars writes no terminating zero, so the length is taken from the
    // returned pointer.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, double(limit), std::chars_format::fixed, int(GetDecimals()));
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Stays in floating point throughout, so the rounding setting has no effect here. Equal in limits
// give the low out limit.
bool CInputFloatAdapter::ScaleBack(float& value) const
{
    if (!m_useScaling)
        return true;
    if (value < m_inLow || value > m_inHigh)
        return false;
    const float span = m_inHigh - m_inLow;
    const float scaled = span == 0 ? m_outLow : m_outLow + (m_outHigh - m_outLow) * (value - m_inLow) / span;
    // The product of two large ranges can overflow to infinity even if both limits are finite;
    // such a result is refused and not written.
    if (!std::isfinite(scaled))
        return false;
    value = scaled;
    return true;
}

// The template bodies exist in this source file alone, so other sources can link only against the
// types listed here. A new value type needs its own line, for the base as well as for the derived
// class.
template class CNumericAdapter<int16_t>;
template class CNumericAdapter<int32_t>;
template class CNumericAdapter<uint16_t>;
template class CNumericAdapter<uint32_t>;
template class CNumericAdapter<float>;
template class CInputSignedAdapter<int16_t>;
template class CInputSignedAdapter<int32_t>;
template class CInputUnsignedAdapter<uint16_t>;
template class CInputUnsignedAdapter<uint32_t>;
template class CInputOctalAdapter<uint16_t>;
template class CInputOctalAdapter<uint32_t>;
template class CInputHexAdapter<uint16_t>;
template class CInputHexAdapter<uint32_t>;
template class CInputBinaryAdapter<uint16_t>;
template class CInputBinaryAdapter<uint32_t>;
