#pragma once

#include <cstdint>

// Kinds of files the panel keeps: the backup document kinds (1 to 5) select a
// document's data folder, the letter of its dated names and its result codes;
// the others are what a file's name says it holds.
enum FILETYPE : uint8_t {
    FILETYPE_NONE = 0,
    FILETYPE_LOGGING = 1,
    FILETYPE_RECIPE = 2,
    FILETYPE_ALARM = 3,
    FILETYPE_SCREENCAPTURE = 4,
    FILETYPE_MEMO = 5,
    FILETYPE_MOVIE = 6,
    FILETYPE_MOVIESTILL = 7,
    FILETYPE_SOUND = 8,
    FILETYPE_RECIPE_RECORD = 29,  // "R" + 11 characters + ".csv"
    FILETYPE_PDF = 31,
};
