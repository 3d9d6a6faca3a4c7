/*
 * Gives widgets a self-filled background taken from the palette's Base role.
 */
#include "farview/runtime/HMIButton.h"

CHMIButton::CHMIButton(QWidget* parent) : QPushButton(parent)
{
    PaintOnWindowColour(*this);
}

void PaintOnWindowColour(QWidget& widget)
{
    widget.setAutoFillBackground(true);
    widget.setBackgroundRole(QPalette::Base);
}
