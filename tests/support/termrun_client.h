#pragma once

#include <QString>
#include <QStringList>

// Runs the termrun tool (see tests/tools/termrun.cpp) with `arguments` in this
// test's environment (its private HOME) and returns what it printed.
struct TermrunResult {
    QString output;
    QString errors;
    int exit_code = -1;
    bool finished = false;
};

TermrunResult run_termrun(const QStringList& arguments, int timeout_ms = 60000);

// The screen termrun prints for `lines` run with echo off in `folder`.
QString termrun_output(const QString& folder, const QStringList& lines);
