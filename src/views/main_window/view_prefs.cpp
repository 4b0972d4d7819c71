/*
 * Converts view preferences to a variant map, with the default mode under "default" and the modes
 * by path under "paths", and back again. Reading also accepts the same map as JSON text.
 */
#include "views/main_window/view_prefs.h"

#include <QJsonDocument>
#include <QJsonObject>

QVariantMap ViewPrefs::to_variant() const
{
    QVariantMap stored_paths;
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it)
        stored_paths.insert(it.key(), it.value());
    return QVariantMap{{QStringLiteral("default"), default_mode}, {QStringLiteral("paths"), stored_paths}};
}

ViewPrefs ViewPrefs::from_variant(const QVariant& stored)
{
    QVariantMap map;
    if (stored.typeId() == QMetaType::QString) {
        // Text that is not a JSON object gives an empty map, and so the built-in preferences.
        const QJsonDocument document = QJsonDocument::fromJson(stored.toString().toUtf8());
        map = document.object().toVariantMap();
    } else {
        map = stored.toMap();
    }

    ViewPrefs prefs;
    const QString default_mode = map.value(QStringLiteral("default")).toString();
    // A missing or empty mode leaves the one a new ViewPrefs starts with.
    if (!default_mode.isEmpty())
        prefs.default_mode = default_mode;
    const QVariantMap stored_paths = map.value(QStringLiteral("paths")).toMap();
    for (auto it = stored_paths.constBegin(); it != stored_paths.constEnd(); ++it)
        prefs.paths.insert(it.key(), it.value().toString());
    return prefs;
}
