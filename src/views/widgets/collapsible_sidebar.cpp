/*
 * Switches the sidebar between hidden and shown, and turns the strip's arrow to match, from one
 * flag.
 */
#include "views/widgets/collapsible_sidebar.h"

#include <QPushButton>

namespace collapsible_sidebar {

void apply(QWidget* sidebar, QPushButton* strip, bool collapsed)
{
    strip->setText(collapsed ? QStringLiteral(">") : QStringLiteral("<"));
    if (collapsed) {
        sidebar->setFixedWidth(0);
        sidebar->hide();
    } else {
        sidebar->show();
        sidebar->setFixedWidth(WIDTH);
    }
}

} // namespace collapsible_sidebar
