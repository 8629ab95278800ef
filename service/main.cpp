// Entry of the service program Drovix2Srv.
#include <cstdio>

#include "platform/TraceSink.h"

int main() {
    std::printf("Drovix2Srv %s\n", VersionText().c_str());
    return 0;
}
