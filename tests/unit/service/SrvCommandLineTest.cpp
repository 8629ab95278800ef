/*
 * Table-driven test of ParseSrvCommandLine. Each case gives the arguments, the expected action and
 * whether the silent flag is set, and the error text must be empty exactly when the action is not
 * Invalid. The cases show switches read in any letter case with "/" or "-", "--home" needing a
 * non-empty value, several pairs of actions that may not be combined, and "/SILENT" being invalid
 * on its own.
 */
#include "service/SrvCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TCommandLineCase {
    std::vector<std::string> arguments;
    TSrvAction action;
    bool silent;
};

class SrvCommandLineTest : public ::testing::TestWithParam<TCommandLineCase> {};

// The arguments are joined into one text only to label a failing case.
TEST_P(SrvCommandLineTest, Reads) {
    const auto& c = GetParam();
    const TSrvCommandLine result = ParseSrvCommandLine(c.arguments);
    std::string text;
    for (const auto& argument : c.arguments) text += argument + " ";
    EXPECT_EQ(result.Action, c.action) << text << result.Error;
    EXPECT_EQ(result.Silent, c.silent) << text;
    // Error text is required for Invalid results and forbidden for all others.
    EXPECT_EQ(result.Error.empty(), c.action != TSrvAction::Invalid) << text;
}

// The service's run-once and leak switches are accepted here and still give Run; "--help" followed
// by an unknown argument is Invalid, while "--help" alone gives Help.
INSTANTIATE_TEST_SUITE_P(
    Cases, SrvCommandLineTest,
    ::testing::Values(
        TCommandLineCase{{}, TSrvAction::Run, false},
        TCommandLineCase{{"--home", "/srv/d", "/RUNONCE", "/memleak"}, TSrvAction::Run, false},
        TCommandLineCase{{"--home=/srv/d", "--once"}, TSrvAction::Once, false},
        TCommandLineCase{{"/INSTALL"}, TSrvAction::Install, false},
        TCommandLineCase{{"-install", "/Silent"}, TSrvAction::Install, true},
        TCommandLineCase{{"-SILENT", "/uninstall"}, TSrvAction::Uninstall, true},
        TCommandLineCase{{"--home", "/x", "--help", "bogus"}, TSrvAction::Invalid, false},
        TCommandLineCase{{"--version"}, TSrvAction::Version, false},
        TCommandLineCase{{"--help"}, TSrvAction::Help, false},
        // A switch needs its "/" or "-"; "-RUNONCE" is not the run-once switch.
        TCommandLineCase{{"install"}, TSrvAction::Invalid, false},
        TCommandLineCase{{"-RUNONCE"}, TSrvAction::Invalid, false},
        TCommandLineCase{{"--home"}, TSrvAction::Invalid, false},
        TCommandLineCase{{"--home="}, TSrvAction::Invalid, false},
        TCommandLineCase{{"/INSTALL", "/UNINSTALL"}, TSrvAction::Invalid, false},
        TCommandLineCase{{"/INSTALL", "--once"}, TSrvAction::Invalid, false},
        TCommandLineCase{{"/SILENT"}, TSrvAction::Invalid, false},
        TCommandLineCase{{"--home", "/x", "--check"}, TSrvAction::Check, false},
        TCommandLineCase{{"--check", "--once"}, TSrvAction::Invalid, false},
        TCommandLineCase{{"--check", "/INSTALL"}, TSrvAction::Invalid, false}));

}  // namespace
