#pragma once

#include <QStringList>

class QWidget;

// The question asked before items go to the trash, shared by the file views
// and the assistant's delete action.
namespace trash_confirmation {

// "Are you sure you want to move NAME to the trash?" for one item, or with
// the number of items for several.
QString question(const QStringList& items);

// Runs the "Move to Trash" dialog over `parent` (through the prompter);
// true when the user answered Yes.
bool ask(QWidget* parent, const QStringList& items);

} // namespace trash_confirmation
