#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>

// Which view mode ("tree", "list" or "tile") each folder is shown in, and
// the mode for every other folder. The main window owns one object and hands
// the same pointer to every tab and to the Preferences dialog, so a change
// made anywhere is seen everywhere.
struct ViewPrefs {
    QString default_mode = QStringLiteral("tree");
    QMap<QString, QString> paths;

    QString mode_for(const QString& folder) const { return paths.value(folder, default_mode); }

    // The settings form: a map with "default" and "paths".
    QVariantMap to_variant() const;
    // Reads the settings form. A text value is read as its JSON form; a value
    // that cannot be read gives the defaults.
    static ViewPrefs from_variant(const QVariant& stored);
};

using SharedViewPrefs = std::shared_ptr<ViewPrefs>;
