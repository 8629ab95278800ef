// The TEA form of stored encrypted files: big-endian words, the key added in every half-round.
#pragma once

#include <array>

#include "toolkit/CipherBlock.h"

// Not standard TEA: each half-round adds (v << 4) + (ka ^ v) + (sum ^ (v >> 5)) + kb, with
// the sum advanced before each of the 32 cycles. Keys shorter than 16 bytes are zero-padded.
class TTeaCipher : public TBlockCipher {
  public:
    TTeaCipher(const std::uint8_t* key, std::size_t keySize);
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;

  private:
    std::array<std::uint32_t, 4> key_{};
};
