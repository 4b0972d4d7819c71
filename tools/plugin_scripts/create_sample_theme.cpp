// create_sample_theme: writes the sample theme "dracula.json" into the
// terminal's plug-in folder.

#include "platform/clean_start.h"
#include "terminal/scripts/create_sample_theme.h"

#include <QCoreApplication>

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    platform::clean_start::prepare_this_program();
    QCoreApplication app(argc, argv);
    try {
        create_sample_theme_script::create_sample_theme(std::cout);
    } catch (const std::exception& error) {
        std::cerr << "create_sample_theme: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
