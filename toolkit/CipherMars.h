// MARS with its original (1998) key schedule, which takes keys of 4 to 39 words.
#pragma once

#include "toolkit/CipherBlock.h"

// The cipher core is the published MARS one; only the key expansion differs from the later
// revision. Key bytes are read as little-endian words; sizes must be a multiple of 4 bytes,
// 16 to 156.
[[nodiscard]] std::unique_ptr<TBlockCipher> MakeMarsOriginalCipher(const std::uint8_t* key,
                                                                   std::size_t keySize,
                                                                   std::string& error);
