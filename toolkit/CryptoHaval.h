// HAVAL (5 passes, 256-bit digest) in the form stored files were keyed with: 0x80 as first pad
// byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "toolkit/CryptoHash.h"

// HAVAL-256/5 whose padding starts with 0x80 (reference HAVAL starts it with 0x01); every
// other detail follows the published description. Digests of existing files depend on it.
class THaval256 : public THashFunction {
  public:
    THaval256() { Reset(); }
    void Update(const std::uint8_t* data, std::size_t size) override;
    void Final(std::uint8_t* digest) override;
    [[nodiscard]] std::size_t DigestSize() const override { return 32; }

  private:
    static constexpr std::size_t kBlockSize = 128;
    void Reset();
    void Compress(const std::uint8_t* block);

    std::array<std::uint32_t, 8> state_{};
    std::array<std::uint8_t, kBlockSize> buffer_{};
    std::size_t buffered_ = 0;
    std::uint64_t totalBytes_ = 0;
};
