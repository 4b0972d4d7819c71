/*
 * Gathers the user's extensions from one folder into the manager's public members. Construction
 * copies the built-in themes and makes the sub-folders; load_plugins then adds fonts, themes and
 * command records. Loading a command plug-in only stores a function in its record: nothing reaches
 * a command registry until register_commands runs those functions, so it has to come after
 * loading. A file that cannot be used is skipped, and the loaders carry on with the next.
 */
#include "terminal/plugin_manager.h"

#include "common/file_ops.h"
#include "common/log.h"
#include "common/named_file.h"
#include "common/open_folder.h"
#include "common/own_file.h"
#include "common/paths.h"
#include "platform/text_error.h"
#include "platform/user_folders.h"
#include "terminal/command_registry.h"
#include "terminal/python/python_plugins.h"
#include "terminal/script_command.h"

#include <QFile>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>

#include <exception>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Why a parsed theme object cannot be used, or an empty text when it can.
// Colours are checked because they go straight into style sheets and rich
// text; a palette must hold all 16 entries the colour codes can select.
bool usable_theme(const QJsonObject& object)
{
    if (!object.value(QStringLiteral("bg")).isString() || !object.value(QStringLiteral("fg")).isString())
        return false;
    if (!terminal::is_valid_colour(object.value(QStringLiteral("bg")).toString())
        || !terminal::is_valid_colour(object.value(QStringLiteral("fg")).toString()))
        return false;
    const QJsonValue ansi = object.value(QStringLiteral("ansi"));
    if (!ansi.isArray() || ansi.toArray().size() != 16)
        return false;
    for (const QJsonValue& colour : ansi.toArray()) {
        if (!colour.isString() || !terminal::is_valid_colour(colour.toString()))
            return false;
    }
    // The name is optional, but one of another type is refused: toString() would turn it into an
    // empty text, and the theme would be stored under that.
    if (object.contains(QStringLiteral("name")) && !object.value(QStringLiteral("name")).isString())
        return false;
    return true;
}

// Expects an object that usable_theme has accepted. It checks nothing itself, and a value of the
// wrong type would silently become an empty text.
ThemeRecord theme_from(const QJsonObject& object)
{
    ThemeRecord theme;
    theme.bg = object.value(QStringLiteral("bg")).toString();
    theme.fg = object.value(QStringLiteral("fg")).toString();
    for (const QJsonValue& colour : object.value(QStringLiteral("ansi")).toArray())
        theme.ansi.append(colour.toString());
    if (object.contains(QStringLiteral("name")))
        theme.name = object.value(QStringLiteral("name")).toString();
    // The whole object is kept too, so keys that are not read here stay available.
    theme.document = object;
    return theme;
}

// The names in the folder `path`, read as their bytes; nothing when it is no
// folder that can be listed.
std::optional<QStringList> folder_entries(const QString& path)
{
    if (!fsops::is_dir(path))
        return std::nullopt;
    try {
        return fsops::list_dir(path);
    } catch (const fsops::Error&) {
        // A folder that exists but fails to list gives an empty list, while a path that is no
        // folder gives no value. The loaders end up with nothing to load either way.
        return QStringList();
    }
}

} // namespace

PluginManager::PluginManager(const QString& app_name, const QString& app_author, const ThemeTable& built_in_themes)
    : themes(built_in_themes)
    , plugin_dir(paths::join(platform::user_data_dir(app_author, app_name), QStringLiteral("plugins")))
{
    ensure_directories();
}

void PluginManager::ensure_directories()
{
    // The first failure ends the loop, so the sub-folders after it are not tried. The loaders cope
    // with a folder that is absent.
    for (const char* sub : {"themes", "fonts", "commands"}) {
        try {
            fsops::make_dirs(paths::join(plugin_dir, QString::fromLatin1(sub)));
        } catch (const fsops::Error& error) {
            dlog::error(QStringLiteral("Could not create plugin directories: ") + error.message());
            return;
        }
    }
}

