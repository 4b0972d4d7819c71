#pragma once

#include "devices/wpd_list_thread.h"
#include "devices/wpd_thumbnail_worker.h"

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QStandardItemModel>
#include <QVariantList>

#include <memory>
#include <optional>

// The rows of one portable-device folder, for a tab's device view. setPath
// shows "Loading..." and lists the folder on a WPDListThread; the answer
// becomes one row per entry in four columns ("Name", "Size", "Type",
// "Date Modified"), or one row that explains. Image files get thumbnails
// from the model's own WPDThumbnailWorker, kept in memory and as PNG files
// in "wpd_thumbnails" in the user data folder, shared by every tab and run.
//
// Column 0 carries the folder flag under Qt::UserRole and the entry's full
// name (the name the device scripts find it by) under Qt::UserRole + 10;
// column 1 the size in bytes and column 3 the date text under Qt::UserRole.
class WPDFileSystemModel : public QStandardItemModel {
    Q_OBJECT

public:
    static constexpr int FULL_NAME_ROLE = Qt::UserRole + 10;

    explicit WPDFileSystemModel(QObject* parent = nullptr);
    // Stops what still runs, as shutdown does.
    ~WPDFileSystemModel() override;

    void setPath(const QString& path);
    // Stops the listing (its script ended, nothing of it reaches the rows)
    // and the thumbnail worker, waiting for both.
    void shutdown();

    std::optional<QIcon> get_cached_icon(const QString& wpd_path);

    // The name under which a listed entry is found again in its folder.
    static QString full_name_of(const QString& display_name, const QString& shell_path);
    // "1.5 KB" for 1536; empty for 0.
    static QString size_text(qint64 size);
    // The cache file of a full device path.
    QString cache_file_for(const QString& wpd_path) const;
    bool is_image(const QString& full_name, const QString& type_text) const;

    QString current_path;
    std::unique_ptr<WPDListThread> worker;
    QHash<QString, QIcon> thumbnail_cache;
    QString cache_dir;
    std::unique_ptr<WPDThumbnailWorker> thumbnail_worker;
    QSet<QString> image_extensions;

public Q_SLOTS:
    void on_results(const QVariantList& items);
    void on_error(const QString& msg);
    void on_wpd_thumbnail_loaded(const QString& wpd_path, const QImage& image);

private:
    void stop_listing();
    QList<QStandardItem*> entry_row(const QVariantMap& item);

    // Tells the current listing's answer from a stopped one's that was
    // already on its way.
    quint64 m_listing = 0;
};
