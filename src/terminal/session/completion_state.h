#pragma once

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
    // Length of the completed word.
    int token_len = 0;
};
