/*
 * Enciphers 8-byte blocks with the TEA form described in the header, reading the key and both
 * block halves as big-endian 32-bit words; DecryptBlock undoes EncryptBlock's 32 cycles in reverse
 * order.
 */
#include "toolkit/CipherTea.h"

#include <cstring>

namespace {

constexpr std::uint32_t kDelta = 0x9E3779B9u;
constexpr int kCycles = 32;

}  // namespace

TTeaCipher::TTeaCipher(const std::uint8_t* key, std::size_t keySize) : TBlockCipher(8) {
    std::uint8_t padded[16] = {};
    // At most 16 key bytes are used and a shorter key leaves zero bytes after it, so a 5-byte key
    // fills key_[0] and the first byte of key_[1].
    std::memcpy(padded, key, keySize < 16 ? keySize : 16);
    for (int i = 0; i < 4; ++i)
        key_[i] = LoadBe32(padded + 4 * i);
}

void TTeaCipher::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint32_t v0 = LoadBe32(in);
    std::uint32_t v1 = LoadBe32(in + 4);
    const auto& k = key_;
    std::uint32_t sum = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        sum += kDelta;
        v0 += (v1 << 4) + (k[0] ^ v1) + (sum ^ (v1 >> 5)) + k[1];
        v1 += (v0 << 4) + (k[2] ^ v0) + (sum ^ (v0 >> 5)) + k[3];
    }
    StoreBe32(v0, out);
    StoreBe32(v1, out + 4);
}

void TTeaCipher::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint32_t v0 = LoadBe32(in);
    std::uint32_t v1 = LoadBe32(in + 4);
    const auto& k = key_;
    // Starts at the sum the encryption reached after its last cycle; the unsigned product wraps
    // exactly as the 32 additions did.
    std::uint32_t sum = kDelta * kCycles;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        // v1 is undone first because its update in EncryptBlock used the already updated v0.
        v1 -= (v0 << 4) + (k[2] ^ v0) + (sum ^ (v0 >> 5)) + k[3];
        v0 -= (v1 << 4) + (k[0] ^ v1) + (sum ^ (v1 >> 5)) + k[1];
        sum -= kDelta;
    }
    StoreBe32(v0, out);
    StoreBe32(v1, out + 4);
}
