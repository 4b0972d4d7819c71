/*
 * Gives window tests a pane of plain widgets whose state and call records are public. The window's
 * requests arrive through the overrides, which log them, and folder changes go back through
 * cwd_changed, sent from cd. Keyboard focus switches the pane's two shortcuts on and off, and the
 * factory keeps a pointer to the newest pane for the test to reach.
 */
#pragma once

#include "views/main_window/terminal_pane.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStringList>
#include <QVBoxLayout>

// A pane that behaves as the terminal's does towards the window: a session
// folder that moves only to an existing, different folder, an input line,
// fonts and a scrollback limit it records, and its own Ctrl+T and Ctrl+W that
// act only while the focus is inside it.
class FakePane final : public TerminalPane {
public:
    explicit FakePane(QWidget* parent)
        : TerminalPane(parent)
        , cwd(QDir::currentPath())
    {
        auto* layout = new QVBoxLayout(this);
        line = new QLineEdit(this);
        about = new QPushButton(QStringLiteral("About"), this);
        prefs = new QPushButton(QStringLiteral("Prefs"), this);
        layout->addWidget(line);
        layout->addWidget(about);
        layout->addWidget(prefs);
        new_session = new QShortcut(QKeySequence(QStringLiteral("Ctrl+T")), this);
        close_session = new QShortcut(QKeySequence(QStringLiteral("Ctrl+W")), this);
        QObject::connect(new_session, &QShortcut::activated, this, [this] { ++sessions_opened; });
        QObject::connect(close_session, &QShortcut::activated, this, [this] { ++sessions_closed; });
        // A QShortcut by default reacts anywhere in its window, so without this the pane's keys
        // would clash with window shortcuts on the same keys. When the application loses focus,
        // now is null and both are disabled.
        QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            new_session->setEnabled(now && isAncestorOf(now));
            close_session->setEnabled(now && isAncestorOf(now));
        });
        // No focus change has been reported yet, so the starting state is set by hand.
        new_session->setEnabled(false);
        close_session->setEnabled(false);
    }

    void set_current_directory(const QString& path) override
    {
        // Recorded before the check, so refused requests show up too. With cwd at /tmp, a request
        // for /tmp is listed but sends no signal, so a window that answers cwd_changed with the
        // same path starts no loop.
        requests.append(path);
        if (!QFileInfo::exists(path) || QFileInfo(path).absoluteFilePath() == QFileInfo(cwd).absoluteFilePath())
            return;
        cd(path);
    }
    void set_max_lines(int lines) override
    {
        max_lines = lines;
        calls.append(QStringLiteral("max_lines ") + QString::number(lines));
    }
    QString font_family() const override { return family; }
    int font_size() const override { return size; }
    void set_font_family(const QString& new_family) override
    {
        family = new_family;
        calls.append(QStringLiteral("font_family ") + new_family);
    }
    void set_font_size(int new_size) override
    {
        size = new_size;
        calls.append(QStringLiteral("font_size ") + QString::number(new_size));
    }
    QLineEdit* input_line() const override { return line; }
    QWidget* about_button() const override { return about; }
    QWidget* prefs_button() const override { return prefs; }
    bool holds_key_sequence(const QKeySequence& keys) const override
    {
        // Compares the keys alone, so the answer is the same while the shortcuts are disabled.
        return keys == new_session->key() || keys == close_session->key();
    }

    // What a typed cd does.
    void cd(const QString& path)
    {
        // Set before the signal, so that a directly connected slot already finds the new folder in
        // cwd. Unlike set_current_directory, this checks nothing and adds nothing to requests.
        cwd = path;
        Q_EMIT cwd_changed(path);
    }

    QString cwd;
    QStringList requests;
    int max_lines = 0;
    QString family = QStringLiteral("Consolas, \"Courier New\", Monospace");
    int size = 12;
    // The setter calls in order: "max_lines N", "font_family F", "font_size N".
    QStringList calls;
    int sessions_opened = 0;
    int sessions_closed = 0;
    QLineEdit* line;
    QPushButton* about;
    QPushButton* prefs;
    QShortcut* new_session;
    QShortcut* close_session;
};

class FakePaneFactory final : public TerminalPaneFactory {
public:
    TerminalPane* create(QWidget* parent) override
    {
        // A given parent owns the pane, so last must not be used after that parent is destroyed.
        last = new FakePane(parent);
        return last;
    }
    FakePane* last = nullptr;
};
