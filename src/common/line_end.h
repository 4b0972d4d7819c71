#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The line end of text files the program writes itself (the terminal's
// history, redirected output). One constant decides the bytes, so a port to
// another system changes this line alone.
inline constexpr char TEXT_LINE_END[] = "\n";

// `text` as UTF-8 bytes, every "\n" written as TEXT_LINE_END.
inline QByteArray to_text_file_bytes(QStringView text)
{
    QByteArray bytes = text.toUtf8();
    if (QByteArrayView(TEXT_LINE_END) != QByteArrayView("\n"))
        bytes.replace('\n', QByteArray(TEXT_LINE_END));
    return bytes;
}
