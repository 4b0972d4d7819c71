#pragma once

#include "common/name_text.h"
#include "fs_fixture.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

#include <utility>

// A name that is not UTF-8 (a Latin-1 "é", byte E9) beside its two lossy
// twins: the same name with "?" for the byte, as Qt's UTF-8 encoder writes
// the program's text form of it, and with U+FFFD, as Qt's file-name
// conversion does. Each holds its own content, so a test can tell which one
// an operation reached.
namespace lossy_twins {

inline QByteArray real(const QByteArray& stem, const QByteArray& ending = {})
{
    return stem + "\xe9" + ending;
}
inline QByteArray question(const QByteArray& stem, const QByteArray& ending = {})
{
    return stem + "?" + ending;
}
inline QByteArray replacement(const QByteArray& stem, const QByteArray& ending = {})
{
    return stem + "\xef\xbf\xbd" + ending;
}

// The program's text form of `name` inside the folder `folder`.
inline QString path_of(const QString& folder, const QByteArray& name)
{
    return fsops::decode(fsops::encode(folder) + '/' + name);
}

// Files "<stem>é<ending>", "<stem>?<ending>" and "<stem>\uFFFD<ending>" in
// `folder`, holding "real", "question" and "replacement".
inline void plant_files(const QString& folder, const QByteArray& stem, const QByteArray& ending)
{
    const QByteArray at = fsops::encode(folder) + '/';
    fs_fixture::write_file_named(at + real(stem, ending), "real");
    fs_fixture::write_file_named(at + question(stem, ending), "question");
    fs_fixture::write_file_named(at + replacement(stem, ending), "replacement");
}

// Folders "<stem>é", "<stem>?" and "<stem>\uFFFD" in `folder`, each holding
// the folder "deeper" and the file "inside.txt" with its own content.
inline void plant_folders(const QString& folder, const QByteArray& stem)
{
    const QByteArray at = fsops::encode(folder) + '/';
    for (const auto& [name, content] : {std::pair{real(stem), QByteArray("real")},
                                        std::pair{question(stem), QByteArray("question")},
                                        std::pair{replacement(stem), QByteArray("replacement")}}) {
        ::mkdir((at + name).constData(), 0755);
        ::mkdir((at + name + "/deeper").constData(), 0755);
        fs_fixture::write_file_named(at + name + "/inside.txt", content);
    }
}

} // namespace lossy_twins
