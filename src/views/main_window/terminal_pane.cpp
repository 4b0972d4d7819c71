#include "views/main_window/terminal_pane.h"

namespace {

// The terminal component is not part of the program yet, so the window is
// built without a pane and its terminal button has nothing to show.
class NoTerminalPane final : public TerminalPaneFactory {
public:
    TerminalPane* create(QWidget*) override { return nullptr; }
};

} // namespace

TerminalPaneFactory& TerminalPaneFactory::native()
{
    static NoTerminalPane factory;
    return factory;
}
