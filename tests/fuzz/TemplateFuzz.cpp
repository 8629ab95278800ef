// Placeholder templates (replacement texts, command parameters) and sub-folder options.
#include "FuzzInput.h"
#include "toolkit/Templates.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = FuzzFields(data, size, 3);
    const std::string_view text = fields[0];
    // A file name never holds "/" (the scan gives names within a folder).
    std::string fileName(fields[1]);
    for (char& c : fileName)
        if (c == '/') c = '_';
    // The folder a scan found the file in: below the input folder, without "." or ".." parts.
    std::string fileDir = "/in/";
    std::size_t start = 0;
    const std::string_view below = fields[2];
    while (start <= below.size()) {
        auto end = below.find('/', start);
        if (end == std::string_view::npos) end = below.size();
        const std::string_view part = below.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..") fileDir += std::string(part) + "/";
        start = end + 1;
    }
    const std::time_t date = FuzzMoment(fileName);
    for (const TParamList* params : {&RenameParams(), &CommandParams()}) {
        (void)ValRegExSetup(false, "", text, *params);
        (void)GetRegExFromOption(false, "", "/in/", fileDir, fileName, date, text, *params);
    }
    for (const TParamList* params : {&DestinationSubDirParams(), &BackupSubDirParams()}) {
        (void)CheckSubDirOption(text, *params);
        const std::string sub = GetSubDirFromOption(false, "", "/in/", fileDir, fileName, date,
                                                    true, text, *params);
        // A relative sub-folder: never an absolute path, never a trailing slash.
        if (!sub.empty() && (sub.front() == '/' || sub.back() == '/'))
            FuzzFail("sub-folder with a leading or trailing slash");
    }
    return 0;
}
