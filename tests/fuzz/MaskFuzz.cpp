// Mask lists: splitting, compiling and matching names, and the temporary-extension adjustment.
#include "FuzzInput.h"
#include "platform/TextCase.h"
#include "toolkit/Masks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = FuzzFields(data, size, 3);
    const auto include = CreateFileMasks("", false, fields[0], "*");
    const auto exclude = CreateFileMasks("", false, fields[1], "");
    (void)CheckFileMasks("", false, fields[2], exclude, include);
    (void)CheckDirMasks("", false, fields[2], exclude, include);
    (void)FoldMaskName(fields[2]);

    // Joining the pieces and splitting again gives the same pieces (up to the blanks around
    // the whole text, which splitting trims).
    const auto pieces = SplitMaskList(fields[0]);
    std::string joined;
    JoinMaskList(pieces, joined);
    const auto again = SplitMaskList(joined);
    bool same = again.size() == pieces.size();
    for (std::size_t i = 0; same && i < pieces.size(); ++i)
        same = TrimView(again[i]) == TrimView(pieces[i]);
    if (!same) FuzzFail("split/join round trip");
    return 0;
}
