#pragma once

#include "common/name_text.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

// The line end of text files the program writes itself (the terminal's
// history, redirected output). One constant decides the bytes, so a port to
// another system changes this line alone.
inline constexpr char TEXT_LINE_END[] = "\n";

// `text` as UTF-8 bytes, every "\n" written as TEXT_LINE_END. A name it
// holds is written as its own bytes (see fsops::encode_text), so a line read
// back through fsops::decode names the same file.
inline QByteArray to_text_file_bytes(QStringView text)
{
    QByteArray bytes = fsops::encode_text(text);
    if (QByteArrayView(TEXT_LINE_END) != QByteArrayView("\n"))
        bytes.replace('\n', QByteArray(TEXT_LINE_END));
    return bytes;
}
