/*
 * Checks TIniStore against ini files made in the sandbox's program folder. Each test writes a
 * file, opens a store on it, and compares the file's exact bytes after writes, so every line not
 * written must survive unchanged. Section and key names match without regard to case, the first of
 * duplicates wins, and reads come from memory until Reload. TIniBatch defers the file write to the
 * end of its outermost batch. Files that are not regular text, cannot be read or are too large are
 * refused for both reading and writing.
 */
#include "platform/IniStore.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <thread>

#include "support/TestSupport.h"

class IniStoreTest : public TSandboxTest {
  protected:
    // The folder-listing check below relies on this file being the only entry in the program
    // folder.
    std::string IniPath() const { return (ProgramFolder() / "Drovix2.ini").string(); }
};

TEST_F(IniStoreTest, WriteChangesOneLineAndKeepsEveryOtherLine) {
    const std::string original =
        "; written by hand\r\n"
        "[Options]\r\n"
        "Cycle=5\r\n"
        "Unknown = keep me \r\n"
        "\r\n"
        "[Foreign]\r\n"
        "just a line without equals\r\n"
        "A=1\r\n"
        "\r\n"
        "[FrameDrovix1Common]\r\n"
        "EnaDrovix=0\r\n";
    MakeFileWithText(IniPath(), original);
    TIniStore ini(IniPath());

    // The stored spelling "Cycle" is kept, although both names are given in other letter case.
    ASSERT_TRUE(ini.WriteInteger("options", "CYCLE", 7));
    std::string expected = original;
    // Only these seven bytes may differ. CR LF ends, comments, unknown sections and lines without
    // "=" must stay as they were.
    expected.replace(expected.find("Cycle=5"), 7, "Cycle=7");
    EXPECT_EQ(ReadFile(IniPath()), expected);

    // A new key goes to the end of its section, before the blank separator line.
    ASSERT_TRUE(ini.WriteBool("Options", "RunOnce", true));
    // The new key takes the file's CR LF line end.
    expected.insert(expected.find("\r\n[Foreign]"), "RunOnce=1\r\n");
    EXPECT_EQ(ReadFile(IniPath()), expected);

    // A new section is appended at the end.
    ASSERT_TRUE(ini.WriteString("Http", "Port", "8080"));
    // The appended section gets no blank line before it.
    expected += "[Http]\r\nPort=8080\r\n";
    EXPECT_EQ(ReadFile(IniPath()), expected);

    struct stat info {};
    ASSERT_EQ(::stat(IniPath().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(ProgramFolder()), fs::directory_iterator()), 1)
        << "no temporary file may be left behind";
}

TEST_F(IniStoreTest, ByteOrderMarkIsSkippedOnReadingAndKeptOnWriting) {
    const std::string original =
        "\xEF\xBB\xBF[FrameDrovix1Common]\r\nRegExFileId=3\r\nDisplayName=Mine\r\n"
        "[Options]\r\nQty=1\r\n";
    MakeFileWithText(IniPath(), original);
    TIniStore ini(IniPath());
    // The mark is not part of the first section's name, so the section is found by its plain name.
    EXPECT_EQ(ini.ReadInteger("FrameDrovix1Common", "RegExFileId", 0), 3);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"FrameDrovix1Common", "Options"}));

    // The first section is changed in place, not appended a second time.
    ASSERT_TRUE(ini.WriteString("FrameDrovix1Common", "DisplayName", "Other"));
    std::string expected = original;
    // The mark stays at the front of the file when it is rewritten.
    expected.replace(expected.find("Mine"), 4, "Other");
    EXPECT_EQ(ReadFile(IniPath()), expected);
}

