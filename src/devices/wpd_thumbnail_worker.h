#pragma once

#include "devices/path_request_worker.h"

#include <QImage>

// Makes thumbnails of image files on a portable device, on its own thread:
// each requested device path ("wpd://Phone/DCIM/IMG_1.JPG") is copied from
// the device into a private temporary folder with the thumbnail script, read
// at preview size and sent out through `thumbnail_loaded`; the temporary
// folder goes again. Each path is tried once in the worker's life.
class WPDThumbnailWorker : public PathRequestWorker {
    Q_OBJECT

public:
    WPDThumbnailWorker();
    ~WPDThumbnailWorker() override;

    // Queues `wpd_path` unless it was asked for before. GUI thread only.
    void request_thumbnail(const QString& wpd_path);

Q_SIGNALS:
    // `wpd_path` exactly as it was requested.
    void thumbnail_loaded(const QString& wpd_path, const QImage& image);

protected:
    void run() override;

private:
    void make_thumbnail(const QString& wpd_path);
};
