// Entry of the desktop program Drovix2.
#include "desktop/DesktopProgram.h"

int main(int argc, char** argv) { return Drovix2Main(argc, argv); }
