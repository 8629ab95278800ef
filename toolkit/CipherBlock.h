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
