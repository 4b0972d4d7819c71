#pragma once

#include <QString>

// A piece of text that every match of a regular expression must contain,
// so that grep can pass over lines without it before running the
// expression. Found only where that is certain: the longest run of plain
// characters standing at the top level of a case-sensitive pattern with no
// alternation there. Patterns that could make it uncertain (inline options,
// verbs, \Q...\E, other escapes with letters than the character classes,
// POSIX classes, unusual braces) give the empty text: no shortcut.
QString required_text(const QString& pattern, bool ignore_case);

// True when `pattern` is text whose every character stands for itself (no
// sign the expression syntax reads, no escape), so that in a case-sensitive
// match every match is an occurrence of that text and nothing else.
bool is_plain_text(QStringView pattern);
