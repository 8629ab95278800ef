// The desktop program's entry: single instance, application object, main window, loop.
#pragma once

// Returns the process exit status. A second instance ends at once with 0.
int Drovix2Main(int argc, char** argv);
