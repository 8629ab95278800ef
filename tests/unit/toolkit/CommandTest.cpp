/*
 * Tests command-line splitting, placeholder substitution and ExecuteCommand, which starts a
 * program with words split from a line after the placeholders are filled in. The CommandTest
 * fixture writes a shell script into the sandbox that appends each argument it gets,
 * NUL-terminated, to args.out. RecordedArguments reads those arguments back. Run calls
 * ExecuteCommand with the sandbox as working folder and a fixed trace prefix. The tests check the
 * recorded arguments, the trace lines and the outcome flags, that children started without waiting
 * are reaped, and that a descriptor opened by the test is not open in the child.
 */
#include "toolkit/Command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <sstream>

#include "support/TestSupport.h"

namespace {

TEST(SplitCommandLine, GroupsWordsLikeAShell) {
    using Words = std::vector<std::string>;
    // Quotes join with the text next to them, and an empty quote pair is a word. Inside double
    // quotes a backslash escapes only a quote, a backslash or a dollar; outside quotes it escapes
    // any character. Shell operators stay plain words.
    const struct {
        const char* line;
        Words words;
    } cases[] = {
        {"conv.exe -i %ID%FN", {"conv.exe", "-i", "%ID%FN"}},
        {"  a \t b  ", {"a", "b"}},
        {"", {}},
        {"cp 'my file' \"your file\"", {"cp", "my file", "your file"}},
        {"a'b c'd", {"ab cd"}},
        {"x \"\" ''", {"x", "", ""}},
        {R"(e "a \"q\" \\ \$ \n")", {"e", R"(a "q" \ $ \n)"}},
        {R"(e a\ b \' C:\\in)", {"e", "a b", "'", R"(C:\in)"}},
        {"echo $(id); rm -rf / | cat `x` *", {"echo", "$(id);", "rm", "-rf", "/", "|", "cat",
                                             "`x`", "*"}},
    };
    for (const auto& c : cases) {
        const auto words = SplitCommandLine(c.line);
        ASSERT_TRUE(words) << c.line;
        EXPECT_EQ(*words, c.words) << c.line;
    }
    // An unclosed quote gives an empty result; in the second line the escaped double quote does
    // not close the opening one.
    EXPECT_FALSE(SplitCommandLine("a 'open"));
    EXPECT_FALSE(SplitCommandLine("a \"open\\\""));
}

TEST(SubstituteCommandPlaceholders, ReplacesEveryTokenOnce) {
    // %ID takes the folder and %FN the name, so %ID%FN becomes /in/a.txt, while %FC is left as
    // written.
    EXPECT_EQ(SubstituteCommandPlaceholders("%ID%FN;%FN %FC", "a.txt", "/in/"),
              "/in/a.txt;a.txt %FC");
    // A name that looks like a placeholder is inserted as it is.
    EXPECT_EQ(SubstituteCommandPlaceholders("%FN", "x%ID%FN.txt", "/in/"), "x%ID%FN.txt");
}

class CommandTest : public TSandboxTest {
protected:
    // A script that records its arguments, one per NUL-terminated entry, in args.out of its
    // working folder, then runs the given shell lines.
    std::string Script(std::string_view body = "") {
        const auto path = Root() / "record.sh";
        MakeFileWithText(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done "
                               ">> args.out\n" + std::string(body) + "\n");
        // owner_all gives the owner read, write and execute, so the script can be run.
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }
    std::vector<std::string> RecordedArguments() {
        std::vector<std::string> result;
        std::istringstream in(ReadFile(Root() / "args.out"));
        // The script appends, so after several runs this returns the arguments of all of them in
        // order.
        for (std::string entry; std::getline(in, entry, '\0');) result.push_back(entry);
        return result;
    }
    TCommandOutcome Run(const std::string& application, std::string_view line,
                        std::string_view fileName, bool wait = true,
                        const std::function<bool()>& stop = {}) {
        // Both flags are true here; with the third one false, a start that fails leaves no trace
        // (see the end of StartFailuresGiveOneTraceAndNoProcess).
        return ExecuteCommand("Rule 1 Step 7: ", true, true, application, line,
                              Root().string(), 0, wait, fileName, "/in/", stop);
    }
};

TEST_F(CommandTest, PlaceholdersFillArgumentsAndTracesShowThem) {
    const auto script = Script();
    const auto outcome = Run(script, "conv.exe -i %ID%FN", "a.txt");
    ASSERT_TRUE(outcome.started);
    EXPECT_TRUE(outcome.exited);
    // The first word of the line does not reach $@: the script path given as application is what
    // runs, and only the words after it arrive as arguments.
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"-i", "/in/a.txt"}));
    EXPECT_TRUE(trace_->Contains("Rule 1 Step 7: Execute Command, Command " + script));
    EXPECT_TRUE(trace_->Contains("Rule 1 Step 7: Execute Command, Parameters conv.exe -i "
                                 "/in/a.txt"));
    EXPECT_TRUE(trace_->Contains("Rule 1 Step 7: Execute Command, Exit Code 0"));
}

TEST_F(CommandTest, HostileFileNameStaysOneArgument) {
    const std::string name = "it's \"my\" file; $(touch pwned) `touch pwned2` && rm -rf x *.txt";
    // Substitution happens after splitting: the name arrives whole in all four places (bare, after
    // a prefix, in single quotes and in double quotes), and none of its quotes or operators act.
    ASSERT_TRUE(Run(Script(), "tool --name=%FN %FN '%FN' \"%FN\"", name).exited);
    EXPECT_EQ(RecordedArguments(),
              (std::vector<std::string>{"--name=" + name, name, name, name}));
    // No shell evaluated the name, or these files would exist.
    EXPECT_FALSE(fs::exists(Root() / "pwned"));
    EXPECT_FALSE(fs::exists(Root() / "pwned2"));
}

