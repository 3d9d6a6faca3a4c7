#pragma once

#include <QSize>

// The screen window's whole-screen pictures (its presentation buffer, its
// screen memory and the first screen's own picture), made on a drawing
// thread as soon as the panel's screen size is known, so that their first
// touch of every page happens while the project comes up rather than
// between the start and the first screen.
class CScreenPictures {
public:
    // Starts making them unless a making runs already or the size is empty.
    static void Prepare(QSize size);
    // Returns once the making started last has ended.
    static void Wait();
};
