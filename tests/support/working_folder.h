#pragma once

#include <QDir>
#include <QString>

// Makes `folder` the program's working folder for one scope, and puts the
// one before back however the scope ends (a failed comparison returns
// early). A test fills it with decoys of the names it types, so that text
// taken against the working folder shows.
class WorkingFolder {
public:
    explicit WorkingFolder(const QString& folder)
        : m_before(QDir::currentPath())
        , m_entered(QDir::setCurrent(folder))
    {
    }
    ~WorkingFolder() { QDir::setCurrent(m_before); }

    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    bool entered() const { return m_entered; }

private:
    QString m_before;
    bool m_entered;
};
