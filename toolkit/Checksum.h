// File checksums for transfer verification and mails: eleven algorithms and their text form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Checksum algorithm indexes as stored in rule settings.
inline constexpr int kChecksumCrc32 = 9;
inline constexpr int kChecksumHaval = 10;

// Name of a checksum algorithm index: "SHA1", ..., "CRC32", "Haval"; "MD5" for any other index.
[[nodiscard]] std::string ChecksumAlgorithmName(int algorithmIndex);

// Bytes as upper-case hexadecimal digits without separators.
[[nodiscard]] std::string DigestToHex(const std::uint8_t* digest, std::size_t size);

// Checksum of a whole file, streamed: algorithmName and digest are set and error is false on
// success; error stays true (and the texts empty) when no checksum was produced. Indexes above
// 10 or below 0 use MD5. Traces without a prefix. Any thread.
void GetCrcFromFile(bool debug, std::string_view path, int algorithmIndex,
                    std::string& algorithmName, bool& error, std::string& digest);

// CRC-32 of a file as 8 upper-case hex digits, most significant first; empty when the file
// cannot be read or the CRC self-test fails.
[[nodiscard]] std::string GetFileCrc32(std::string_view path);
