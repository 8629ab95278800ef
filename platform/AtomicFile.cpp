/*
 * Writes files by way of a uniquely named temporary file in the same folder, which is flushed to
 * disk and then renamed over the target, and it reads whole files. Temporary names follow one
 * fixed shape, and IsOwnTempName recognizes that shape. WriteWholeFile builds a mkostemps pattern
 * with OwnTempName and holds the created file in a TTempFile, which unlinks it on every early
 * return. The file is marked kept only after the rename succeeds. ReadWholeFile reads into a local
 * string through ReadToEnd and moves it to the caller only on success.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/UniqueFd.h"

namespace {

// A temporary file being written: removed on the way out unless kept.
class TTempFile {
  public:
    TTempFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    // Closes before unlinking. After a successful rename the name refers to the target, so Keep
    // must be called by then or the new file would be removed.
    ~TTempFile() {
        fd_.Reset();
        if (!kept_)
            ::unlink(name_.c_str());
    }
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;
    const std::string& Name() const { return name_; }
    [[nodiscard]] int Close() { return fd_.Close(); }
    void Keep() { kept_ = true; }

  private:
    TUniqueFd fd_;
    std::string name_;
    bool kept_ = false;
};

// mkostemps leaves this many trailing bytes untouched, so the XXXXXX just before them is what it
// fills.
constexpr int kSuffixLength = 5;  // ".part"

bool IsLetterOrDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// With folder "data/", leaf "notes.txt" and "XXXXXX" this gives "data/.~notes.txt.XXXXXX.part".
// Longer leaves are cut, so the bare name stays within what IsOwnTempName accepts.
std::string OwnTempName(std::string_view folder, std::string_view leaf,
                        std::string_view sixChars) {
    return std::string(folder) + ".~" + std::string(leaf.substr(0, kOwnTempLeafMax)) + "." +
           std::string(sixChars) + ".part";
}

bool IsOwnTempName(std::string_view name) {
    constexpr std::string_view kHead = ".~";
    constexpr std::string_view kTail = ".part";
    constexpr std::size_t kRandom = 6;
    // The shortest accepted name has a one-byte leaf: ".~" + "x" + "." + six characters + ".part",
    // 15 bytes in all.
    if (name.size() < kHead.size() + 1 + 1 + kRandom + kTail.size() ||
        !name.starts_with(kHead) || !name.ends_with(kTail))
        return false;
    // The separating dot is found by counting back from the end, so the leaf may itself contain
    // dots. For ".~a.b.Q1w2E3.part" (17 bytes) dot is 17 - 5 - 6 - 1 = 5, and the leaf length is 5
    // - 2 = 3.
    const std::size_t dot = name.size() - kTail.size() - kRandom - 1;
    if (name[dot] != '.' || dot - kHead.size() > kOwnTempLeafMax)
        return false;
    for (std::size_t i = dot + 1; i < dot + 1 + kRandom; ++i)
        if (!IsLetterOrDigit(name[i]))
            return false;
    return true;
}

TResult<> WriteWholeFile(std::string_view path, std::string_view bytes, mode_t mode) {
    const std::string target(path);
    if (target.empty() || target.back() == '/')
        return SystemError("Cannot write", path, EISDIR);
    const auto slash = target.rfind('/');
    // With no slash the folder is "." for the later fsync open, while the temporary name gets no
    // prefix and so lands in the current directory.
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern =
        OwnTempName(slash == std::string::npos ? std::string() : folder, leaf, "XXXXXX");
    // mkostemps creates the file exclusively and overwrites XXXXXX inside pattern, so pattern then
    // holds the real name that TTempFile removes.
    const int fd = ::mkostemps(pattern.data(), kSuffixLength, O_CLOEXEC);
    if (fd < 0)
        return SystemError("Cannot create a temporary file for", path, errno);
    TTempFile temp(fd, pattern);
    // The mode is set on the descriptor before any byte is written, so the file never appears
    // under path with another mode.
    if (::fchmod(fd, mode) != 0)
        return SystemError("Cannot set the mode of", temp.Name(), errno);
    size_t written = 0;
    // write may accept fewer bytes than asked. The loop resumes at written and retries on EINTR.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return SystemError("Cannot write", temp.Name(), errno);
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0)
        return SystemError("Cannot flush", temp.Name(), errno);
    // Renamed while still open: a sweep of stale temporary files never takes one in use.
    if (::rename(temp.Name().c_str(), target.c_str()) != 0)
        return SystemError("Cannot replace", path, errno);
    // Kept before Close so the destructor does not unlink path, which now names the new file.
    temp.Keep();
    if (temp.Close() != 0)
        return SystemError("Cannot close", path, errno);
    // Make the rename itself durable; a failure here does not undo the replacement.
    const TUniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The folder may not open. The replacement has still succeeded then.
    if (folderFd)
        ::fsync(folderFd.Get());
    return {};
}

bool WriteFileAtomically(std::string_view path, std::string_view bytes, mode_t mode,
                         std::string* error) {
    const TResult<> written = WriteWholeFile(path, bytes, mode);
    if (!written && error != nullptr)
        *error = written.Error().Message;
    return written.Ok();
}

TResult<> ReadWholeFile(std::string_view path, std::string& bytes) {
    const std::string name(path);
    const TUniqueFd fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return SystemError("Cannot open", path, errno);
    std::string result;
    if (!ReadToEnd(fd.Get(), result))
        return SystemError("Cannot read", path, errno);
    // Moved in only after a complete read, so on any failure the caller's bytes keep their old
    // contents.
    bytes = std::move(result);
    return {};
}

bool ReadToEnd(int fd, std::string& bytes, std::size_t maxBytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return true;
        bytes.append(buffer, static_cast<size_t>(n));
        // The limit is checked after appending, so up to one buffer past maxBytes may have been
        // added before the failure.
        if (maxBytes != 0 && bytes.size() > maxBytes) {
            errno = EFBIG;
            return false;
        }
    }
}
