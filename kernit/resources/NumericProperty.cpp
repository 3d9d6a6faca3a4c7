/*
 * Converts values in raw memory to display text and typed text back to values, for one number type
 * and one format per template instance. ValueToString loads the value, turns it into digits and
 * lets a layout helper place the point, the zero fill or the overflow stars. StringToValue picks a
 * store step by format; decimal entries are first parsed into a form that the BCD, float and
 * integer steps share. A store step writes to the value only after its checks have passed, so a
 * refused entry leaves the old value in place. Some refusals also set m_message, while others
 * return just the code.
 */
#include "kernit/resources/NumericProperty.h"

#include "kernit/resources/Unicode.h"
#include "platform/AnsiCodePage.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Every number here is turned into text and back with std::to_chars and
// std::from_chars, which never consult the process locale: the text is the
// "C" locale's whatever locale the program runs in.

namespace {

// Shared by all properties and atomic, so it can be set while another thread formats text. Null
// means that no finder is installed.
std::atomic<CodePageFinder> g_codePageFinder{nullptr};

const QString kAboveMaximum = QStringLiteral("Exceeded the maximum Value!");
const QString kBelowMinimum = QStringLiteral("Exceeded the minimum Value!");
const QString kBelowMinimumFloat = QStringLiteral("Exceeded the minimum Value.");
const QString kTooLong = QStringLiteral("Exceeded the max length.");
const QString kNoInput = QStringLiteral("No Input Data!");

template <typename T>
T Load(const void* from)
{
    T value;
    // The value may lie at any address in a data buffer; memcpy avoids the alignment and aliasing
    // trouble of a cast pointer.
    std::memcpy(&value, from, sizeof value);
    return value;
}

template <typename T>
void Store(void* to, T value)
{
    std::memcpy(to, &value, sizeof value);
}

QString Repeat(char c, int count)
{
    // A negative count gives an empty text, so callers may pass a plain difference.
    return QString(std::max(count, 0), QLatin1Char(c));
}

template <typename U>
QString IntegerText(U value, int base)
{
    // The longest result is a 64-bit number in base 2 with 64 characters, so the conversion cannot
    // run out of room.
    char buffer[72];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // std::to_chars writes the digits above 9 in lower case.
    return base == 16 ? text.toUpper() : text;
}

// Signed and unsigned decimal and BCD: the implied decimal point, then the
// zero fill; a number with more digits than the count shows as stars.
QString DecimalLayout(QString text, int digits, int places, bool zeroFill)
{
    const int sign = text.startsWith(QLatin1Char('-')) ? 1 : 0;
    // k counts digits without the sign, so a minus does not use up a place: "-1234" fits a count
    // of 4.
    int k = static_cast<int>(text.size()) - sign;
    if (k > digits)
        return Repeat('*', digits);
    if (places > 0) {
        // With two places "-1234" becomes "-12.34". The position is counted from the end, so the
        // sign does not matter.
        if (places < k) {
            text.insert(text.size() - places, QLatin1Char('.'));
        } else {
            // Too few digits for a whole part: "5" with two places becomes "05" and then "0.05". k
            // is then 3, the digits now shown, so that the zero fill counts the added zeros as
            // well.
            text.insert(sign, Repeat('0', places - k));
            text.insert(sign, QLatin1String("0."));
            k = places + 1;
        }
    }
    // The zeros go behind the sign: "-12.34" with a digit count of 6 becomes "-0012.34".
    if (zeroFill)
        text.insert(sign, Repeat('0', std::abs(k - digits)));
    return text;
}

QString RadixLayout(QString text, int digits, bool zeroFill)
{
    // The text has no sign or point here, so its length is its digit count.
    if (text.size() > digits)
        return Repeat('*', digits);
    if (zeroFill)
        text.prepend(Repeat('0', digits - static_cast<int>(text.size())));
    return text;
}

// The "%<digits>.<places>f" text of a finite value, without the blanks of
// the field width, which the layout removes anyway.
QString FixedText(double value, int places)
{
    // The largest double has 309 digits before the point; 400 leaves room for these, the sign and
    // the point, and the places are added on top.
    std::string buffer(static_cast<size_t>(places) + 400, '\0');
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, places);
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

QString FloatLayout(double value, int digits, int places, bool zeroFill)
{
    // Infinity and NaN keep the shape of the field: five digits with two places show "***.**".
    if (!std::isfinite(value))
        return Repeat('*', digits - places) + QLatin1Char('.') + Repeat('*', places);
    QString text = FixedText(value, places);
    if (text.isEmpty())
        return text;
    // Counts digits only, without point and sign. The zero before the point counts too, so "0.50"
    // has three digits.
    const int k = static_cast<int>(text.size()) - (text.contains(QLatin1Char('.')) ? 1 : 0) -
                  (text.startsWith(QLatin1Char('-')) ? 1 : 0);
    if (k > digits)
        return Repeat('*', digits);
    if (zeroFill)
        text.insert(text.startsWith(QLatin1Char('-')) ? 1 : 0, Repeat('0', std::abs(k - digits)));
    return text;
}

}  // namespace

