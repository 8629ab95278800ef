#include "toolkit/CipherMars.h"

#include <cryptopp/mars.h>
#include <cryptopp/misc.h>

#include <vector>

namespace {

using CryptoPP::rotlConstant;
using CryptoPP::rotlMod;
using CryptoPP::word32;

// The original expansion: seven stirring passes over a 40-word array seeded from the key,
// then the multiplication words are repaired against long runs of equal bits.
void ExpandOriginalKey(const word32* sbox, const std::uint8_t* key, std::size_t keySize,
                       word32* subkeys) {
    const std::size_t n = keySize / 4;
    std::vector<word32> k(n);
    for (std::size_t i = 0; i < n; ++i)
        k[i] = word32(key[4 * i]) | (word32(key[4 * i + 1]) << 8) | (word32(key[4 * i + 2]) << 16) |
               (word32(key[4 * i + 3]) << 24);

    word32 t[47];  // t[i + 7] holds T[i]; T[-7..-1] are the first seven S-box words
    for (int i = 0; i < 7; ++i)
        t[i] = sbox[i];
    for (word32 i = 0; i < 39; ++i)
        t[i + 7] = rotlConstant<3>(t[i] ^ t[i + 5]) ^ k[i % n] ^ i;
    t[46] = word32(n);
    for (int pass = 0; pass < 7; ++pass) {
        for (int i = 1; i < 40; ++i)
            t[i + 7] = rotlConstant<9>(t[i + 7] + sbox[t[i + 6] % 512]);
        t[7] = rotlConstant<9>(t[7] + sbox[t[46] % 512]);
    }
    for (int i = 0; i < 40; ++i)
        subkeys[(7 * i) % 40] = t[i + 7];

    for (int i = 5; i <= 35; i += 2) {
        const word32 j = subkeys[i] & 3;
        const word32 w = subkeys[i] | 3;
        // Bits inside runs of ten or more equal bits, without the run ends.
        word32 m = (~w ^ (w << 1)) & (~w ^ (w >> 1)) & 0x7ffffffe;
        m &= m >> 1;
        m &= m >> 2;
        m &= m >> 4;
        m |= m << 1;
        m |= m << 2;
        m |= m << 4;
        m &= 0xfffffffc;
        subkeys[i] = w ^ (rotlMod(sbox[265 + j], subkeys[i + 3]) & m);
    }
}

// Crypto++'s MARS core keyed through the original expansion; its own expansion is the later one.
template <class TBase>
class TMarsKeyed : public TBase {
  public:
    void SetOriginalKey(const std::uint8_t* key, std::size_t keySize) {
        ExpandOriginalKey(TBase::Sbox, key, keySize, this->m_k.begin());
    }
};

class TMarsCipher : public TBlockCipher {
  public:
    TMarsCipher(const std::uint8_t* key, std::size_t keySize) : TBlockCipher(16) {
        encryption_.SetOriginalKey(key, keySize);
        decryption_.SetOriginalKey(key, keySize);
    }
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const override {
        encryption_.ProcessAndXorBlock(in, nullptr, out);
    }
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const override {
        decryption_.ProcessAndXorBlock(in, nullptr, out);
    }

  private:
    TMarsKeyed<CryptoPP::MARS::Encryption> encryption_;
    TMarsKeyed<CryptoPP::MARS::Decryption> decryption_;
};

}  // namespace

std::unique_ptr<TBlockCipher> MakeMarsOriginalCipher(const std::uint8_t* key, std::size_t keySize,
                                                     std::string& error) {
    if (keySize % 4 != 0 || keySize < 16 || keySize > 156) {
        error = "MARS: invalid key length " + std::to_string(keySize);
        return nullptr;
    }
    return std::make_unique<TMarsCipher>(key, keySize);
}