TEST_F(IniStoreTest, ReadsValuesOrDefaults) {
    MakeFileWithText(IniPath(),
                     "[S]\nNum= 42 \nNeg=-7\nBad=12x\nEmpty=\nHex=0x10\nOn=1\nOff=0\nTwo=2\n"
                     "Word=yes\nText=  hello world  \nHuge=99999999999\n");
    const TIniStore ini(IniPath());
    struct TCase {
        const char* key;
        int integer;   // default -1
        bool boolean;  // default true
    };
    // Blanks around a number are trimmed. "12x", an empty value, a 0x prefix and a number too
    // large for int all give the default. Booleans fit reading 0 as false, other integers as true,
    // and anything else as the default.
    const std::array<TCase, 11> cases{{{"Num", 42, true},
                                       {"Neg", -7, true},
                                       {"Bad", -1, true},
                                       {"Empty", -1, true},
                                       {"Hex", -1, true},
                                       {"On", 1, true},
                                       {"Off", 0, false},
                                       {"Two", 2, true},
                                       {"Word", -1, true},
                                       {"Missing", -1, true},
                                       {"Huge", -1, true}}};
    for (const auto& c : cases) {
        EXPECT_EQ(ini.ReadInteger("S", c.key, -1), c.integer) << c.key;
        EXPECT_EQ(ini.ReadBool("S", c.key, true), c.boolean) << c.key;
    }
    EXPECT_EQ(ini.ReadInt64("S", "Huge", -1), 99999999999LL);
    EXPECT_FALSE(ini.ReadBool("S", "Word", false));
    // Strings are trimmed, and an empty value is returned as empty rather than as the default.
    EXPECT_EQ(ini.ReadString("S", "Text", "d"), "hello world");
    EXPECT_EQ(ini.ReadString("S", "Empty", "d"), "");
    EXPECT_EQ(ini.ReadString("S", "Missing", "d"), "d");
    EXPECT_EQ(ini.ReadString("Nope", "Num", "d"), "d");
    EXPECT_EQ(TIniStore(IniPath() + ".missing").ReadInteger("S", "Num", 3), 3);
}

TEST_F(IniStoreTest, NamesIgnoreLetterCaseAndFirstOccurrenceWins) {
    MakeFileWithText(IniPath(), "[Options]\nLogName=first\nlogname=second\n[OPTIONS]\nX=1\n");
    TIniStore ini(IniPath());
    // The first LogName line answers, and the second [OPTIONS] section is not merged into the
    // first, so X is not found.
    EXPECT_EQ(ini.ReadString("oPtIoNs", "LOGNAME", ""), "first");
    EXPECT_TRUE(ini.SectionExists("options"));
    EXPECT_TRUE(ini.ValueExists("OPTIONS", "logname"));
    EXPECT_FALSE(ini.ValueExists("Options", "X"));

    ASSERT_TRUE(ini.WriteString("OPTIONS", "LOGNAME", "new"));
    // Only the first occurrence is rewritten, and it keeps its own spelling.
    EXPECT_EQ(ReadFile(IniPath()), "[Options]\nLogName=new\nlogname=second\n[OPTIONS]\nX=1\n");
}

TEST_F(IniStoreTest, ValuesReadBackExactlyAsWritten) {
    const std::array<std::string, 9> values{
        " pass phrase ",      "\"quoted\"", "\"", "a\"b\"", "\tTab", "   ", "",
        "plain = text; more", "\"half"};
    {
        TIniStore ini(IniPath());
        for (size_t i = 0; i < values.size(); ++i)
            ASSERT_TRUE(ini.WriteString("Secrets", "K" + std::to_string(i), values[i]));
        EXPECT_EQ(ini.ReadString("Secrets", "K0", ""), values[0]);
    }
    const TIniStore reread(IniPath());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(reread.ReadString("Secrets", "K" + std::to_string(i), "default"), values[i])
            << "value " << i;
    // A value with outer blanks is stored inside double quotes, which keeps its blanks through the
    // trimming on reading. A newly made file gets LF line ends.
    EXPECT_NE(ReadFile(IniPath()).find("K0=\" pass phrase \"\n"), std::string::npos);
}

TEST_F(IniStoreTest, RefusesWhatCannotBeOneLine) {
    TIniStore ini(IniPath());
    // A line break in a value, "=" in a key, "]" in a section name and an empty key could not be
    // written as one line; none of these writes creates the file.
    EXPECT_FALSE(ini.WriteString("S", "Key", "two\nlines"));
    EXPECT_FALSE(ini.WriteString("S", "a=b", "x"));
    EXPECT_FALSE(ini.WriteString("S]", "Key", "x"));
    EXPECT_FALSE(ini.WriteString("S", "", "x"));
    EXPECT_FALSE(fs::exists(IniPath()));
}

