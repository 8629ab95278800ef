// Shared test helpers: a sandbox program folder, trace capture, file makers, moments and waiting.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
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

// A fresh temporary folder per test, removed afterwards; installs a trace capture. A test may
// pin the program clock (SetClockSource): the real one is back after it.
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

    std::shared_ptr<TTraceCapture> trace_;

private:
    fs::path root_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const fs::path& path);

// A moment given as a UTC calendar date and time of day.
std::time_t UtcTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// The same in the local time zone (daylight saving time as it applies on that date).
std::time_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0,
                      int second = 0);

// Polls the predicate every 10 ms until it holds or the time-out passes.
bool WaitUntil(const std::function<bool()>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Path of a file in tests/data.
fs::path TestDataPath(std::string_view name);
