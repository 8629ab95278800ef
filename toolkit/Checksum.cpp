/*
 * Produces file checksums as text. GetCrcFromFile checks that the path is an existing
 * non-directory, then sends CRC-32 to GetFileCrc32 and every other index through a hash object
 * chosen by HashOfChecksumIndex. Both routes read through StreamFile, which tells an open failure
 * from a read failure so the caller can trace them differently. Hash digests become upper-case hex
 * through DigestToHex, and CRC-32 becomes eight hex digits through snprintf.
 */
#include "toolkit/Checksum.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "toolkit/ChecksumCrc32.h"
#include "toolkit/CryptoFileIo.h"
#include "toolkit/CryptoHash.h"
#include "toolkit/Trace.h"

namespace {

// A missing path and a directory are both rejected, and a stat failure of any kind counts as not
// existing.
bool IsExistingFile(std::string_view path) {
    struct stat info {};
    const std::string name(path);
    return ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Index 5 and every unlisted value, negative ones included, fall through to MD5, which matches the
// name ChecksumAlgorithmName gives them. GetCrcFromFile handles index 9 before it calls this.
THashKind HashOfChecksumIndex(int algorithmIndex) {
    switch (algorithmIndex) {
        case 0:
            return THashKind::Sha1;
        case 1:
            return THashKind::Sha256;
        case 2:
            return THashKind::Sha384;
        case 3:
            return THashKind::Sha512;
        case 4:
            return THashKind::Md4;
        case 6:
            return THashKind::Tiger;
        case 7:
            return THashKind::RipeMd128;
        case 8:
            return THashKind::RipeMd160;
        case kChecksumHaval:
            return THashKind::Haval;
        default:
            return THashKind::Md5;
    }
}

enum class TStreamFailure { None, Open, Read };

// Feeds the whole file to the consumer in large pieces.
template <class TConsumer>
TStreamFailure StreamFile(std::string_view path, TConsumer&& consume, std::string& error) {
    TInputFile file;
    if (!file.Open(path, error))
        return TStreamFailure::Open;
    // The loop ends at the first read that returns 0, so an empty file never calls consume and
    // still counts as success.
    const std::size_t bufferSize = StreamBufferSize(file.Size());
    const auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bufferSize);
    for (;;) {
        const std::ptrdiff_t got = file.Read(buffer.get(), bufferSize, error);
        if (got < 0)
            return TStreamFailure::Read;
        if (got == 0)
            return TStreamFailure::None;
        consume(buffer.get(), static_cast<std::size_t>(got));
    }
}

}  // namespace

std::string ChecksumAlgorithmName(int algorithmIndex) {
    static constexpr std::array<const char*, 11> kNames = {
        "SHA1",  "SHA256",     "SHA384",     "SHA512", "MD4",  "MD5",
        "Tiger", "RipeMD-128", "RipeMD-160", "CRC32",  "Haval"};
    // An out-of-range index is named MD5, the same fallback HashOfChecksumIndex uses for the hash
    // itself.
    if (algorithmIndex < 0 || algorithmIndex >= static_cast<int>(kNames.size()))
        return "MD5";
    return kNames[static_cast<std::size_t>(algorithmIndex)];
}

std::string DigestToHex(const std::uint8_t* digest, std::size_t size) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high nibble comes first, so the byte 0x3A becomes "3A".
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0x0F];
    }
    return text;
}

std::string GetFileCrc32(std::string_view path) {
    // A failed self-test returns the empty string, which callers read as failure.
    if (!Crc32SelfTest())
        return {};
    std::uint32_t crc = 0;
    std::string error;
    const auto failure = StreamFile(
        path,
        [&](const std::uint8_t* data, std::size_t size) { crc = Crc32Update(crc, data, size); },
        error);
    if (failure != TStreamFailure::None)
        return {};
    char text[9];
    // %.8X pads with leading zeros to eight digits, so a CRC of 0x1A2B becomes "00001A2B".
    std::snprintf(text, sizeof text, "%.8X", static_cast<unsigned>(crc));
    return text;
}

void GetCrcFromFile(bool debug, std::string_view path, int algorithmIndex,
                    std::string& algorithmName, bool& error, std::string& digest) {
    algorithmName.clear();
    digest.clear();
    // Every early return reports failure without further work, because error starts true and both
    // texts start empty.
    error = true;
    if (!IsExistingFile(path))
        return;

    const std::string subject = "GetCrcFromFile " + std::string(path);
    Trace(debug, subject);
    algorithmName = ChecksumAlgorithmName(algorithmIndex);

    // CRC-32 takes its own route, and error is set exactly when GetFileCrc32 returned an empty
    // string.
    if (algorithmIndex == kChecksumCrc32) {
        digest = GetFileCrc32(path);
        error = digest.empty();
        return;
    }

    const auto hash = MakeHashFunction(HashOfChecksumIndex(algorithmIndex));
    std::string reason;
    const auto failure = StreamFile(
        path, [&](const std::uint8_t* data, std::size_t size) { hash->Update(data, size); },
        reason);
    if (failure == TStreamFailure::Open) {
        Trace(debug, subject + " , create filestream exception error: " + reason);
        return;
    }
    if (failure == TStreamFailure::Read) {
        Trace(debug, subject + " , exception error: " + reason);
        return;
    }
    std::vector<std::uint8_t> bytes(hash->DigestSize());
    hash->Final(bytes.data());
    digest = DigestToHex(bytes.data(), bytes.size());
    Trace(debug, subject + " Checksum: " + digest);
    error = digest.empty();
}
