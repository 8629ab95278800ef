// The standard reflected CRC-32 (polynomial 0xEDB88320, all-ones start, final complement).
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC-32: pass 0 for the first piece, then the previous result. Any thread.
[[nodiscard]] std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data,
                                        std::size_t size) noexcept;

// True when the CRC-32 of the 256 bytes 0, 1, ..., 255 is 0x29058C73.
[[nodiscard]] bool Crc32SelfTest() noexcept;

// The table-only computation, the reference the fast path is checked against.
[[nodiscard]] std::uint32_t Crc32UpdateByTable(std::uint32_t crc, const std::uint8_t* data,
                                               std::size_t size) noexcept;
