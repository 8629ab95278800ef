// Shared test helpers: a sandbox program folder, trace capture, file makers and waiting.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TraceSink.h"

namespace fs = std::filesystem;

// Collects trace lines while installed; restores the default sink when destroyed.
class TTraceCapture : public TTraceSink {
public:
    void WriteLine(std::string_view line) override;
    std::vector<std::string> Lines() const;
    // True when some line contains the text.
    bool Contains(std::string_view text) const;
    // Number of lines that contain the text.
    int Count(std::string_view text) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A fresh temporary folder per test, removed afterwards; installs a trace capture.
class TSandboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Root of the sandbox; ProgramFolder() is a sub-folder "prog/" of it.
    const fs::path& Root() const { return root_; }
    fs::path ProgramFolder() const { return root_ / "prog"; }
    // Program folder as text with a trailing "/".
    std::string ProgramFolderText() const { return ProgramFolder().string() + "/"; }

    // Creates a file of the given size (bytes of a repeating pattern) and parent folders.
    fs::path MakeFile(const fs::path& path, std::uintmax_t size = 0);
    fs::path MakeFileWithText(const fs::path& path, std::string_view text);
    // Sets the last-write time to now minus the given age.
    static void SetAge(const fs::path& path, std::chrono::seconds age);
    static std::string ReadFile(const fs::path& path);

    std::shared_ptr<TTraceCapture> trace_;

private:
    fs::path root_;
};

// Polls the predicate every 10 ms until it holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Path of a file in tests/data.
fs::path TestDataPath(std::string_view name);