// The shape every decimal entry shares: an optional leading "-", then digits
// and at most one ".".
struct NumPropDecimalForm {
    // Stays false when the scan meets a foreign character or a second point; the other fields then
    // describe only the part scanned so far.
    bool valid = false;
    bool negative = false;
    int digits = 0;
    // The index in the text, sign included, or -1 without a point. "-12.5" gives point 3, three
    // digits and one place after the point.
    qsizetype point = -1;
    int afterPoint = 0;
};

namespace {

using DecimalForm = NumPropDecimalForm;

DecimalForm ParseForm(const QString& text)
{
    DecimalForm form;
    form.negative = text.startsWith(QLatin1Char('-'));
    for (qsizetype i = form.negative ? 1 : 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            ++form.digits;
        } else if (c == QLatin1Char('.') && form.point < 0) {
            // Only the first point gets here; a second one falls through to the invalid return.
            form.point = i;
        } else {
            return form;
        }
    }
    // A text without digits, such as "-" or ".", also counts as valid, so the store steps have to
    // deal with it.
    form.valid = true;
    if (form.point >= 0)
        form.afterPoint = static_cast<int>(text.size() - form.point - 1);
    return form;
}

// The text with the implied decimal point made whole: the places after the
// point filled with zeros and the point removed. With no places the text
// stays as typed.
QString WithoutPoint(const QString& text, const DecimalForm& form, int places)
{
    if (places == 0)
        return text;
    if (form.point < 0)
        return text + Repeat('0', places);
    // "12.5" with three places becomes "12500", just as "12" becomes "12000" above. An entry with
    // more places than allowed gets no fill, since Repeat takes a negative count as 0.
    return text.left(form.point) + text.mid(form.point + 1) + Repeat('0', places - form.afterPoint);
}

bool ZerosOnly(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c == QLatin1Char('0'); });
}

// Reads the leading "-" and digits of text; stops at anything else. False
// when the number lies beyond the range of V.
template <typename V>
bool ReadDigits(const QString& text, V* value)
{
    // A minus only reaches the signed reader, as StoreDecimal refuses it for unsigned entries.
    const bool negative = text.startsWith(QLatin1Char('-'));
    V v = 0;
    for (qsizetype i = negative ? 1 : 0; i < text.size(); ++i) {
        const int d = text[i].unicode() - '0';
        if (d < 0 || d > 9)
            break;
        if (negative) {
            // Negative numbers are built downwards, so the smallest value, which has no positive
            // counterpart, can be read. The limit is tested before the multiplication because
            // signed overflow is undefined.
            if (v < (std::numeric_limits<V>::min() + d) / 10)
                return false;
            v = static_cast<V>(v * 10 - d);
        } else {
            // For a signed 64-bit value, 922337203685477580 may still take the digit 7 but not 8,
            // which would pass the maximum by one.
            if (v > (std::numeric_limits<V>::max() - d) / 10)
                return false;
            v = static_cast<V>(v * 10 + d);
        }
    }
    *value = v;
    return true;
}

int DigitOf(QChar c, int radix)
{
    const char16_t u = c.unicode();
    // 99 lies above every radix used, so a character that is no digit fails the same test as a
    // digit too large for the radix, such as "8" in octal.
    int d = 99;
    if (u >= '0' && u <= '9')
        d = u - '0';
    else if (u >= 'A' && u <= 'F')
        d = u - 'A' + 10;
    else if (u >= 'a' && u <= 'f')
        d = u - 'a' + 10;
    return d < radix ? d : -1;
}

}  // namespace

// A property asks the finder only while it has no converter; one that it has already found stays
// in use after the finder changes.
void SetCodePageFinder(CodePageFinder finder)
{
    g_codePageFinder.store(finder);
}

