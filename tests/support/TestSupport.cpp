/*
 * Carries the shared test plumbing: a thread-safe store for trace lines, a per-test temporary
 * sandbox that installs that store as the trace sink, file makers, and calendar-to-time_t helpers.
 * SetUp must run before the file helpers, because it creates the root and the program folder.
 * TearDown resets the global clock and trace sink before it deletes the sandbox.
 */
#include "support/TestSupport.h"

#include "platform/FileDate.h"

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

void TTraceCapture::WriteLine(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
}

// Returns a copy made under the lock, so the caller can iterate it while other threads keep
// writing.
std::vector<std::string> TTraceCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool TTraceCapture::Contains(std::string_view text) const { return Count(text) > 0; }

// Counts matching lines rather than occurrences, so a line holding the text twice adds one.
int TTraceCapture::Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    int count = 0;
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) ++count;
    return count;
}

void TTraceCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void TSandboxTest::SetUp() {
    std::random_device random;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("drovix2-") + (info ? info->name() : "test") + "-" +
                       std::to_string(random());
    // Parameterized test names contain '/', which would otherwise add a folder level to the
    // sandbox path.
    for (auto& c : name)
        if (c == '/') c = '_';
    root_ = fs::temp_directory_path() / name;
    fs::create_directories(ProgramFolder());
    trace_ = std::make_shared<TTraceCapture>();
    SetTraceSink(trace_);
}

void TSandboxTest::TearDown() {
    // The global clock and trace sink are reset before anything else, so a later test never sees
    // this test's settings.
    SetClockSource(nullptr);
    SetTraceSink(nullptr);
    // The error_code overloads keep TearDown from throwing when parts of the sandbox are missing
    // or cannot be removed.
    std::error_code ignored;
    // Make read-only leftovers removable before cleaning up.
    for (auto it = fs::recursive_directory_iterator(root_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root_, ignored);
}

fs::path TSandboxTest::MakeFile(const fs::path& path, std::uintmax_t size) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string block(65536, '\0');
    // The block holds a repeating 'a'..'z' pattern, and each write starts at its beginning. For
    // example, a size of 100000 gives one write of 65536 bytes, then 34464 bytes that start again
    // at 'a'.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
    // A size of 0 skips the loop and leaves an empty, truncated file.
    while (size > 0) {
        auto piece = std::min<std::uintmax_t>(size, block.size());
        out.write(block.data(), static_cast<std::streamsize>(piece));
        size -= piece;
    }
    return path;
}

fs::path TSandboxTest::MakeFileWithText(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return path;
}

void TSandboxTest::SetAge(const fs::path& path, std::chrono::seconds age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

namespace {

std::tm Calendar(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    // tm counts years from 1900 and months from 0, so month 1 becomes tm_mon 0.
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    return parts;
}

}  // namespace

std::time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts = Calendar(year, month, day, hour, minute, second);
    // timegm reads the fields as UTC, ignoring the local zone that mktime would apply.
    return timegm(&parts);
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts = Calendar(year, month, day, hour, minute, second);
    // A value of -1 lets mktime decide whether daylight saving time was in force at that moment.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline reports a condition that became true during the final
    // sleep; a zero timeout checks exactly once.
    return predicate();
}

fs::path TestDataPath(std::string_view name) { return fs::path(DROVIX2_TEST_DATA) / name; }
