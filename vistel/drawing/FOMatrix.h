#pragma once

// A 3x3 transform of points given as row vectors: x' = x*m11 + y*m21 + m31,
// y' = x*m12 + y*m22 + m32. Every operation multiplies on the right, so
// operations take effect in the order they are called.
class CFOMatrix {
public:
    CFOMatrix() = default;
    CFOMatrix(const CFOMatrix&) = default;
    CFOMatrix& operator=(const CFOMatrix&) = default;
    virtual ~CFOMatrix() = default;

    void Translate(double dx, double dy);
    void Scale(double sx, double sy);
    void RotateSinCos(double s, double c);
    // Tenths of a degree; the quarter turns are exact.
    void Rotate(double tenths);
    // Maps point[0], point[1] in place, rounding half away from zero.
    void TransformPoint(int point[2]) const;
    // Maps back through the inverse; false (point unchanged) when the matrix
    // cannot be inverted.
    bool InverseTransformPoint(int point[2]) const;
    static int Round(double value);

    double m11 = 1, m12 = 0, m13 = 0;
    double m21 = 0, m22 = 1, m23 = 0;
    double m31 = 0, m32 = 0, m33 = 1;

private:
    static constexpr double kDegree = 0.017453292519943295;
};
