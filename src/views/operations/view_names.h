#pragma once

#include "common/file_ops.h"

#include <QString>
#include <QUrl>

// The file views list folders through Qt's file-system model, which leaves
// out every name that is not UTF-8 and turns the program's text form of such
// a name (a lone surrogate for each stray byte, common/name_text.h) into
// another name when it converts it. So the views act only on paths they can
// hold: text whose bytes are UTF-8 and read back as this very text, and that
// holds no NUL (which names no file). For those Qt's conversion and the
// program's agree; any other path is refused with a word saying why, never
// handed on to reach another file in its place.
namespace view_names {

// Whether the views can show and act on `path`.
bool can_hold(const QString& path);

// The failure for a path the views cannot hold, naming it as shown.
fsops::Error not_held(const QString& path);
// Throws not_held(path) unless the views can hold `path`.
void require_held(const QString& path);

// The notice of a folder the views do not go into.
QString cannot_show(const QString& folder);

// How many entries of `folder` the views leave out for their names; 0 when
// it cannot be read.
qsizetype unshown_count(const QString& folder);
// The notice for `count` entries left out of what the view shows.
QString unshown_notice(qsizetype count);

// The path a local file URL names: its percent-encoded bytes as the file
// system's name (fsops::decode), so a name that is not UTF-8 is never read
// as another. Empty for a URL that names no local file. Throws
// fsops::NameHoldsNul for a path that holds "%00".
QString local_path(const QUrl& url);

} // namespace view_names