// Meant to run once per manager: the command records are appended and never cleared, so a second
// run would list each plug-in twice.
void PluginManager::load_plugins()
{
    _load_fonts();
    _load_themes();
    _load_command_plugins();
    _load_script_plugins();
}

void PluginManager::_load_fonts()
{
    load_fonts_from_dir(paths::join(plugin_dir, QStringLiteral("fonts")));
}

void PluginManager::load_fonts_from_dir(const QString& fonts_dir)
{
    if (std::optional<fsops::OpenFolder> folder = fsops::OpenFolder::try_open(fonts_dir))
        load_fonts_in(std::move(*folder));
}

namespace {

bool is_font_name(const QByteArray& name)
{
    const QString lower = fsops::decode(name).toLower();
    return lower.endsWith(QLatin1String(".ttf")) || lower.endsWith(QLatin1String(".otf"));
}

// The bytes of the font file `name` (a link the user made is followed), or
// nothing when it is no regular file (a warning for a pipe, a socket or a
// device) or cannot be read.
std::optional<QByteArray> font_data(const fsops::OpenFolder& folder, const QByteArray& name)
{
    try {
        // O_NONBLOCK keeps the open from hanging on a pipe that has no writer. The type is then
        // checked on the open descriptor, so the file checked is the very file that is read.
        const platform::UniqueFd fd = folder.open_file(name, O_RDONLY | O_NONBLOCK, fsops::FollowLink::Yes);
        struct stat st;
        if (::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
            return std::nullopt;
        if (!S_ISREG(st.st_mode)) {
            own_file::warn_skipped(folder.path_of(name));
            return std::nullopt;
        }
        QFile file;
        // The descriptor stays owned by `fd`; without DontCloseHandle it would be closed twice.
        // Empty bytes, unlike no value, go on to the font database, so the failure ends in
        // load_font's warning.
        if (!file.open(fd.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
            return QByteArray();
        return file.readAll();
    } catch (const fsops::Error&) {
        return QByteArray(); // unreadable: it fails to load like a broken font
    }
}

} // namespace

void PluginManager::load_fonts_in(fsops::OpenFolder top)
{
    // A folder's own files first, then each sub-folder with everything below
    // it, entered from its parent; links to folders are not entered. A
    // folder that cannot be read is passed over; a failure of another kind
    // (out of descriptors, say) is logged.
    const auto failed = [](const fsops::Error& error) {
        if (!fsops::passed_over_in_silence(error))
            dlog::warning(QStringLiteral("Failed to read font folder: ") + error.text());
    };
    struct FoldersInside {
        QList<QByteArray> names;
        qsizetype next = 0;
    };
    // The chain and `levels` move in step: the last level holds the sub-folders of the folder the
    // chain stands in. For a top folder holding a, which holds b, the levels grow to [a], [b], []
    // and are then popped one by one. Keeping the levels in a vector spares a recursive call for
    // each depth.
    fsops::FolderChain chain(std::move(top));
    std::vector<FoldersInside> levels;
    const auto arrive = [&] {
        const fsops::OpenFolder& folder = chain.here();
        int failure = 0;
        const QList<fsops::FolderEntry> entries = folder.entries(&failure);
        if (failure != 0)
            failed(fsops::Error::from_errno(failure, folder.path()));
        FoldersInside inside;
        // Entries that came back along with a failure are still used. Fonts load at once while
        // folder names are only noted, which puts a folder's own files before those further down.
        for (const fsops::FolderEntry& entry : entries) {
            if (entry.kind == fsops::EntryKind::Folder)
                inside.names.append(entry.name);
            else if (is_font_name(entry.name))
                load_font(folder, entry.name);
        }
        levels.push_back(std::move(inside));
    };
    arrive();
    while (!levels.empty()) {
        // This reference must not be used after arrive(), which appends to `levels` and may move
        // its elements.
        FoldersInside& level = levels.back();
        if (level.next < level.names.size()) {
            try {
                // The index advances before enter() can throw, so a folder that cannot be entered
                // is passed over instead of being tried forever.
                chain.enter(level.names.at(level.next++));
            } catch (const fsops::Error& error) {
                failed(error);
                continue;
            }
            arrive();
            continue;
        }
        levels.pop_back();
        // The top folder was never entered from a parent, so there is nothing to leave once its
        // level is gone.
        if (levels.empty())
            return;
        try {
            chain.leave();
        } catch (const fsops::Error& error) {
            failed(error);
            // Without a way back up, the chain would no longer match `levels`, and later names
            // would be looked up in the wrong folder. The walk stops; fonts loaded so far stay.
            return;
        }
    }
}

void PluginManager::load_font(const fsops::OpenFolder& folder, const QByteArray& name)
{
    const std::optional<QByteArray> data = font_data(folder, name);
    if (!data)
        return;
    const int id = QFontDatabase::addApplicationFontFromData(*data);
    if (id == -1) {
        dlog::warning(QStringLiteral("Failed to load font: ") + folder.path_of(name));
        return;
    }
    // One file can hold several families, and several files can share one, as regular and bold
    // often do; each family is listed once.
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
        if (custom_fonts.contains(family))
            continue;
        custom_fonts.append(family);
        dlog::info(QStringLiteral("Loaded custom font: ") + family);
    }
}

void PluginManager::_load_themes()
{
    const QString themes_dir = paths::join(plugin_dir, QStringLiteral("themes"));
    const std::optional<QStringList> entries = folder_entries(themes_dir);
    if (!entries)
        return;
    for (const QString& file_name : *entries) {
        if (!file_name.toLower().endsWith(QLatin1String(".json")))
            continue;
        const QString path = paths::join(themes_dir, file_name);
        auto fail = [&](const QString& message) {
            dlog::error(QStringLiteral("Error loading theme ") + file_name + QStringLiteral(": ") + message);
        };
        if (fsops::is_dir(path)) {
            fail(QStringLiteral("Is a directory: '") + path + QLatin1Char('\''));
            continue;
        }
        // Asked before the file is opened; a refusal skips the file without a message from here.
        if (!own_file::may_read(path))
            continue;
        QFile file;
        if (const std::optional<QString> reason = fsops::open_named(file, path, QIODevice::ReadOnly)) {
            fail(*reason);
            continue;
        }
        const QByteArray bytes = file.readAll();
        // Tested on the raw bytes because the decoder drops a leading byte order mark, after which
        // it could not be noticed.
        if (bytes.startsWith("\xEF\xBB\xBF")) {
            fail(QStringLiteral("Unexpected UTF-8 BOM"));
            continue;
        }
        // Stateless makes a sequence cut off at the end of the file an error, rather than
        // something held back for a next call. The decoding itself happens in the conversion to
        // QString, so hasError() means something only after that.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            fail(QStringLiteral("the file is not valid UTF-8"));
            continue;
        }
        QJsonParseError parse_error;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parse_error);
        if (parse_error.error != QJsonParseError::NoError) {
            fail(parse_error.errorString() + QStringLiteral(" at offset ") + QString::number(parse_error.offset));
            continue;
        }
        const QJsonObject object = document.object();
        if (!document.isObject() || !object.contains(QStringLiteral("bg")) || !object.contains(QStringLiteral("fg"))
            || !object.contains(QStringLiteral("ansi")) || !usable_theme(object)) {
            dlog::warning(QStringLiteral("Invalid theme format in ") + file_name);
            continue;
        }
        // A file dusk.json without a name entry is stored as "dusk". A name already in the table,
        // built-in or from an earlier file, gets the new theme but keeps its place; as the listing
        // is unsorted, which of two files wins is not fixed.
        const QString name = object.contains(QStringLiteral("name")) ? object.value(QStringLiteral("name")).toString()
                                                                     : paths::split_ext(file_name).first;
        themes.insert(name, theme_from(object));
        dlog::info(QStringLiteral("Loaded custom theme: ") + name);
    }
}

