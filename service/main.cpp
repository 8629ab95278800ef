// Entry of the service program Drovix2Srv.
#include "service/SrvProgram.h"

int main(int argc, char** argv) { return Drovix2SrvMain(argc, argv); }
