// The status page for any request path, parameters and credentials.
#include <cstdio>

#include "FuzzInput.h"
#include "toolkit/ThreadStringList.h"
#include "toolkit/UnitHttp.h"

namespace {

class TFuzzRules : public THttpRuleList {
public:
    int RuleCount() const override { return 3; }
    std::string DisplayName(int index) const override { return Name + std::to_string(index); }
    bool RuleEnabled(int index) const override { return index != 1; }
    bool ThreadRunning(int index) const override { return index == 2; }
    bool StopRequested(int) const override { return false; }
    const TThreadStringList& RunTimeLog(int) const override { return Log; }
    std::string Name;
    TThreadStringList Log;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto fields = FuzzFields(data, size, 5);
    // Every text starts with a marker byte and "<": escaped, the page never holds "\x01<".
    // (The texts themselves carry no marker byte, so "\x01<" can only come from a marker.)
    const auto marked = [](std::string_view text) {
        std::string value = "\x01<" + std::string(text);
        for (std::size_t i = 2; i < value.size(); ++i)
            if (value[i] == '\x01') value[i] = ' ';
        return value;
    };
    TFuzzRules rules;
    rules.Name = marked(fields[3]);
    rules.Log.Insert(0, marked(fields[4]));
    THttpPageRequest request;
    request.path = marked(fields[0]);
    request.params = marked(fields[1]);
    request.paramList.emplace_back("id", std::string(fields[1]));
    request.paramList.emplace_back(std::string(fields[2]), marked(fields[0]));
    const std::string page =
        BuildStatusPage(request, marked(fields[2]), -5, 10, rules, 1781337600);
    if (const auto at = page.find("\x01<"); at != std::string::npos) {
        const std::string around = page.substr(at < 300 ? 0 : at - 300, 600);
        std::fwrite(around.data(), 1, around.size(), stderr);
        FuzzFail("unescaped text on the page");
    }
    (void)HttpCredentialsAccepted(fields[0], "admin", "secret");
    (void)HttpCredentialsAccepted(fields[0], "", "");
    return 0;
}
