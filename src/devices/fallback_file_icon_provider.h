#pragma once

#include <QFileIconProvider>

// The desktop's file icons, or the program's own folder and file pictures
// where the desktop offers none (a session without an icon theme), so no
// item of a view is ever shown without an icon.
class FallbackFileIconProvider final : public QFileIconProvider {
public:
    // One provider for every model of the process. It is never destroyed:
    // a file-system model's own destructor, and the background thread that
    // gathers file details for it, may still ask it for icons after every
    // member of a model subclass is gone.
    static FallbackFileIconProvider& shared();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;

private:
    // Built once, on the thread that makes the provider: the file-detail
    // thread only copies them afterwards.
    FallbackFileIconProvider();

    const QIcon m_folder;
    const QIcon m_file;
};
