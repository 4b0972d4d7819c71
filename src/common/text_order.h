#pragma once

#include <QString>
#include <QStringList>

// Ordering of texts by Unicode code point, character by character, with no
// locale: "Zeta" before "alpha", "B.txt" before "a.txt". QString's own
// comparison orders UTF-16 units, which puts characters above U+FFFF before
// U+E000..U+FFFF; this one does not.
namespace text_order {

bool code_point_less(const QString& a, const QString& b);

void sort_by_code_point(QStringList& list);

} // namespace text_order
