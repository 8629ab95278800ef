// Verification of local copies: texts, checksum lines and deleting a faulty copy.
#include "EngineTestSupport.h"
#include "engine/Verify.h"
#include "toolkit/Checksum.h"

namespace {

// Each test gets a rule-1 worker with Debug on, plus a source and a target that both hold the same
// 11 bytes, "hello world", so a verify passes unless a test changes one of the files first.
class TVerifyTest : public TEngineTest {
protected:
    void SetUp() override {
        TEngineTest::SetUp();
        worker_ = ReadRule(1);
        worker_->ChangeSettings([](TRuleSettings& s) { s.Debug = true; });
        source_ = MakeFileWithText(Root() / "in" / "a.txt", "hello world").string();
        target_ = MakeFileWithText(Root() / "out" / "a.txt", "hello world").string();
    }
    // Builds an enabled CRC32 verify of target_ against source_; backupForm picks the
    // "[BackupVerify]" tag and "Backup File" wording over "[Win32Verify]" and "Output File", and
    // Prefix is what the trace line starts with.
    TLocalVerify Request(bool backupForm) const {
        TLocalVerify v;
        v.Prefix = "Drovix 1 Step 12: ";
        v.BackupForm = backupForm;
        v.Enabled = true;
        v.Algorithm = kChecksumCrc32;
        v.Target = target_;
        v.Source = source_;
        return v;
    }
    // Checks one copy of an 11-byte input.
    bool Verify(const TLocalVerify& v) {
        TLocalFile file;
        file.Settings = worker_->Settings();
        file.Size = 11;
        // A fresh pass from the worker each call, so the file's Settings and the pass come from
        // the worker's current settings.
        TPass pass = worker_->MakePass();
        return VerifyLocalCopy(pass, file, v);
    }
    std::vector<std::string> Log() const { return worker_->RunTimeLog().Lines(); }
    // Substring match, so a log line counts when it holds the text anywhere, e.g. after its
    // timestamp part.
    bool Logged(const std::string& line) const {
        for (const std::string& l : Log())
            if (l.find(line) != std::string::npos) return true;
        return false;
    }
    std::unique_ptr<TDMDrovix> worker_;
    std::string source_, target_;
};

// With LogChecksums on, an equal copy writes exactly two log lines: the success line and the
// checksum line, whose 8-character CRC32 also reaches the trace after the request's Prefix.
TEST_F(TVerifyTest, EqualCopyIsLoggedWithItsCrc32) {
    TLocalVerify v = Request(false);
    v.LogChecksums = true;
    EXPECT_TRUE(Verify(v));
    const std::string crc = GetFileCrc32(source_);
    ASSERT_EQ(crc.size(), 8u);
    EXPECT_TRUE(Logged("[Win32Verify] CRC32 Checksum Successful between " + source_ + " and " +
                       target_));
    EXPECT_TRUE(Logged("[Win32Verify] CRC32 Checksum " + crc));
    EXPECT_TRUE(trace_->Contains("Drovix 1 Step 12: [Win32Verify] CRC32 Checksum " + crc));
    EXPECT_EQ(Log().size(), 2u);
}

// Both report forms are run: "hello World" differs from the source by one letter at the same
// 11-byte length, Algorithm 0 gives the SHA1 lines, and DeleteOnFailure removes the target while
// the source stays.
TEST_F(TVerifyTest, ChangedCopyFailsAndIsDeletedWhenAsked) {
    struct TCase {
        bool backupForm;
        std::string tag, kind;
    };
    for (const TCase& c : {TCase{false, "[Win32Verify] ", "Output File"},
                           TCase{true, "[BackupVerify] ", "Backup File"}}) {
        // Cleared per case so Logged sees only this case's lines.
        worker_->RunTimeLog().Clear();
        MakeFileWithText(target_, "hello World");
        TLocalVerify v = Request(c.backupForm);
        v.Algorithm = 0;
        v.LogChecksums = true;
        v.DeleteOnFailure = true;
        EXPECT_FALSE(Verify(v));
        EXPECT_TRUE(Logged(c.tag + "SHA1 Checksum Error between " + source_ + " and " + target_));
        EXPECT_TRUE(Logged(c.tag + "Input File SHA1 Checksum 2AAE6C35"));
        EXPECT_TRUE(Logged(c.tag + c.kind + " SHA1 Checksum "));
        EXPECT_TRUE(Logged(c.tag + "Delete " + c.kind + target_ + " Successful"));
        EXPECT_FALSE(fs::exists(target_));
        EXPECT_TRUE(fs::exists(source_));
    }
}

// A missing source makes its checksum fail, which counts as a verify failure; with Enabled off the
// same request succeeds and writes nothing.
TEST_F(TVerifyTest, ChecksumThatCannotBeComputedFails) {
    fs::remove(source_);
    TLocalVerify v = Request(false);
    EXPECT_FALSE(Verify(v));
    EXPECT_TRUE(Logged("[Win32Verify] Input File " + source_ + " CRC32 Checksum Error"));
    EXPECT_TRUE(Logged("[Win32Verify] CRC32 Checksum Error between "));
    EXPECT_TRUE(fs::exists(target_));  // kept without delete-on-failure

    v.Enabled = false;
    worker_->RunTimeLog().Clear();
    EXPECT_TRUE(Verify(v));
    EXPECT_TRUE(Log().empty());
}

// Without LogChecksums a failed backup-form verify writes one log line, the error, and the target
// is kept.
TEST_F(TVerifyTest, ChecksumLinesOnlyWhenAsked) {
    MakeFileWithText(target_, "changed!!!!");
    TLocalVerify v = Request(true);
    EXPECT_FALSE(Verify(v));
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_TRUE(fs::exists(target_));
}

}  // namespace
