#pragma once

#include <QString>
#include <QThread>

// Ejects one removable drive on a thread of its own and reports the outcome
// once, with a message for the user. It cannot be cancelled: it runs to its
// end. Made without a parent; the owner keeps it until its run has ended.
class USBEjectThread : public QThread {
    Q_OBJECT

public:
    explicit USBEjectThread(const QString& path);
    ~USBEjectThread() override;

    // The drive's path as the sidebar holds it.
    const QString path;

Q_SIGNALS:
    void result(bool success, const QString& message);

protected:
    void run() override;
};