template <typename T, int n>
CNumericProperty<T, n>::CNumericProperty(uint16_t digits, bool zeroFill, uint16_t places, T maximum, T minimum,
                                         uint32_t dataSize, uint32_t stringOptions)
    : m_bcd(n == NUMPROP_N_BCD ? 1 : 0),
      m_zeroFill(zeroFill ? 1 : 0),
      m_digits(digits),
      m_places(places),
      m_maximum(maximum),
      m_minimum(minimum),
      m_dataSize(dataSize),
      m_stringOptions(stringOptions)
{
}

template <typename T, int n>
uint32_t CNumericProperty<T, n>::GetDataSize()
{
    // Size 0 means that the value is as large as its type.
    return m_dataSize != 0 ? m_dataSize : static_cast<uint32_t>(sizeof(T));
}

template <typename T, int n>
CAbstractNumProp* CNumericProperty<T, n>::Clone()
{
    // Gives null instead of throwing when memory runs out, so the result has to be tested before
    // use.
    return new (std::nothrow) CNumericProperty(m_digits, m_zeroFill != 0, m_places, m_maximum, m_minimum, 0, 0);
}

template <typename T, int n>
bool CNumericProperty<T, n>::IsBCD()
{
    return m_bcd != 0;
}

template <typename T, int n>
QString CNumericProperty<T, n>::ShowString(const uint8_t* value)
{
    // A data size above the type's own is read in full, so the value must have that many bytes
    // behind it. Otherwise the digit count applies, capped by the type: eight digits on a 4-byte
    // type read four bytes.
    const size_t count = m_dataSize > sizeof(T) ? m_dataSize : std::min<size_t>(m_digits, sizeof(T));
    if (count == 0)
        return {};
    // An odd count gets one zero byte more, which gives its last byte a partner in the swap.
    std::vector<char> work(count + (count & 1), '\0');
    std::memcpy(work.data(), value, count);
    // Exchanges the two bytes of each 16-bit word: "BADC" becomes "ABCD".
    if ((m_stringOptions & NUMPROP_SWAP_BYTES) && count > 1) {
        for (size_t i = 0; i + 1 < work.size(); i += 2)
            std::swap(work[i], work[i + 1]);
    }
    QString text;
    const uint32_t codePage = m_stringOptions & NUMPROP_CODE_PAGE_MASK;
    if (codePage == 0) {
        text = platform::AnsiToWide(work.data(), count);
    } else {
        // The converter is looked up on first use and then kept. When none is found the text is
        // empty, and the next call tries again.
        if (m_converter == nullptr) {
            if (const CodePageFinder finder = g_codePageFinder.load())
                m_converter = finder(codePage);
        }
        if (m_converter == nullptr)
            return {};
        text = m_converter->ToUnicode(work.data(), static_cast<uint32_t>(count));
    }
    // The field has a fixed length, so bytes left behind the terminator are cut off.
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end >= 0)
        text.truncate(end);
    return text;
}

