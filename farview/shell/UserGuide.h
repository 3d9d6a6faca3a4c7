#pragma once

#include <QString>

class QWidget;

// The user guide the build installs beside the language bundle
// (<program folder>/<language folder>/Farview.html, else the English one).
class CUserGuide {
public:
    static constexpr const char* kFileName = "Farview.html";
    static constexpr const char* kWindowName = "FarviewUserGuide";

    // The guide's path for the language in use; empty when none is installed.
    static QString Path();
    // Shows the guide in a window of its own (one for the program, raised
    // when open already); a missing guide is named in a message instead.
    // Returns whether the guide is shown.
    static bool Show(QWidget* parent);
};
