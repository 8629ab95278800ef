// Fixture for rule worker tests: a sandbox program folder, its INI file and a host context,
// with the system temporary folder moved into the sandbox.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/HostContext.h"
#include "engine/UnitDMDrovix.h"
#include "platform/IniStore.h"
#include "support/TestSupport.h"

class TEngineTest : public TSandboxTest {
  protected:
    void SetUp() override {
        TSandboxTest::SetUp();
        const char* previous = std::getenv("TMPDIR");
        if (previous != nullptr)
            previousTmp_ = previous;
        hadTmp_ = previous != nullptr;
        fs::create_directories(Root() / "tmp");
        setenv("TMPDIR", (Root() / "tmp").c_str(), 1);
        host_.ProgramFolder = ProgramFolderText();
        host_.BaseName = "Drovix2";
        ini_ = std::make_unique<TIniStore>(IniPath());
    }
    void TearDown() override {
        if (hadTmp_)
            setenv("TMPDIR", previousTmp_.c_str(), 1);
        else
            unsetenv("TMPDIR");
        TSandboxTest::TearDown();
    }

    std::string IniPath() const { return ProgramFolderText() + "Drovix2.ini"; }
    std::string TempRoot() const { return (Root() / "tmp").string(); }

    // A worker that has read rule number ruleNumber from the fixture's INI file.
    std::unique_ptr<TDMDrovix> ReadRule(int ruleNumber, std::string* displayEntry = nullptr) {
        auto worker = std::make_unique<TDMDrovix>(host_);
        const std::string entry = worker->ReadSettings(*ini_, ruleNumber, host_.LogNameRegistry);
        if (displayEntry != nullptr)
            *displayEntry = entry;
        return worker;
    }

    // Writes one key of rule 1's section "FrameDrovix1" + section.
    void Set(const std::string& section, const std::string& key, const std::string& value) {
        ASSERT_TRUE(ini_->WriteString("FrameDrovix1" + section, key, value));
    }

    THostContext host_;
    std::unique_ptr<TIniStore> ini_;

  private:
    std::string previousTmp_;
    bool hadTmp_ = false;
};

// Rule 1 with Debug on, reading the sandbox folder "in" (input_).
class TRuleInputTest : public TEngineTest {
  protected:
    void SetUp() override {
        TEngineTest::SetUp();
        input_ = (Root() / "in").string();
        fs::create_directories(input_);
        Set("Common", "Debug", "1");
        Set("Input", "ReadDir", input_);
    }
    std::string input_;
};
