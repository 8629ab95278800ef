// ICE, Thin-ICE and ICE-2 (levels 1, 0 and 2 of Kwan's ICE), 64-bit blocks, big-endian.
#pragma once

#include <vector>

#include "toolkit/CipherBlock.h"

class TIceCipher : public TBlockCipher {
  public:
    // Level 0 is Thin-ICE (8 rounds), level n >= 1 uses 16n rounds and an 8n-byte key;
    // shorter keys are zero-padded.
    TIceCipher(int level, const std::uint8_t* key, std::size_t keySize);
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const override;

  private:
    struct TSubkey {
        std::uint32_t value[3];
    };
    void BuildSchedule(std::uint16_t* keyBits, int first, const int* rotation);

    std::vector<TSubkey> schedule_;
};
