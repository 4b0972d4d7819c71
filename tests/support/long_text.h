#pragma once

#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

// Texts that are slow to show when a view lays out more than it shows, and
// a measure of what a view has laid out.
namespace long_text {

// One line of `length` characters without a blank, as minified JSON is.
inline QString minified_json(qsizetype length)
{
    QString line;
    line.reserve(length + 64);
    line += QLatin1Char('[');
    for (int i = 0; line.size() < length; ++i)
        line += QStringLiteral(R"({"key%1":[1,2.5,true,null,"value"]},)").arg(i);
    line.truncate(length - 1);
    line += QLatin1Char(']');
    return line;
}

// Whether `block` has been laid out.
inline bool is_laid_out(const QTextBlock& block)
{
    return block.layout() && block.layout()->lineCount() > 0;
}

// The characters of the blocks of `document` that have been laid out.
inline qsizetype laid_out_characters(const QTextDocument& document)
{
    qsizetype characters = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (is_laid_out(block))
            characters += block.length();
    }
    return characters;
}

// The blocks of `document` that have been laid out.
inline int laid_out_blocks(const QTextDocument& document)
{
    int blocks = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        blocks += is_laid_out(block) ? 1 : 0;
    return blocks;
}

} // namespace long_text
