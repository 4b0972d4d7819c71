#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Catches what the program asks the desktop to open (file, http and https
// addresses) for as long as it lives, so that nothing really opens.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    OpenedUrls();
    ~OpenedUrls() override;

    // The addresses asked for, in order.
    QList<QUrl> urls;

public Q_SLOTS:
    void open(const QUrl& url);
};
