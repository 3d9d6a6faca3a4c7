#pragma once

#include <QPushButton>

// A button that paints on the system's window colour, as CHMIStatic does.
class CHMIButton : public QPushButton {
public:
    explicit CHMIButton(QWidget* parent = nullptr);
};

// Fills the widget's background with the system's window colour (the colour
// behind text entries), following later changes of the desktop's palette.
void PaintOnWindowColour(QWidget& widget);
