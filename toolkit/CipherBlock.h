// Block ciphers of the encrypted file format behind one interface, with their key rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// One keyed block cipher. Const methods may run on any thread; the object is immutable after
// keying.
class TBlockCipher {
  public:
    explicit TBlockCipher(std::size_t blockSize) : blockSize_(blockSize) {}
    virtual ~TBlockCipher() = default;

    [[nodiscard]] std::size_t BlockSize() const { return blockSize_; }
    virtual void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const = 0;
    virtual void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const = 0;
    // CBC over whole blocks; chain holds the chaining value and is advanced. in and out
    // must not overlap.
    virtual void EncryptCbc(std::uint8_t* chain, const std::uint8_t* in, std::uint8_t* out,
                            std::size_t blocks) const;
    virtual void DecryptCbc(std::uint8_t* chain, const std::uint8_t* in, std::uint8_t* out,
                            std::size_t blocks) const;

  private:
    std::size_t blockSize_;
};

// Cipher indexes as stored in rule settings ("CryptoCipherAlg").
// Big-endian word access for the ciphers whose reference blocks are big-endian.
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           p[3];
}

inline void StoreBe32(std::uint32_t v, std::uint8_t* p) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

inline constexpr int kCipherCount = 19;
inline constexpr int kCipherRc4 = 12;

// Editor text of a cipher index ("Blowfish", ..., "Twofish"); empty for an unknown index.
[[nodiscard]] std::string CipherAlgorithmName(int cipherIndex);
// Block size in bytes (0 for RC4), or 0 for an unknown index.
[[nodiscard]] std::size_t CipherBlockSize(int cipherIndex);
// Largest key in bits the cipher takes, or 0 for an unknown index.
[[nodiscard]] int CipherMaxKeyBits(int cipherIndex);

// The block cipher of an index keyed with the given bytes, applying each cipher's rule for
// key lengths its standard leaves open. Null for RC4, an unknown index or a refused key, with
// the reason in error.
[[nodiscard]] std::unique_ptr<TBlockCipher> MakeBlockCipher(int cipherIndex,
                                                            const std::uint8_t* key,
                                                            std::size_t keySize,
                                                            std::string& error);
