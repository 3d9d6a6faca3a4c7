#pragma once

#include <QString>

#include <vector>

// Composes two-set Korean jamo into syllables as they are typed, in our own
// code: the keyboard hands each jamo (compatibility jamo, U+3131-U+3163) to
// Feed, which answers how the text before the cursor changes. Consonants
// start or end a syllable, vowels fill it, double vowels and double final
// consonants join, and a vowel after a final consonant takes it over as the
// next syllable's initial. Backspace undoes one jamo at a time.
class CHangulComposer {
public:
    // What to do to the text: remove `remove` characters before the cursor,
    // then insert `insert`.
    struct Edit {
        int remove = 0;
        QString insert;
    };

    Edit Feed(QChar jamo);
    // Undoes the last jamo of the syllable being composed; false when
    // nothing is being composed (the key then erases as usual).
    bool Backspace(Edit& edit);
    // Ends the syllable: it stays in the text as it is.
    void Commit() { m_steps.clear(); }
    bool IsComposing() const { return !m_steps.empty(); }

    static bool IsJamo(QChar c) { return c.unicode() >= 0x3131 && c.unicode() <= 0x3163; }

private:
    struct Syllable {
        int initial = -1;  // index into the initials, -1 none
        int medial = -1;
        int final = 0;  // index into the finals, 0 none
        QChar Text() const;
    };

    Edit Start(const Syllable& syllable, int remove);

    // One state per jamo typed into the syllable, so Backspace can step back.
    std::vector<Syllable> m_steps;
};
