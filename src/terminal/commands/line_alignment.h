#pragma once

#include <QList>

#include <vector>

// Aligns two sequences of line ids: which lines stay unchanged, as the
// longest common subsequence found by the O(ND) difference method in linear
// space. Used by diff.
namespace line_alignment {

struct Opcode {
    enum class Tag { Equal, Replace, Delete, Insert } tag = Tag::Equal;
    qsizetype a_begin = 0;
    qsizetype a_end = 0;
    qsizetype b_begin = 0;
    qsizetype b_end = 0;
};

// The edit script turning `a` into `b`: runs of equal lines and the changes
// between them, in order, covering both sequences whole. Within one change
// the removed lines of `a` and the added lines of `b` form one Replace.
QList<Opcode> opcodes(const std::vector<int>& a, const std::vector<int>& b);

// The opcodes cut into hunks: each hunk keeps up to `context` equal lines
// around its changes, and changes separated by no more than 2 * `context`
// equal lines share one hunk. No hunks when nothing changed.
QList<QList<Opcode>> grouped(QList<Opcode> codes, qsizetype context);

} // namespace line_alignment
