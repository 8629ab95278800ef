// The INI store reading a configuration file of any content.
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "FuzzInput.h"
#include "platform/IniStore.h"

namespace {

std::string ScratchFile() {
    static const std::string path = [] {
        char folder[] = "/tmp/drovix2-fuzz-XXXXXX";
        const char* made = ::mkdtemp(folder);
        return std::string(made != nullptr ? made : "/tmp") + "/fuzz.ini";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = FuzzFields(data, size, 3);
    const std::string path = ScratchFile();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(fields[2].data(), static_cast<std::streamsize>(fields[2].size()));
    }
    TIniStore ini(path);
    const std::string value = ini.ReadString(fields[0], fields[1], "default");
    (void)ini.ReadInteger(fields[0], fields[1], 7);
    (void)ini.ReadInt64(fields[0], fields[1], 7);
    (void)ini.ReadBool(fields[0], fields[1], true);
    (void)ini.ReadString("Options", "Qty", "");
    // A value read back never holds a line break: it could not have come from one line.
    if (value.find('\n') != std::string::npos) FuzzFail("value with a line break");
    return 0;
}