TEST_F(CommandTest, EmptyApplicationSearchesPathAndUsesWorkingFolder) {
    // With no application, the first word, touch, is found on PATH, and made-a.txt appears in Root
    // because the program runs in the given working folder.
    const auto outcome = Run("", "touch made-%FN", "a.txt");
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(fs::exists(Root() / "made-a.txt"));
}

TEST_F(CommandTest, StartFailuresGiveOneTraceAndNoProcess) {
    const struct {
        const char* what;
        std::string application, line, folder, reason;
    } cases[] = {
        {"missing program", (Root() / "no-such-program").string(), "x %FN", Root().string(),
         "no-such-program: No such file or directory"},
        {"missing program on PATH", "", "no-such-program-drovix2 %FN", "",
         "no-such-program-drovix2: No such file or directory"},
        {"missing working folder", "", "true", (Root() / "nowhere").string(), "nowhere: No such"},
        {"unclosed quote", "", "true 'x", "", "unclosed quote"},
        {"nothing to run", "", "  ", "", "empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case so the count below sees only this case's lines.
        trace_->Clear();
        const auto outcome = ExecuteCommand("P ", true, true, c.application, c.line, c.folder, 0,
                                            true, "a.txt", "/in/");
        EXPECT_FALSE(outcome.started);
        EXPECT_EQ(trace_->Count("P Execute Command, Exception Error "), 1);
        EXPECT_TRUE(trace_->Contains(c.reason));
    }

    trace_->Clear();
    // This start reports started false, and with the third argument false it leaves no trace lines
    // at all.
    EXPECT_FALSE(ExecuteCommand("P ", true, false, Script(), "x", "", 0, true, "a", "/").started);
    EXPECT_TRUE(trace_->Lines().empty());
}

TEST_F(CommandTest, WaitOnWaitsForExitAndTracesStatus) {
    // The script exits 1 unless ready exists, so exit code 3 and the line in log.out show that
    // ready was seen on each run.
    const auto script = Script("[ -e ready ] || exit 1\necho done >> log.out\nexit 3");
    MakeFile(Root() / "ready");
    // Two triggers for one file start the program twice.
    for (int i = 0; i < 2; ++i) {
        const auto outcome = Run(script, "cmd %FN", "a.txt", true);
        EXPECT_TRUE(outcome.exited);
        EXPECT_EQ(outcome.exitCode, 3);
    }
    // Each run appends one line, so two lines show the program ran twice.
    EXPECT_EQ(ReadFile(Root() / "log.out"), "done\ndone\n");
    EXPECT_EQ(trace_->Count("Execute Command, Exit Code 3"), 2);
}

TEST_F(CommandTest, WaitOffReturnsOnceStartedAndChildIsReaped) {
    // The program waits for a file that the test creates only after ExecuteCommand returned.
    const auto script = Script("while [ ! -e go ]; do sleep 0.05; done\necho done > log.out");
    // Child count before the start; a return to this count later shows the process was reaped
    // without the test waiting on it.
    const auto before = PendingChildren();
    const auto outcome = Run(script, "cmd", "a.txt", false);
    ASSERT_TRUE(outcome.started);
    EXPECT_FALSE(outcome.exited);
    // log.out cannot exist yet because the script loops until go appears, so ExecuteCommand
    // returned while the child still ran.
    EXPECT_FALSE(fs::exists(Root() / "log.out"));
    MakeFile(Root() / "go");
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(Root() / "log.out"); }));
    EXPECT_TRUE(WaitUntil([&] { return PendingChildren() == before; }));
    // A zombie would still have a /proc entry, so its absence shows the process is fully gone.
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(outcome.pid)));
}

TEST_F(CommandTest, WaitEndsWhenTheRuleStops) {
    const auto script = Script("while [ ! -e go ]; do sleep 0.05; done");
    std::atomic<int> checks{0};
    const auto before = PendingChildren();
    // The stop check returns false on the first three calls and true on the fourth (4 > 3), which
    // ends the wait while the script still loops.
    const auto outcome = Run(script, "cmd", "a.txt", true, [&] { return ++checks > 3; });
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.exited);
    EXPECT_TRUE(trace_->Contains("Execute Command, Wait ended: rule stopping"));
    // Once go exists the script ends, and its exit must then be collected so the count returns to
    // before.
    MakeFile(Root() / "go");
    EXPECT_TRUE(WaitUntil([&] { return PendingChildren() == before; }));
    EXPECT_FALSE(fs::exists("/proc/" + std::to_string(outcome.pid)));
}

TEST_F(CommandTest, ChildGetsNoDescriptorsOfOurs) {
    const int fd = open(Root().c_str(), O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(fd, 0);
    // dup2 puts the descriptor at a fixed number, 57, to look for in the child's list; dup2 does
    // not set close-on-exec on the copy either.
    const int high = dup2(fd, 57);
    close(fd);
    ASSERT_EQ(high, 57);
    // The script writes the number of each descriptor open in its own shell process, one per line,
    // to fds.out.
    const auto script = Script("ls /proc/self/fd > /dev/null; for f in /proc/$$/fd/*; do "
                               "echo ${f##*/}; done > fds.out");
    const auto outcome = Run(script, "cmd", "a.txt");
    close(high);
    ASSERT_TRUE(outcome.exited);
    const auto fds = ReadFile(Root() / "fds.out");
    // 57 is absent from the child's list, which shows the descriptor it would have inherited was
    // closed before the program ran.
    EXPECT_EQ(fds.find("57\n"), std::string::npos) << fds;
}

} // namespace
