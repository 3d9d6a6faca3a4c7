/*
 * Builds a 2D affine transform one step at a time and maps integer points through it, forward or
 * back. The operations change only the first two columns.
 */
#include "vistel/drawing/FOMatrix.h"

#include <cmath>

void CFOMatrix::Translate(double dx, double dy)
{
    m31 += dx;
    m32 += dy;
}

void CFOMatrix::Scale(double sx, double sy)
{
    if (sx == 1 && sy == 1)
        return;
    m11 *= sx;
    m21 *= sx;
    // The offset scales too, because earlier moves come first: Translate(10, 0) then Scale(2, 1)
    // leaves m31 at 20.
    m31 *= sx;
    m12 *= sy;
    m22 *= sy;
    m32 *= sy;
}

void CFOMatrix::RotateSinCos(double s, double c)
{
    const auto rotateRow = [s, c](double& a, double& b) {
        // Held in a2 because b still needs the old a; s = 1, c = 0 turns (1, 0) into (0, 1).
        const double a2 = c * a - s * b;
        b = s * a + c * b;
        a = a2;
    };
    rotateRow(m11, m12);
    rotateRow(m21, m22);
    rotateRow(m31, m32);
}

void CFOMatrix::Rotate(double tenths)
{
    // Quarter turns use exact sines, so right angles map whole pixels to
    // whole pixels.
    if (tenths == -900)
        RotateSinCos(-1, 0);
    else if (tenths == 900)
        RotateSinCos(1, 0);
    else if (tenths == 0)
        RotateSinCos(0, 1);
    else if (tenths == 1800)
        RotateSinCos(0, -1);
    else {
        const double theta = tenths / 10 * kDegree;
        RotateSinCos(std::sin(theta), std::cos(theta));
    }
}

int CFOMatrix::Round(double value)
{
    // Rounds the magnitude, then restores the sign, so -2.5 gives -3.
    double whole = std::trunc(std::fabs(value));
    if (std::fabs(value) - whole >= 0.5)
        whole += 1;
    return int(value < 0 ? -whole : whole);
}

void CFOMatrix::TransformPoint(int point[2]) const
{
    const double x = point[0];
    const double y = point[1];
    point[0] = Round(x * m11 + y * m21 + m31);
    point[1] = Round(x * m12 + y * m22 + m32);
}

bool CFOMatrix::InverseTransformPoint(int point[2]) const
{
    const double det = m22 * m11 - m21 * m12;
    if (det == 0)
        return false;
    // The offset was added last, so it comes off first. Rounding can spoil a round trip: at scale
    // 0.5, 3 maps to 2 and back to 4.
    const double x = point[0] - m31;
    const double y = point[1] - m32;
    point[0] = Round((x * m22 - y * m21) / det);
    point[1] = Round((y * m11 - x * m12) / det);
    return true;
}
