#include "terminal/scripts/create_sample_theme.h"

#include "common/file_ops.h"
#include "common/name_text.h"
#include "common/own_file.h"
#include "common/paths.h"
#include "platform/user_folders.h"

#include <iterator>
#include <stdexcept>

namespace create_sample_theme_script {
namespace {

const char* const ANSI[] = {"#21222c", "#ff5555", "#50fa7b", "#f1fa8c", "#bd93f9", "#ff79c6", "#8be9fd", "#f8f8f2",
                            "#6272a4", "#ff5555", "#50fa7b", "#f1fa8c", "#bd93f9", "#ff79c6", "#8be9fd", "#ffffff"};

// The theme as people read it: one member per line, four blanks per level,
// the keys in the order name, bg, fg, ansi, no line end after the brace.
QByteArray dracula_theme()
{
    QByteArray text = "{\n"
                      "    \"name\": \"Dracula\",\n"
                      "    \"bg\": \"#282a36\",\n"
                      "    \"fg\": \"#f8f8f2\",\n"
                      "    \"ansi\": [\n";
    const int count = int(std::size(ANSI));
    for (int i = 0; i < count; ++i)
        text += QByteArray("        \"") + ANSI[i] + (i + 1 < count ? "\",\n" : "\"\n");
    text += "    ]\n"
            "}";
    return text;
}

} // namespace

void create_sample_theme(std::ostream& out)
{
    const QString themes_dir =
        paths::join(paths::join(platform::user_data_dir(QString::fromLatin1(APP_AUTHOR), QString::fromLatin1(APP_NAME)),
                                QStringLiteral("plugins")),
                    QStringLiteral("themes"));
    // Names are printed as their bytes: a folder whose name is not UTF-8 is
    // shown as itself.
    const auto bytes_of = [](const QString& text) { return fsops::encode(text).toStdString(); };
    try {
        fsops::make_dirs(themes_dir);
    } catch (const fsops::Error&) {
        throw std::runtime_error("cannot create the folder " + bytes_of(themes_dir));
    }

    const QString file_path = paths::join(themes_dir, QStringLiteral("dracula.json"));
    if (const auto fault = own_file::save(file_path, dracula_theme()))
        throw std::runtime_error("cannot write " + bytes_of(file_path) + ": " + bytes_of(*fault));

    out << "Successfully created theme file at:\n" << bytes_of(file_path) << std::endl;
    out << "\nRestart the Terminal app, and look for 'Dracula' in the Hamburger -> Theme menu." << std::endl;
}

} // namespace create_sample_theme_script
