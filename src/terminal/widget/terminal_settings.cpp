/*
 * Reads the terminal's stored settings and converts between the store's variants and the types the
 * widget works with. Plain values fall back to a default when their key is absent. Tab folders and
 * shortcuts take more work, because the store can return them in another shape than they went in:
 * a list as a single text, a map in sorted order. The converters to and from the store form pairs,
 * and a change to one side needs its match in the other.
 */
#include "terminal/widget/terminal_settings.h"

#include "common/app_identity.h"
#include "common/name_text.h"
#include "common/own_file.h"
#include "terminal/themes.h"

#include <QSettings>
#include <QStringList>
#include <QVariantMap>

namespace terminal_settings {

QSettings* open(QObject* parent)
{
    return own_file::open_settings(QString::fromUtf8(terminal::COMPANY_NAME), QString::fromUtf8(terminal::APP_NAME),
                                   parent);
}

int font_size(const QSettings& settings)
{
    return settings.value(QString::fromLatin1(FONT_SIZE), DEFAULT_FONT_SIZE).toInt();
}

QString font_family(const QSettings& settings)
{
    return settings.value(QString::fromLatin1(FONT_FAMILY), terminal::default_font_family()).toString();
}

QString theme_name(const QSettings& settings)
{
    return settings.value(QString::fromLatin1(THEME_NAME), QString::fromLatin1(terminal::DEFAULT_THEME_NAME))
        .toString();
}

QStringList open_tabs(const QSettings& settings)
{
    const QVariant stored = settings.value(QString::fromLatin1(OPEN_TABS));
    if (stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    // A list with at least one name saved as bytes arrives in this form, texts and byte arrays
    // mixed, so each entry is decoded by its own type.
    if (stored.typeId() == QMetaType::QVariantList) {
        QStringList folders;
        for (const QVariant& folder : stored.toList())
            folders.append(folder_from_setting(folder));
        return folders;
    }
    // Empty text means no tabs, not one tab with a nameless folder.
    if (stored.typeId() == QMetaType::QString && !stored.toString().isEmpty())
        return QStringList{stored.toString()};
    return {};
}

QVariant folder_setting(const QString& folder)
{
    // Text the store would keep cut or changed goes in as the name's bytes.
    return fsops::holds_kept_bytes(folder) ? QVariant(fsops::encode_text(folder)) : QVariant(folder);
}

QString folder_from_setting(const QVariant& stored)
{
    // The variant's type is the only sign of how the folder was saved.
    if (stored.typeId() == QMetaType::QByteArray)
        return fsops::decode(stored.toByteArray());
    return stored.toString();
}

} // namespace terminal_settings

namespace terminal_shortcuts {
namespace {

// Order matters: both the defaults and a map read from the store are arranged by it.
const char* const DEFAULT_BINDINGS[][2] = {
    {"new_tab", "Ctrl+T"},         {"close_tab", "Ctrl+W"}, {"next_tab", "Ctrl+Tab"},
    {"prev_tab", "Ctrl+Shift+Tab"}, {"copy", "Ctrl+Shift+C"}, {"paste", "Ctrl+Shift+V"},
    {"clear", "Ctrl+L"},           {"zoom_in", "Ctrl+="},   {"zoom_out", "Ctrl+-"},
};

} // namespace

ShortcutMap defaults()
{
    ShortcutMap map;
    for (const auto& binding : DEFAULT_BINDINGS)
        map.insert(QString::fromLatin1(binding[0]), QString::fromLatin1(binding[1]));
    return map;
}

ShortcutMap from_setting(const QVariant& stored, bool* rewritten)
{
    *rewritten = false;
    if (!stored.isValid() || stored.typeId() != QMetaType::QVariantMap)
        return defaults();

    // The store keeps a map sorted by key; the actions go back to their
    // listed order, anything else follows.
    const QVariantMap values = stored.toMap();
    ShortcutMap map;
    // Actions absent from the stored map are not filled in: a map of "copy" and "new_tab" gives
    // new_tab, then copy, and nothing else.
    for (const auto& binding : DEFAULT_BINDINGS) {
        const QString action = QString::fromLatin1(binding[0]);
        if (values.contains(action))
            map.insert(action, values.value(action).toString());
    }
    // Actions outside the default list follow in the sorted order of QVariantMap; those placed by
    // the first pass are skipped.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!map.contains(it.key()))
            map.insert(it.key(), it.value().toString());
    }

    const QString zoom_in = QStringLiteral("zoom_in");
    // Only this exact text is converted; other zoom-in bindings stay as the user chose them.
    if (const QString* key = map.find(zoom_in); key && *key == QLatin1String("Ctrl++")) {
        map.insert(zoom_in, QStringLiteral("Ctrl+="));
        *rewritten = true;
    }
    return map;
}

QVariant to_setting(const ShortcutMap& shortcuts)
{
    // The listed order is lost here, and from_setting puts it back.
    QVariantMap values;
    for (const auto& [action, key] : shortcuts.items())
        values.insert(action, key);
    return values;
}

QString action_label(const QString& action_key)
{
    QStringList words = QString(action_key).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
    for (QString& word : words) {
        // Empty words are kept, so "a__b" reads "A  B" with both blanks.
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    }
    return words.join(QLatin1Char(' '));
}

} // namespace terminal_shortcuts
