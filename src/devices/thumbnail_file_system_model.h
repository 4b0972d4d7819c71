#pragma once

#include "devices/folder_size_cache.h"
#include "devices/folder_size_worker.h"
#include "devices/thumbnail_worker.h"

#include <QFileSystemModel>
#include <QHash>
#include <QIcon>
#include <QSet>

#include <memory>

// The one file-system model every tab shows. On top of QFileSystemModel it
// gives image files their thumbnail as icon (column 0), folders their total
// size as text (column 1, display role) and every row its size in bytes
// (column 1, Qt::UserRole), by which the views sort the size column.
//
// Thumbnails and folder sizes come from two worker threads the model owns;
// folder sizes are also kept across runs in "folder_sizes.json" in the user
// data folder: read when the model is built, written by `shutdown`.
// The model sets neither root path nor filter; its owner does.
class ThumbnailFileSystemModel : public QFileSystemModel {
    Q_OBJECT

public:
    ThumbnailFileSystemModel();
    // Stops the workers if `shutdown` was never called; saves nothing.
    ~ThumbnailFileSystemModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The cache file's entries in the file's order; empty when the file is
    // missing or damaged (a damaged one is logged).
    FolderSizeCache load_cache() const;
    // Writes the whole size cache over the cache file; failures are logged.
    void save_cache() const;

    // Stops the thumbnail worker, then the folder-size worker (waiting for
    // each), then saves the size cache. Called once, when the window closes.
    void shutdown();

    // Holds back (true) or releases (false) both workers' next requests;
    // work already under way runs to its end.
    void set_workers_paused(bool paused);

    // Whether `path`'s extension is one that gets a thumbnail.
    bool is_image_path(const QString& path) const;

    QHash<QString, QIcon> thumbnail_cache;
    std::unique_ptr<ThumbnailWorker> worker;
    QSet<QString> image_extensions;
    QString cache_dir;
    QString cache_file;
    FolderSizeCache folder_size_cache;
    std::unique_ptr<FolderSizeWorker> size_worker;

public Q_SLOTS:
    void on_thumbnail_loaded(const QString& path, const QImage& image);
    void on_folder_size_loaded(const QString& path, qint64 raw_size, const QString& size_str);
};
