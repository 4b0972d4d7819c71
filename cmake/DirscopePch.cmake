# Precompiled headers. Nearly every source parses the same Qt and standard
# headers, which is most of the build's time; each anchor target below parses
# them once and the targets of its kind reuse its precompiled result. The
# anchors get the same settings as the targets that reuse them, so the
# compiler accepts the result (and parses the headers itself if it ever
# does not).

option(DIRSCOPE_PCH "Build with precompiled headers" ON)

set(DIRSCOPE_PCH_HEADERS
  <algorithm> <functional> <memory> <optional> <utility> <vector>
  <QApplication> <QDialog> <QDir> <QFile> <QFileInfo> <QHBoxLayout> <QHash>
  <QJsonArray> <QJsonDocument> <QJsonObject> <QLabel> <QLineEdit> <QList>
  <QPointer> <QPushButton> <QRegularExpression> <QSettings> <QString>
  <QStringList> <QTextEdit> <QThread> <QTimer> <QVBoxLayout> <QWidget>)

# dirscope_pch_anchor(NAME HEADERS... LINKS libs...): a library of one empty
# source that precompiles HEADERS with the usage requirements of LINKS.
function(dirscope_pch_anchor name)
  if(NOT DIRSCOPE_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "HEADERS;LINKS" ${ARGN})
  add_library(${name} STATIC "${PROJECT_SOURCE_DIR}/cmake/pch_anchor.cpp")
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
  dirscope_apply_settings(${name})
  target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
endfunction()

# dirscope_reuse_pch(TARGET ANCHOR): TARGET's sources start from ANCHOR's
# precompiled headers.
function(dirscope_reuse_pch target anchor)
  if(DIRSCOPE_PCH)
    target_precompile_headers(${target} REUSE_FROM ${anchor})
  endif()
endfunction()