template <typename T, int n>
int CNumericProperty<T, n>::ValueToString(const void* value, uint32_t /*size*/, bool valid, QString* text)
{
    // The value is not read here. The hashes are added to what the caller's text already holds,
    // whereas a valid value replaces it.
    if (!valid) {
        text->append(Repeat('#', m_digits));
        return 0;
    }
    QString shown;
    if constexpr (n == NUMPROP_N_FLOAT) {
        // A small bias lifts values that lie just under a rounding edge, as
        // 1.005 does in binary.
        const float bias = m_places < 4 ? 0.00001f : 0.0000000001f;
        // With two places 1.005 becomes about 1.00501 and shows as "1.01". The sum is formed in T,
        // and only then widened for the layout.
        const T v = Load<T>(value);
        const T biased = static_cast<T>(v + static_cast<T>(bias));
        shown = std::isfinite(v) ? FloatLayout(static_cast<double>(biased), m_digits, m_places, m_zeroFill != 0)
                                 : FloatLayout(static_cast<double>(v), m_digits, m_places, m_zeroFill != 0);
    } else if constexpr (n == NUMPROP_N_STRING) {
        shown = ShowString(static_cast<const uint8_t*>(value));
    } else {
        using S = std::make_signed_t<T>;
        using U = std::make_unsigned_t<T>;
        const T v = Load<T>(value);
        // Hexadecimal and binary show a short as the int it promotes to.
        const auto promoted = [v] {
            // The cast to int32_t extends the sign: -1 in a signed 16-bit type becomes FFFFFFFF
            // and takes eight hexadecimal digits.
            if constexpr (sizeof(T) < 4)
                return static_cast<uint32_t>(static_cast<int32_t>(v));
            else
                return static_cast<U>(v);
        };
        if constexpr (n == NUMPROP_N_SIGNED) {
            shown = DecimalLayout(IntegerText(static_cast<S>(v), 10), m_digits, m_places, m_zeroFill != 0);
        } else if constexpr (n == NUMPROP_N_UNSIGNED) {
            shown = DecimalLayout(IntegerText(static_cast<U>(v), 10), m_digits, m_places, m_zeroFill != 0);
        } else if constexpr (n == NUMPROP_N_OCTAL) {
            // Octal keeps the type's own width: a 16-bit -1 shows as 177777.
            shown = RadixLayout(IntegerText(static_cast<U>(v), 8), m_digits, m_zeroFill != 0);
        } else if constexpr (n == NUMPROP_N_HEX) {
            shown = RadixLayout(IntegerText(promoted(), 16), m_digits, m_zeroFill != 0);
        } else if constexpr (n == NUMPROP_N_BINARY) {
            shown = RadixLayout(IntegerText(promoted(), 2), m_digits, m_zeroFill != 0);
        } else if constexpr (n == NUMPROP_N_BCD) {
            U bits = static_cast<U>(v);
            uint64_t number = 0;
            uint64_t scale = 1;
            bool decimal = true;
            // Goes from the lowest nibble up, one decimal power for each: 0x1234 gives 4 + 30 +
            // 200 + 1000 = 1234. Even the 16 nibbles of a 64-bit value stay within uint64_t.
            for (size_t i = 0; i < sizeof(T) * 2; ++i, bits = static_cast<U>(bits >> 4), scale *= 10) {
                const unsigned nibble = bits & 0xF;
                decimal = decimal && nibble <= 9;
                number += nibble * scale;
            }
            // A single nibble above 9 makes the whole value unreadable as BCD, so "~" is shown
            // instead of a wrong number.
            shown = decimal ? DecimalLayout(IntegerText(number, 10), m_digits, m_places, m_zeroFill != 0)
                          : QStringLiteral("~");
        }
    }
    *text = shown;
    return 0;
}

// The format is fixed at compile time, so each instance contains just one of these branches.
template <typename T, int n>
int CNumericProperty<T, n>::StringToValue(QString text, void* value)
{
    if constexpr (n == NUMPROP_N_STRING)
        return StoreText(text, value);
    else if constexpr (n == NUMPROP_N_OCTAL || n == NUMPROP_N_HEX || n == NUMPROP_N_BINARY)
        return StoreRadix(text, value);
    else
        return StoreDecimal(text, value);
}

template <typename T, int n>
int CNumericProperty<T, n>::StoreText(const QString& text, void* value)
{
    // Every kind is instantiated; only its own kinds reach this step.
    if constexpr (n == NUMPROP_N_STRING) {
        // Counts characters, while the later test counts bytes; both are needed because one
        // character can take more than one byte in the ANSI code page.
        if (text.size() > m_digits) {
            m_message = kTooLong;
            return NUMPROP_TOO_LONG;
        }
        if (text.isEmpty()) {
            m_message = kNoInput;
            return NUMPROP_EMPTY;
        }
        // Never more than the value's own bytes: a text that does not fit
        // them is refused instead of being written past the value.
        const QByteArray bytes = platform::WideToAnsi(text);
        const size_t room = GetDataSize();
        if (static_cast<size_t>(bytes.size()) > room) {
            m_message = kTooLong;
            return NUMPROP_TOO_LONG;
        }
        std::memcpy(value, bytes.constData(), static_cast<size_t>(bytes.size()));
        // A text that fills the room exactly has no terminator. In a 4-byte value "AB" writes
        // three bytes and "ABCD" all four, so readers must limit themselves by size.
        if (static_cast<size_t>(bytes.size()) < room)
            static_cast<char*>(value)[bytes.size()] = '\0';
        return NUMPROP_OK;
    }
    return NUMPROP_INVALID;
}

