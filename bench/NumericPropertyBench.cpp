/*
 * Times how long CNumericProperty takes to turn one value into text, with one benchmark for each
 * of four value types and formats, all run through the same loop.
 */
#include "kernit/resources/NumericProperty.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>

namespace {

template <typename T, int n>
void ShowValues(benchmark::State& state, CNumericProperty<T, n> prop, T first, T step)
{
    QString text;
    T value = first;
    for (auto _ : state) {
        text.clear();
        prop.ValueToString(&value, sizeof value, true, &text);
        benchmark::DoNotOptimize(text);
        // Changes the input between rounds; the cast lets the 16-bit types wrap round past 65535.
        value = static_cast<T>(value + step);
    }
}

void SignedWithPlaces(benchmark::State& state)
{
    ShowValues(state, CNumericProperty<int32_t, 0>(8, true, 2, INT32_MAX, INT32_MIN), -100000, 7);
}

void Hexadecimal(benchmark::State& state)
{
    ShowValues(state, CNumericProperty<uint16_t, 3>(4, true, 0, 65535, 0), uint16_t(0), uint16_t(13));
}

void Bcd(benchmark::State& state)
{
    // The step is 0 because binary addition would leave the decimal digits: 0x1234 + 7 is 0x123B.
    ShowValues(state, CNumericProperty<uint16_t, 5>(4, false, 1, 0x9999, 0), uint16_t(0x1234), uint16_t(0));
}

void FloatingPoint(benchmark::State& state)
{
    const float top = std::numeric_limits<float>::max();
    ShowValues(state, CNumericProperty<float, 6>(10, false, 3, top, -top), -1000.0f, 0.37f);
}

}  // namespace

BENCHMARK(SignedWithPlaces);
BENCHMARK(Hexadecimal);
BENCHMARK(Bcd);
BENCHMARK(FloatingPoint);
