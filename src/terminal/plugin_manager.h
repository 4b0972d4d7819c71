#pragma once

#include "terminal/themes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class CommandRegistry;

namespace fsops {
class OpenFolder;
}

// One command or script plug-in found in the plug-in folder: its file, the
// function that registers its commands (may be empty) and its load status.
struct PluginRecord {
    QString file;
    std::function<void(CommandRegistry&)> register_fn;
    QString status;
};

// The terminal's per-user extensions: the plug-in folder, fonts registered
// with the application's font database, JSON colour themes merged with the
// built-in ones, and the command plug-ins. One per terminal widget, shared by
// all its sessions.
class PluginManager {
public:
    PluginManager(const QString& app_name, const QString& app_author, const ThemeTable& built_in_themes);

    // Creates plugin_dir/"themes", "fonts" and "commands"; failures are
    // logged, never raised.
    void ensure_directories();

    // Fonts, then themes, then the Python command plug-ins, then the script
    // plug-ins of the plug-in folder.
    void load_plugins();

    // Registers every ".ttf" and ".otf" file below `fonts_dir`.
    void load_fonts_from_dir(const QString& fonts_dir);

    // Lets every loaded command plug-in register its commands, in load
    // order; a plug-in that fails is logged and the others go on.
    void register_commands(CommandRegistry& registry);

    // The theme stored under exactly `name`, or null.
    const ThemeRecord* get_theme(const QString& name) const;
    QStringList get_theme_names() const;
    const QStringList& get_custom_fonts() const { return custom_fonts; }

    ThemeTable themes;
    QStringList custom_fonts;
    QList<PluginRecord> command_plugins;
    QString plugin_dir;

private:
    void _load_fonts();
    void _load_themes();
    // Python modules with a module-level register (file names ending in
    // ".py", letter case counting), each run once.
    void _load_command_plugins();
    // Script files (".sh", ".bat", ".cmd", ".ps1", any letter case), each a
    // command named after the file.
    void _load_script_plugins();
    // The commands folder's entries, unsorted, or nothing when it is absent.
    std::optional<QStringList> command_folder_entries() const;
    void load_fonts_in(fsops::OpenFolder top);
    void load_font(const fsops::OpenFolder& folder, const QByteArray& name);
};
