/*
 * Builds a label whose background is filled by PaintOnWindowColour.
 */
#include "farview/runtime/HMIStatic.h"

#include "farview/runtime/HMIButton.h"

CHMIStatic::CHMIStatic(QWidget* parent) : QLabel(parent)
{
    PaintOnWindowColour(*this);
}