std::optional<QStringList> PluginManager::command_folder_entries() const
{
    return folder_entries(paths::join(plugin_dir, QStringLiteral("commands")));
}

void PluginManager::_load_command_plugins()
{
    const std::optional<QStringList> entries = command_folder_entries();
    if (!entries)
        return;
    const QString commands_dir = paths::join(plugin_dir, QStringLiteral("commands"));
    for (const QString& name : *entries) {
        if (!name.endsWith(QLatin1String(".py")))
            continue;
        const QString path = paths::join(commands_dir, name);
        if (!own_file::may_read(path))
            continue;
        using Outcome = python_plugins::LoadResult::Outcome;
        // Dropping the three characters of ".py" gives the module name: greet.py is loaded as
        // "greet".
        python_plugins::LoadResult loaded = python_plugins::load_module(name.chopped(3), path);
        switch (loaded.outcome) {
        case Outcome::Loaded:
            command_plugins.append({name, std::move(loaded.register_fn), QStringLiteral("Loaded")});
            dlog::info(QStringLiteral("Loaded command plugin: ") + name);
            break;
        case Outcome::NoRegister:
            dlog::warning(QStringLiteral("Plugin ") + name + QStringLiteral(" has no 'register' function."));
            break;
        case Outcome::NotAModule:
            break;
        case Outcome::Failed:
            dlog::error(QStringLiteral("Failed to load plugin ") + name + QStringLiteral(": ") + loaded.error);
            // A failed plug-in keeps a record so that its status can be shown. Its function is
            // empty, which register_commands tests for. The two outcomes above leave no record.
            command_plugins.append({name, {}, QStringLiteral("Error: ") + loaded.error});
            break;
        }
    }
}

