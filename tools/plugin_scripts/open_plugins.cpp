// open_plugins: makes the terminal's plug-in folders and shows the plug-in
// folder in the desktop's file manager.

#include "platform/clean_start.h"
#include "terminal/scripts/open_plugins.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv)
{
    platform::clean_start::prepare_this_program();
    QCoreApplication app(argc, argv);
    open_plugins_script::open_plugins_folder(std::cout);
    return 0;
}
