// The XML datasets (file memory, rename list) read from files of any content, and the rename
// list applied to a name.
#include <unistd.h>

#include "FuzzInput.h"
#include "engine/FileMemory.h"
#include "toolkit/Rename.h"

namespace {

std::string ScratchFolder() {
    static const std::string folder = [] {
        char name[] = "/tmp/drovix2-fuzz-XXXXXX";
        const char* made = ::mkdtemp(name);
        return std::string(made != nullptr ? made : "/tmp");
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = FuzzFields(data, size, 4);
    for (const auto& defs : {FileMemoryFields(), RenameListFields()}) {
        TXmlDataset table(defs);
        if (table.FromXml(fields[0]).Ok()) {
            // What was read is written back and reads again to the same rows.
            const std::string xml = table.ToXml();
            TXmlDataset again(defs);
            if (!again.FromXml(xml).Ok() || again.ToXml() != xml) FuzzFail("XML round trip");
        }
    }

    // Rows typed into the rename editor: pattern and replacement, applied to a name.
    static TXmlDataset list(RenameListFields());
    static const bool opened = list.Open(ScratchFolder() + "/rename.xml").Usable();
    if (!opened) return 0;
    list.Clear();
    const std::size_t row = list.Append();
    list.SetText(row, kRenameRegularExpression, fields[1]);
    list.SetText(row, kRenameReplacement, fields[2]);
    static TRegExEngine engine;
    std::vector<std::string> errors;
    (void)CheckRegEx("", false, list, FuzzMoment(fields[3]), fields[3], "/in/sub/", "/in/", true,
                     fields[3], engine, &errors);
    return 0;
}
