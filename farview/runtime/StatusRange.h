#pragma once

#include "farview/runtime/StatusControl.h"

#include <QString>

#include <cstdint>

// A share of the status bar's travel, split further into sub-ranges: each
// step advances the range's position (which stays below its end) and the
// bar. A cleared range has no control, and its steps do nothing.
struct CStatusRange {
    double m_dStep = 0;
    double m_dEnd = 0;
    double m_dPos = 0;
    double m_dBarPos = 0;
    int32_t m_nSteps = 0;
    CStatusControlRef m_control;

    void Clear() { *this = CStatusRange(); }
    // A range of `steps` steps over one step of this one, starting where the
    // bar stands; cleared when this range has no control or is finished.
    void SubRange(int32_t steps, CStatusRange& out) const;
    void SetText(const QString& text);
    void Step(bool pumpAll);

    // The bar position a range position stands for: truncated, and held to
    // the bar's range, since a finished range's bar position goes on growing.
    static int BarPosition(double position);
};