TEST_F(IniStoreTest, GarbageIsKeptAndNeverStopsReading) {
    std::string garbage = "[S]\nA=1\n";
    garbage += std::string("\0\x01\xff\xfe[=]\x80", 9) + "\n";
    garbage += std::string(1 << 20, 'x') + "\n";  // a very long line without "="
    garbage += "=no key\n[unclosed\nB=2\n[]\n;C=3\n[S2]\nC=3";
    MakeFileWithText(IniPath(), garbage);
    TIniStore ini(IniPath());
    EXPECT_EQ(ini.ReadInteger("S", "A", 0), 1);
    EXPECT_EQ(ini.ReadInteger("unclosed", "B", 0), 2);
    EXPECT_EQ(ini.ReadInteger("S2", "C", 0), 3);
    // ";C=3" after "[]" is a comment, so the empty-named section gets no key C.
    EXPECT_FALSE(ini.ValueExists("", "C"));

    ASSERT_TRUE(ini.WriteInteger("S", "A", 5));
    // The last line had no line end, and rewriting gives it one.
    std::string expected = garbage + "\n";
    expected.replace(expected.find("A=1"), 3, "A=5");
    EXPECT_EQ(ReadFile(IniPath()), expected);
}

TEST_F(IniStoreTest, FailedWriteLeavesMemoryAndFileUnchanged) {
    const std::string path = (ProgramFolder() / "missing-folder" / "x.ini").string();
    TIniStore ini(path);
    // The folder does not exist, so the write fails, and the value must not stay in memory either.
    EXPECT_FALSE(ini.WriteString("S", "K", "v"));
    EXPECT_FALSE(ini.ValueExists("S", "K"));
    EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
}

TEST_F(IniStoreTest, SectionListingErasingAndReload) {
    MakeFileWithText(IniPath(), "[A]\nx=1\n Y =2\n[B]\nz=3\n");
    TIniStore ini(IniPath());
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(ini.ReadSection("a"), (std::vector<std::string>{"x", "Y"}));
    ASSERT_TRUE(ini.DeleteKey("A", "y"));
    ASSERT_TRUE(ini.EraseSection("b"));
    EXPECT_EQ(ReadFile(IniPath()), "[A]\nx=1\n");

    MakeFileWithText(IniPath(), "[A]\nx=9\n");
    // The store keeps what it read and does not see the file changed behind it until Reload.
    EXPECT_EQ(ini.ReadInteger("A", "x", 0), 1);
    ASSERT_TRUE(ini.Reload());
    EXPECT_EQ(ini.ReadInteger("A", "x", 0), 9);
}

TEST_F(IniStoreTest, ConcurrentWritersLoseNoValue) {
    TIniStore ini(IniPath());
    constexpr int kWrites = 15;
    // ASSERT inside the lambda returns only from the lambda, but it still marks the test as
    // failed.
    auto writer = [&](const std::string& section) {
        for (int i = 0; i < kWrites; ++i)
            ASSERT_TRUE(ini.WriteInteger(section, std::to_string(i), i));
    };
    std::thread first(writer, "One");
    std::thread second(writer, "Two");
    for (int i = 0; i < kWrites; ++i)
        (void)ini.ReadInteger("One", std::to_string(i), 0);
    first.join();
    second.join();
    const TIniStore reread(IniPath());
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(reread.ReadInteger("One", std::to_string(i), -1), i);
        EXPECT_EQ(reread.ReadInteger("Two", std::to_string(i), -1), i);
    }
}

