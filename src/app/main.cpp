/*
 * Passes the command line to run_application and returns its exit status.
 */
#include "views/app_start.h"

int main(int argc, char** argv)
{
    return run_application(argc, argv);
}
