#pragma once

#include "devices/path_request_worker.h"

#include <QImage>
#include <QSize>

class QImageReader;

// Reads image files into small previews on its own thread. Paths come in
// through `request_thumbnail`; each finished preview leaves through
// `thumbnail_loaded`. Nothing is written to disk.
class ThumbnailWorker : public PathRequestWorker {
    Q_OBJECT

public:
    // Previews fit into a square of this many pixels.
    static constexpr int PREVIEW_SIZE = 128;

    ThumbnailWorker();
    ~ThumbnailWorker() override;

    // Queues `path` the first time it is asked for; later requests for the
    // same text do nothing. The caller decides which paths are images.
    void request_thumbnail(const QString& path);

    // The size a picture of `size` is read at: its proportions kept, as large
    // as fits into the preview square (small pictures grow), never 0 wide or high.
    static QSize preview_size_for(const QSize& size);

    // Reads the picture `reader` is set on as a preview: its proportions
    // kept, fitted to the preview square, an orientation stored in the file
    // applied. A null image when it cannot be read (the reader then says why).
    static QImage read_preview(QImageReader& reader);

Q_SIGNALS:
    // `path` exactly as it was requested.
    void thumbnail_loaded(const QString& path, const QImage& image);

protected:
    void run() override;

private:
    void make_thumbnail(const QString& path);
};