template <typename T, int n>
int CNumericProperty<T, n>::StoreRadix(const QString& text, void* value)
{
    // Every kind is instantiated; only its own kinds reach this step.
    if constexpr (n == NUMPROP_N_OCTAL || n == NUMPROP_N_HEX || n == NUMPROP_N_BINARY) {
        if (text.isEmpty())
            return NUMPROP_EMPTY;
        constexpr int radix = n == NUMPROP_N_OCTAL ? 8 : n == NUMPROP_N_HEX ? 16 : 2;
        const bool allDigits =
            std::all_of(text.begin(), text.end(), [](QChar c) { return DigitOf(c, radix) >= 0; });
        // Tested before the length, so an overlong entry with a foreign character is reported as
        // invalid.
        if (!allDigits)
            return NUMPROP_INVALID;
        if (text.size() > m_digits)
            return NUMPROP_TOO_LONG;
        uint64_t v = 0;
        bool overflow = false;
        for (QChar c : text) {
            // Tests before each step whether the next shift would lose high bits. In hexadecimal
            // the limit is 0x0FFFFFFFFFFFFFFF, so a 1 with fifteen zeros takes no further digit.
            // The flag stays set, because v may look small again after wrapping.
            overflow = overflow || v > (std::numeric_limits<uint64_t>::max() >> (radix == 8 ? 3 : radix == 16 ? 4 : 1));
            v = v * radix + static_cast<uint64_t>(DigitOf(c, radix));
        }
        // The maximum is compared as a bit pattern: a signed maximum of -1 admits every value of
        // the type.
        if (overflow || v > static_cast<std::make_unsigned_t<T>>(m_maximum)) {
            m_message = kAboveMaximum;
            return NUMPROP_ABOVE_MAXIMUM;
        }
        Store<T>(value, static_cast<T>(v));
        return NUMPROP_OK;
    }
    return NUMPROP_INVALID;
}

template <typename T, int n>
int CNumericProperty<T, n>::StoreDecimal(const QString& text, void* value)
{
    if (text.isEmpty())
        return NUMPROP_EMPTY;
    const DecimalForm form = ParseForm(text);
    int result = NUMPROP_OK;
    // The first failed check decides the code. Leading zeros count as digits, so "007" is too long
    // for two. Float entries may have any number of places; they are rounded when shown.
    if (!form.valid)
        result = NUMPROP_INVALID;
    else if (form.digits > m_digits)
        result = NUMPROP_TOO_LONG;
    else if (n != NUMPROP_N_FLOAT && form.afterPoint > m_places)
        result = NUMPROP_TOO_MANY_PLACES;
    else if ((n == NUMPROP_N_UNSIGNED || n == NUMPROP_N_BCD) && form.negative)
        result = NUMPROP_INVALID;

    // BCD goes on despite a failed check, since its own scan can turn the code into invalid:
    // "-1234" with a count of 3 arrives as too long and leaves as invalid.
    if constexpr (n == NUMPROP_N_BCD)
        return StoreBcd(text, form, result, value);
    if (result != NUMPROP_OK)
        return result;
    if constexpr (n == NUMPROP_N_FLOAT)
        return StoreFloat(text, form, value);
    else
        return StoreInteger(text, form, value);
}

template <typename T, int n>
int CNumericProperty<T, n>::StoreBcd(const QString& text, const DecimalForm& form, int result, void* value)
{
    // Every kind is instantiated; only its own kinds reach this step.
    if constexpr (n == NUMPROP_N_BCD) {
        // The characters are scanned whatever the checks said: a point
        // left by a format without places, or a sign, makes the entry invalid.
        const QString digits = form.valid ? WithoutPoint(text, form, m_places) : text;
        uint64_t packed = 0;
        bool overflow = false;
        for (QChar c : digits) {
            const int d = c.unicode() - '0';
            if (d < 0 || d > 9) {
                result = NUMPROP_INVALID;
                continue;
            }
            // A digit in the top nibble would be shifted out by the next step. Leading zeros do no
            // harm, as only the bits are tested.
            overflow = overflow || (packed >> 60) != 0;
            // One nibble per digit: "1250" becomes 0x1250.
            packed = packed << 4 | static_cast<uint64_t>(d);
        }
        if (result != NUMPROP_OK)
            return result;
        // The maximum is itself compared in packed form, so a limit of four nines has to be given
        // as 0x9999, not as 9999.
        if (overflow || packed > static_cast<std::make_unsigned_t<T>>(m_maximum)) {
            m_message = kAboveMaximum;
            return NUMPROP_ABOVE_MAXIMUM;
        }
        Store<T>(value, static_cast<T>(packed));
        return NUMPROP_OK;
    }
    return NUMPROP_INVALID;
}

