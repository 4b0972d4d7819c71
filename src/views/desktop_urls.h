#pragma once

#include <QObject>
#include <QUrl>

// Opens the files, folders and web addresses the program hands to the
// desktop (QDesktopServices::openUrl) through platform::open_url: the
// desktop's opener is found along PATH by its bytes and started by the path
// found, as every program the program starts is. Qt's own way looks the
// opener up through its conversion of PATH, which finds the program in the
// twin (U+FFFD for the byte) of a folder on PATH whose name is not UTF-8.
// While it lives it takes the "file", "http" and "https" addresses.
class DesktopUrls final : public QObject {
    Q_OBJECT

public:
    DesktopUrls();
    ~DesktopUrls() override;
    DesktopUrls(const DesktopUrls&) = delete;
    DesktopUrls& operator=(const DesktopUrls&) = delete;

public Q_SLOTS:
    // A failure is logged: the desktop's answer is not waited for either.
    void open(const QUrl& url);
};
