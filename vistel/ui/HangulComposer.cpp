/*
 * Builds syllable blocks from single jamo by keeping a stack of syllable states, one pushed for
 * each jamo that extends the syllable. Feed looks at the top state, then either pushes a fuller
 * one and replaces the character before the cursor, or calls Start to begin another syllable.
 * Backspace pops a state and shows the one below. The edits assume that the composed character
 * stands directly before the cursor, so the caller must Commit before moving it.
 */
#include "vistel/ui/HangulComposer.h"

#include <array>

namespace {

// The jamo of each position in the order of the syllable block.
const QString kInitials = QStringLiteral("ㄱㄲㄴㄷㄸㄹㅁㅂㅃㅅㅆㅇㅈㅉㅊㅋㅌㅍㅎ");
// The order of these strings is that of the Unicode syllable block; Text calculates with the
// indexes, so no entry may move.
const QString kMedials = QStringLiteral("ㅏㅐㅑㅒㅓㅔㅕㅖㅗㅘㅙㅚㅛㅜㅝㅞㅟㅠㅡㅢㅣ");
// Index 0 is no final consonant.
const QString kFinals = QStringLiteral(" ㄱㄲㄳㄴㄵㄶㄷㄹㄺㄻㄼㄽㄾㄿㅀㅁㅂㅄㅅㅆㅇㅈㅊㅋㅌㅍㅎ");

struct Pair {
    char16_t first;
    char16_t second;
    char16_t joined;
};

constexpr std::array<Pair, 7> kDoubleVowels{{
    {u'ㅗ', u'ㅏ', u'ㅘ'}, {u'ㅗ', u'ㅐ', u'ㅙ'}, {u'ㅗ', u'ㅣ', u'ㅚ'}, {u'ㅜ', u'ㅓ', u'ㅝ'},
    {u'ㅜ', u'ㅔ', u'ㅞ'}, {u'ㅜ', u'ㅣ', u'ㅟ'}, {u'ㅡ', u'ㅣ', u'ㅢ'},
}};

constexpr std::array<Pair, 11> kDoubleFinals{{
    {u'ㄱ', u'ㅅ', u'ㄳ'}, {u'ㄴ', u'ㅈ', u'ㄵ'}, {u'ㄴ', u'ㅎ', u'ㄶ'}, {u'ㄹ', u'ㄱ', u'ㄺ'},
    {u'ㄹ', u'ㅁ', u'ㄻ'}, {u'ㄹ', u'ㅂ', u'ㄼ'}, {u'ㄹ', u'ㅅ', u'ㄽ'}, {u'ㄹ', u'ㅌ', u'ㄾ'},
    {u'ㄹ', u'ㅍ', u'ㄿ'}, {u'ㄹ', u'ㅎ', u'ㅀ'}, {u'ㅂ', u'ㅅ', u'ㅄ'},
}};

template <size_t N>
char16_t Join(const std::array<Pair, N>& pairs, QChar first, QChar second)
{
    for (const Pair& pair : pairs) {
        if (pair.first == first.unicode() && pair.second == second.unicode())
            return pair.joined;
    }
    // Zero serves as false in Feed's conditions.
    return 0;
}

template <size_t N>
const Pair* Split(const std::array<Pair, N>& pairs, QChar joined)
{
    for (const Pair& pair : pairs) {
        if (pair.joined == joined.unicode())
            return &pair;
    }
    return nullptr;
}

bool IsVowel(QChar c)
{
    // Compatibility jamo list the consonants first; the vowels begin at U+314F.
    return c.unicode() >= 0x314F;
}

}  // namespace

QChar CHangulComposer::Syllable::Text() const
{
    if (medial < 0)
        return initial >= 0 ? kInitials[initial] : QChar();
    if (initial < 0)
        return kMedials[medial];
    // For example ㅎ, ㅏ, ㄴ have indexes 18, 0 and 4: (18 * 21 + 0) * 28 + 4 = 10588, and 0xAC00 +
    // 10588 is 한.
    return QChar(char16_t(0xAC00 + (initial * 21 + medial) * 28 + final));
}

CHangulComposer::Edit CHangulComposer::Start(const Syllable& syllable, int remove)
{
    // Dropping the old states leaves the previous syllable in the text, out of Backspace's reach.
    m_steps.assign(1, syllable);
    return {remove, QString(syllable.Text())};
}

CHangulComposer::Edit CHangulComposer::Feed(QChar jamo)
{
    if (m_steps.empty()) {
        Syllable first;
        (IsVowel(jamo) ? first.medial = int(kMedials.indexOf(jamo)) : first.initial = int(kInitials.indexOf(jamo)));
        return Start(first, 0);
    }
    Syllable now = m_steps.back();
    if (!IsVowel(jamo)) {
        // ㄸ, ㅃ and ㅉ cannot end a syllable: they give -1 here and start a new one.
        const int asFinal = int(kFinals.indexOf(jamo));
        if (now.initial >= 0 && now.medial >= 0 && now.final == 0 && asFinal > 0)
            now.final = asFinal;
        else if (now.final > 0 && Join(kDoubleFinals, kFinals[now.final], jamo))
            now.final = int(kFinals.indexOf(QChar(Join(kDoubleFinals, kFinals[now.final], jamo))));
        else
            return Start(Syllable{int(kInitials.indexOf(jamo)), -1, 0}, 0);
        m_steps.push_back(now);
        return {1, QString(now.Text())};
    }
    const int medial = int(kMedials.indexOf(jamo));
    if (now.initial >= 0 && now.medial < 0) {
        now.medial = medial;
    } else if (now.medial >= 0 && now.final == 0 && Join(kDoubleVowels, kMedials[now.medial], jamo)) {
        now.medial = int(kMedials.indexOf(QChar(Join(kDoubleVowels, kMedials[now.medial], jamo))));
    } else if (now.final > 0) {
        // The final consonant (or the second half of a double one) moves on
        // to start the next syllable.
        QChar moving = kFinals[now.final];
        Syllable left = now;
        left.final = 0;
        // 갃 followed by ㅏ splits ㄳ: ㄱ stays and ㅅ moves, so one character is removed and 각사
        // inserted.
        if (const Pair* pair = Split(kDoubleFinals, moving)) {
            left.final = int(kFinals.indexOf(QChar(pair->first)));
            moving = QChar(pair->second);
        }
        Edit edit = Start(Syllable{int(kInitials.indexOf(moving)), medial, 0}, 1);
        edit.insert.prepend(left.Text());
        return edit;
    } else {
        // A vowel that neither fills nor joins stands alone, without an initial.
        return Start(Syllable{-1, medial, 0}, 0);
    }
    m_steps.push_back(now);
    return {1, QString(now.Text())};
}

bool CHangulComposer::Backspace(Edit& edit)
{
    if (m_steps.empty())
        return false;
    m_steps.pop_back();
    edit.remove = 1;
    edit.insert = m_steps.empty() ? QString() : QString(m_steps.back().Text());
    return true;
}
