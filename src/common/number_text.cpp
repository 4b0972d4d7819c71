#include "common/number_text.h"

#include <charconv>

namespace number_text {

QString one_decimal(double value)
{
    // to_chars, unlike printf, ignores the C locale, which the application
    // object sets from the environment. Wide enough for the largest double
    // written out in full.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (result.ec != std::errc())
        return QString::number(value, 'f', 1);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

} // namespace number_text
