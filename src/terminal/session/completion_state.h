#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A running Tab-completion cycle: the candidates shown in turn in place of
// the word that was completed. Every step rebuilds the line from the line
// as it was when the cycle began.
struct CompletionState {
    // Two or more completion texts, in cycling order.
    QStringList matches;
    // The candidate shown now.
    int index = 0;
    // Where the completed word begins in the line.
    int start_pos = 0;
    // The whole line when the cycle began.
    QString original_text;
    // Length of the text the candidates replace: the completed word, with
    // its closing quote when that stood at the cursor.
    int token_len = 0;
    // Where the cursor goes in each candidate: after it, or before its
    // closing quote when a quoted folder may still grow.
    QList<int> cursors;
};
