// MISTY1 (RFC 2994): 64-bit block, 128-bit key, 8 rounds.
#pragma once

#include <array>

#include "toolkit/CipherBlock.h"

class TMisty1Cipher : public TBlockCipher {
  public:
    // Keys shorter than 16 bytes are zero-padded.
    TMisty1Cipher(const std::uint8_t* key, std::size_t keySize);
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;

  private:
    std::uint32_t Fo(std::uint32_t in, int round) const;
    std::uint32_t Fl(std::uint32_t in, int index) const;
    std::uint32_t FlInverse(std::uint32_t in, int index) const;

    // Key words K1..K8 followed by K'1..K'8.
    std::array<std::uint32_t, 16> expanded_{};
};