// An unreadable file must never be replaced by the few values written after the failed read.
TEST_F(IniStoreTest, UnreadableFileIsNeverOverwritten) {
    const std::string original = "[S]\nKeep=1\n";
    MakeFileWithText(IniPath(), original);
    // With no permissions the file cannot be read. The writable folder set below leaves the failed
    // read as the only reason to refuse.
    fs::permissions(IniPath(), fs::perms::none);
    fs::permissions(ProgramFolder(), fs::perms::all);
    // The result is 1 if the write went through, 2 if Reload did, and 0 if both were refused. As
    // an exit status, it also carries the result back from the child.
    auto check = [&] {
        TIniStore ini(IniPath());
        if (ini.WriteString("S", "New", "x"))
            return 1;
        if (ini.Reload())
            return 2;
        return 0;
    };
    int outcome = 0;
    if (::getuid() == 0) {
        // Root reads anything; check as an unprivileged user in a child process.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is changed first, since after setuid the process may no longer change it.
            // Status 3 tells a failed switch apart from the check's results.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            ::_exit(check());
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        outcome = WEXITSTATUS(status);
    } else {
        outcome = check();
    }
    EXPECT_EQ(outcome, 0);
    // The permissions are restored so the file can be read back and compared.
    fs::permissions(IniPath(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(IniPath()), original);
}

// Anything but a regular text file is refused at once: a FIFO would block the reader for ever,
// /dev/zero would fill memory, and random bytes would be extended by every write.
TEST_F(IniStoreTest, FilesThatAreNotRegularTextAreRefusedAndLeftAlone) {
    std::string garbage;
    // A multiply-add step on an unsigned 32-bit seed yields the same bytes on every run, and the
    // top byte of each step is used.
    std::uint32_t seed = 12345;
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1103515245u + 12345u;
        garbage += static_cast<char>(seed >> 24);
    }
    struct TCase {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* problem;
    };
    const TCase cases[] = {
        {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "is not a regular file"},
        {"zero", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
         "is not a regular file"},
        {"folder", [](const std::string& path) { fs::create_directory(path); }, "is a folder"},
        {"random", [&](const std::string& path) { MakeFileWithText(path, garbage); },
         "is not a text file"},
        {"huge",
         [&](const std::string& path) {
             // 17 << 20 bytes is 17 MiB, one more than the limit. resize_file pads with zero
             // bytes, so the file stays regular.
             fs::resize_file(MakeFileWithText(path, "[S]\n"), 17 << 20);
         },
         "is larger than 16 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (ProgramFolder() / c.name).string() + ".ini";
        c.make(path);
        std::error_code error;
        // Only regular files are read beforehand, since reading the FIFO would block.
        const auto before = fs::is_regular_file(path, error) ? ReadFile(path) : std::string();
        TIniStore ini(path);
        EXPECT_TRUE(ini.LoadProblem().starts_with(c.problem)) << ini.LoadProblem();
        EXPECT_TRUE(ini.ReadSections().empty());
        EXPECT_FALSE(ini.WriteString("Options", "Qty", "1"));
        EXPECT_FALSE(ini.Reload());
        if (fs::is_regular_file(path, error)) {
            EXPECT_EQ(ReadFile(path), before);
        }
    }
}

TEST_F(IniStoreTest, BatchWritesTheFileOnceAtItsOutermostEnd) {
    MakeFileWithText(IniPath(), "[Options]\nQty=2\n");
    TIniStore ini(IniPath());
    {
        TIniBatch outer(ini);
        ASSERT_TRUE(ini.WriteInteger("R1", "Id", 1));
        {
            TIniBatch inner(ini);
            ASSERT_TRUE(ini.WriteInteger("R2", "Id", 2));
        }
        ASSERT_TRUE(ini.WriteInteger("Options", "Qty", 3));
        // Writes inside a batch change memory at once but leave the file untouched until the
        // outermost End.
        EXPECT_EQ(ini.ReadInteger("R2", "Id", 0), 2);  // memory has them at once
        EXPECT_EQ(ReadFile(IniPath()), "[Options]\nQty=2\n");
        EXPECT_TRUE(outer.End());
        // Ending the inner batch wrote nothing, and the new sections follow in the order they were
        // first written.
        EXPECT_EQ(ReadFile(IniPath()), "[Options]\nQty=3\n[R1]\nId=1\n[R2]\nId=2\n");
    }
    // Outside a batch every write goes to the file again.
    ASSERT_TRUE(ini.WriteInteger("R1", "Id", 4));
    EXPECT_EQ(TIniStore(IniPath()).ReadInteger("R1", "Id", 0), 4);

    // A batch whose write fails says so and keeps the values in memory.
    fs::remove(IniPath());
    // A folder in place of the file makes the batch's final write fail.
    fs::create_directory(IniPath());
    TIniBatch failing(ini);
    ASSERT_TRUE(ini.WriteInteger("R3", "Id", 5));
    EXPECT_FALSE(failing.End());
    EXPECT_EQ(ini.ReadInteger("R3", "Id", 0), 5);
}
