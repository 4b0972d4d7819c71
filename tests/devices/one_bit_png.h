#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QList>

// `picture` stored as a 1-bit palette PNG of the two colours `first` and
// `second`, as ImageMagick's convert stores a picture of at most two
// colours. Qt's scaled read of such a file gives noise.
inline QByteArray one_bit_png(const QImage& picture, QRgb first, QRgb second)
{
    const QImage mono = picture.convertToFormat(QImage::Format_Mono, QList<QRgb>{first, second}, Qt::ThresholdDither);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!mono.save(&buffer, "PNG"))
        qFatal("cannot write a 1-bit PNG");
    // The file must really hold a 1-bit palette: that is what goes wrong.
    buffer.close();
    buffer.open(QIODevice::ReadOnly);
    if (QImageReader(&buffer).imageFormat() != QImage::Format_Mono)
        qFatal("the PNG written is not a 1-bit palette image");
    return bytes;
}
