#pragma once

#include <QImage>
#include <QSize>

// Whole-screen pictures (RGB32) kept for the next screen or screen window of
// the same size. A fresh picture costs a page fault per 4 KiB the first time
// it is filled: several milliseconds for an 800 x 600 screen, paid again by
// every screen change without the pictures the last screens let go.
class CSparePictures {
public:
    // Pictures kept at most: a base screen and a popup or two.
    static constexpr size_t kKept = 3;

    // A kept picture of that size, or a new one; its pixels are undefined.
    static QImage Take(QSize size);
    // Keeps `picture` unless another image shares its pixels; the oldest kept
    // one goes when there are kKept already.
    static void Keep(QImage&& picture);
    // Makes pictures of `size`, their memory in place, until `count` of that
    // size are kept: a start that knows its screen's size early has them
    // made on another thread while it loads the rest.
    static void Prepare(QSize size, size_t count);
    static size_t KeptCount(QSize size);
    static void ClearForTesting();
};
