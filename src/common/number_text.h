#pragma once

#include <QString>

namespace number_text {

// `value` in fixed-point notation with one digit after the point ("1.5"),
// correctly rounded from the exact binary value, an exact tie to the even
// digit. The point is a point whatever locale the program runs in.
QString one_decimal(double value);

} // namespace number_text