void PluginManager::_load_script_plugins()
{
    const std::optional<QStringList> entries = command_folder_entries();
    if (!entries)
        return;
    const QString commands_dir = paths::join(plugin_dir, QStringLiteral("commands"));
    static const QStringList supported_exts = {QStringLiteral(".sh"), QStringLiteral(".bat"), QStringLiteral(".cmd"),
                                               QStringLiteral(".ps1")};
    for (const QString& name : *entries) {
        const std::pair<QString, QString> split = paths::split_ext(name);
        const QString cmd_name = split.first;
        // Lower-cased for the lookup and for the command, while the command name keeps its case:
        // Deploy.SH gives "Deploy" and ".sh".
        const QString cmd_ext = split.second.toLower();
        if (!supported_exts.contains(cmd_ext))
            continue;
        const QString cmd_path = paths::join(commands_dir, name);
        // Captures by value, since it runs from register_commands, long after this loop's
        // variables are gone. Each run makes a new ScriptCommand, so registries do not share one.
        auto register_func = [cmd_name, name, cmd_path, cmd_ext](CommandRegistry& registry) {
            registry.register_command(std::make_shared<ScriptCommand>(cmd_name, name, cmd_path, cmd_ext));
        };
        command_plugins.append({name, register_func, QStringLiteral("Loaded (Script)")});
        dlog::info(QStringLiteral("Loaded script plugin: ") + name);
    }
}

// Leaves the records as they are, so it can be run for more than one registry.
void PluginManager::register_commands(CommandRegistry& registry)
{
    for (const PluginRecord& plugin : command_plugins) {
        if (!plugin.register_fn)
            continue;
        try {
            plugin.register_fn(registry);
        } catch (const std::exception& error) {
            dlog::error(QStringLiteral("Error registering plugin commands: ") + TextError::message_of(error));
        } catch (...) {
            dlog::error(QStringLiteral("Error registering plugin commands: "));
        }
    }
}

// The result points into `themes`, so it must not be kept across a change to that table, such as
// loading themes.
const ThemeRecord* PluginManager::get_theme(const QString& name) const
{
    return themes.find(name);
}

// Built-in themes come first, in their own order, then the added ones in the order they were
// loaded.
QStringList PluginManager::get_theme_names() const
{
    return themes.keys();
}