template <typename T, int n>
int CNumericProperty<T, n>::StoreFloat(const QString& text, const DecimalForm& form, void* value)
{
    // Every kind is instantiated; only its own kinds reach this step.
    if constexpr (n == NUMPROP_N_FLOAT) {
        const QByteArray ansi = platform::WideToAnsi(text);
        const char* first = ansi.constData();
        const char* last = first + ansi.size();
        double number = 0.0;
        // An entry without digits, such as "-", is not parsed and keeps the number 0.
        if (form.digits > 0) {
            const auto read = std::from_chars(first, last, number);
            if (read.ec == std::errc::result_out_of_range) {
                // Beyond double: infinite when the whole part has a digit
                // other than 0, else too small to be anything but zero.
                const QString whole = form.point >= 0 ? text.left(form.point) : text;
                const bool huge = std::any_of(whole.begin(), whole.end(),
                                              [](QChar c) { return c >= QLatin1Char('1') && c <= QLatin1Char('9'); });
                number = huge ? std::numeric_limits<double>::infinity() : 0.0;
                if (form.negative)
                    number = -number;
            }
        }
        // The sign chooses the limit: negative numbers are held against the minimum, positive ones
        // against the maximum, and zero against neither. The infinity set above fails here or in
        // the next test when the limits are finite.
        if (number < 0 && number < static_cast<double>(m_minimum)) {
            m_message = kBelowMinimumFloat;
            return NUMPROP_BELOW_MINIMUM;
        }
        if (number > 0 && number > static_cast<double>(m_maximum)) {
            m_message = kAboveMaximum;
            return NUMPROP_ABOVE_MAXIMUM;
        }
        T stored = static_cast<T>(number);
        if constexpr (std::is_same_v<T, float>) {
            // Read the text again at single precision: the nearest float,
            // without rounding twice.
            float nearest = 0.0f;
            // If this read fails, for instance because the number is too small for a float, the
            // value converted from double stays.
            if (form.digits > 0 && std::from_chars(first, last, nearest).ec == std::errc())
                stored = nearest;
        }
        Store<T>(value, stored);
        return NUMPROP_OK;
    }
    return NUMPROP_INVALID;
}

template <typename T, int n>
int CNumericProperty<T, n>::StoreInteger(const QString& text, const DecimalForm& form, void* value)
{
    // Every kind is instantiated; only its own kinds reach this step.
    if constexpr (n == NUMPROP_N_SIGNED || n == NUMPROP_N_UNSIGNED) {
        // The value is stored scaled by its places: "-1.5" with two places is read as -150, and
        // the limits apply to that scaled number.
        const QString digits = WithoutPoint(text, form, m_places);
        // A number beyond 64 bits is refused as beyond the limits rather
        // than stored as the largest number of its sign.
        if constexpr (n == NUMPROP_N_SIGNED) {
            int64_t number = 0;
            const bool inRange = ReadDigits(digits, &number);
            // ReadDigits also gives 0 when it finds no digit, so a zero is accepted only if the
            // text consists of zeros alone. "-" and "-0" are therefore invalid.
            if (inRange && number == 0 && !ZerosOnly(digits))
                return NUMPROP_INVALID;
            // When the read fails, number is still 0 and says nothing, so inRange is tested first
            // and the sign tells which limit was passed. std::cmp_less compares by value even when
            // the two types differ in signedness.
            if (form.negative && (!inRange || std::cmp_less(number, m_minimum))) {
                m_message = kBelowMinimum;
                return NUMPROP_BELOW_MINIMUM;
            }
            if (!inRange || std::cmp_greater(number, m_maximum)) {
                m_message = kAboveMaximum;
                return NUMPROP_ABOVE_MAXIMUM;
            }
            Store<T>(value, static_cast<T>(number));
        } else {
            uint64_t number = 0;
            const bool inRange = ReadDigits(digits, &number);
            if (inRange && number == 0 && !ZerosOnly(digits))
                return NUMPROP_INVALID;
            // There is no test against the minimum in this branch; a minus sign was already
            // refused in StoreDecimal.
            if (!inRange || std::cmp_greater(number, m_maximum)) {
                m_message = kAboveMaximum;
                return NUMPROP_ABOVE_MAXIMUM;
            }
            Store<T>(value, static_cast<T>(number));
        }
        return NUMPROP_OK;
    }
    return NUMPROP_INVALID;
}

// The member templates are defined in this source file, so a type and format pair used elsewhere
// must be in the instance list, or the program does not link.
#define FARVIEW_NUMPROP_DEFINE(T, n) template class CNumericProperty<T, n>;
FARVIEW_NUMPROP_INSTANCES(FARVIEW_NUMPROP_DEFINE)
#undef FARVIEW_NUMPROP_DEFINE
