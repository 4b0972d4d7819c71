#include "devices/thumbnail_worker.h"

#include "common/log.h"
#include "platform/text_error.h"

#include <QImageReader>
#include <QStringList>

#include <algorithm>

#include <exception>

ThumbnailWorker::ThumbnailWorker()
    : PathRequestWorker(QStringLiteral("ThumbnailWorker"))
{
}

ThumbnailWorker::~ThumbnailWorker()
{
    // The thread must have ended before the members it reads go away.
    stop();
}

void ThumbnailWorker::request_thumbnail(const QString& path)
{
    request_once(path);
}

QSize ThumbnailWorker::preview_size_for(const QSize& size)
{
    const QSize fitted = size.scaled(PREVIEW_SIZE, PREVIEW_SIZE, Qt::KeepAspectRatio);
    return QSize(std::max(1, fitted.width()), std::max(1, fitted.height()));
}

void ThumbnailWorker::run()
{
    // Listing the formats reads every image plug-in; a build that does not
    // write debug records spares its start that work.
    if (dlog::is_enabled_for(dlog::Level::Debug)) {
        QStringList formats;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            formats.append(QLatin1Char('\'') + QString::fromLatin1(format) + QLatin1Char('\''));
        dlog::debug(QStringLiteral("ThumbnailWorker started. Supported formats: [")
                    + formats.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }

    while (running.load()) {
        const std::optional<QString> path = next_request();
        if (!path)
            continue;
        // A path once taken is finished before the flags are looked at again.
        make_thumbnail(*path);
    }
}

QImage ThumbnailWorker::read_preview(QImageReader& reader)
{
    // Reading at the preview size lets decoders that can (JPEG above all)
    // skip most of the picture's pixels. The size keeps the picture's
    // proportions: a 400 x 200 photo is read at 128 x 64. Qt's scaled read
    // of a 1-bit picture (a two-colour palette PNG) gives noise, so such a
    // picture is read whole and scaled once converted.
    const QSize stored = reader.size();
    const QImage::Format format = reader.imageFormat();
    const bool one_bit = format == QImage::Format_Mono || format == QImage::Format_MonoLSB;
    const bool scaled_read = stored.isValid() && !stored.isEmpty() && !one_bit;
    if (scaled_read)
        reader.setScaledSize(preview_size_for(stored));
    // An orientation stored in the file is applied after the scaling.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (image.depth() == 1)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const bool too_large = image.width() > PREVIEW_SIZE || image.height() > PREVIEW_SIZE;
    if (too_large || !scaled_read) {
        const QSize target = preview_size_for(image.size());
        // The target already keeps the proportions; asking Qt to keep them
        // again could round a one-pixel side down to nothing.
        if (target != image.size())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

void ThumbnailWorker::make_thumbnail(const QString& path)
{
    try {
        QImageReader reader(path);
        if (!reader.canRead())
            return;
        const QImage image = read_preview(reader);
        if (image.isNull()) {
            dlog::warning(QStringLiteral("Thumbnail image is null for ") + path + QStringLiteral(". Error: ")
                          + reader.errorString());
            return;
        }
        Q_EMIT thumbnail_loaded(path, image);
    } catch (const std::exception& error) {
        dlog::warning(QStringLiteral("Failed to generate thumbnail for ") + path + QStringLiteral(": ")
                      + TextError::message_of(error));
    }
}
