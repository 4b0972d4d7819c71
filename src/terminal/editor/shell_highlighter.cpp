/*
 * Colours shell text with an ordered list of patterns, built once in the constructor and run by
 * the base class on one line at a time. A quoted string therefore takes its colour only when it
 * closes on the line where it opens.
 */
#include "terminal/editor/shell_highlighter.h"

ShellHighlighter::ShellHighlighter(QTextDocument* parent)
    : RuleHighlighter(parent)
{
    const QTextCharFormat string_format = foreground_format("#CE9178");
    const QTextCharFormat variable_format = foreground_format("#9CDCFE");
    add_rule(QStringLiteral(R"(\b(if|then|else|elif|fi|case|esac|for|select|while|until|do|done|in|function|)"
                            R"(time|coproc)\b)"),
             foreground_format("#C586C0"));
    add_rule(QStringLiteral(R"(\b(echo|printf|read|cd|pwd|pushd|popd|dirs|let|eval|set|unset|export|declare|)"
                            R"(typeset|readonly|local|source|alias|unalias|test|exit|return|true|false|break|)"
                            R"(continue|shift|trap|wait|exec|ulimit|umask|bg|fg|jobs|kill|history)\b)"),
             foreground_format("#569CD6"));
    add_rule(QStringLiteral(R"(("[^"\\]*(\\.[^"\\]*)*"))"), string_format);
    add_rule(QStringLiteral(R"(('.*?'))"), string_format);
    // Comes after the strings so that a variable inside one stands out: in "hi $USER" the whole
    // string is coloured first, then $USER is coloured over it.
    add_rule(QStringLiteral(R"(\$[a-zA-Z_][a-zA-Z0-9_]*)"), variable_format);
    add_rule(QStringLiteral(R"(\$\{[a-zA-Z_][a-zA-Z0-9_]*\})"), variable_format);
    add_rule(QStringLiteral(R"((#.*$))"), foreground_format("#6A9955"));
    add_rule(QStringLiteral(R"(\b\d+\b)"), foreground_format("#B5CEA8"));
}

void ShellHighlighter::highlightBlock(const QString& text)
{
    // Asked first, since rules run on such a line would undo what the base class decided for it.
    if (leave_plain())
        return;
    apply_rules(text);
}
