#pragma once

// The program's start sequence: task-bar identity, the application object,
// the "Fusion" style, the main window and the event loop. Returns the exit
// code; a failure before the window is shown prints the error on standard
// error and returns 1.
int run_application(int argc, char** argv);
