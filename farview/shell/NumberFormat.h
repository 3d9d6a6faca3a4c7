#pragma once

#include <QString>

#include <initializer_list>

// Fills the %d and %0<width>d conversions of a text from the language bundle
// with numbers, in order ("%%" is a percent sign). The text is not trusted as
// a printf format: any other conversion, or more conversions than numbers,
// leaves it as it is.
QString FormatNumbers(const QString& format, std::initializer_list<int> numbers);
