#pragma once

#include <QPushButton>

// Which way an arrow button steps its buddy: 0 down, any other value up.
enum ARROW_MODE : int {
    ARROW_DOWN = 0,
    ARROW_UP = 1,
};

// A button that steps the integer in a buddy control (a sibling with the
// given number) by one on each click, held at the limit on the side of the
// step.
class CArrowButton : public QPushButton {
public:
    explicit CArrowButton(QWidget* parent = nullptr);
    ~CArrowButton() override;

    void Init(ARROW_MODE mode, unsigned buddyId, int minimum, int maximum);

    // One step of the buddy's value: an empty buddy becomes "0" without a
    // step; text that does not start with a number counts as 0.
    void OnClicked();

private:
    ARROW_MODE m_mode = ARROW_DOWN;
    unsigned m_nBuddyID = 0;
    int m_nMin = 0;
    int m_nMax = 0;
};
