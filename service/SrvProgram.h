// The program Drovix2Srv: reads its command line and runs, installs or removes the service.
#pragma once

// Returns the process exit status: 0 done, 1 failed, 2 unusable command line.
int Drovix2SrvMain(int argc, char** argv);
