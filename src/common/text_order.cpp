#include "common/text_order.h"

#include <algorithm>

namespace text_order {

namespace {

// Moves the surrogates above the rest of the BMP so that comparing the
// adjusted UTF-16 units compares code points.
inline char16_t fixup(char16_t unit)
{
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

} // namespace

bool code_point_less(const QString& a, const QString& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t ua = pa[i].unicode();
        const char16_t ub = pb[i].unicode();
        if (ua != ub)
            return fixup(ua) < fixup(ub);
    }
    return a.size() < b.size();
}

void sort_by_code_point(QStringList& list)
{
    std::sort(list.begin(), list.end(), code_point_less);
}

} // namespace text_order
