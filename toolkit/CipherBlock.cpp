/*
 * Builds keyed block ciphers from a settings index. The kCiphers table gives each index its name,
 * block size and largest key size, and MakeCipher keys the matching implementation, padding or
 * repeating key bytes where a cipher needs a fixed length. Crypto++ ciphers are wrapped in
 * TCryptoppCipher, which overrides CBC to use the library's multi-block calls. MakeBlockCipher is
 * the public entry point; it turns Crypto++ and standard exceptions into a null result with a
 * message.
 */
#include "toolkit/CipherBlock.h"

#include <cryptopp/algparam.h>
#include <cryptopp/argnames.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/cast.h>
#include <cryptopp/des.h>
#include <cryptopp/idea.h>
#include <cryptopp/rc2.h>
#include <cryptopp/rc5.h>
#include <cryptopp/rc6.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/secblock.h>
#include <cryptopp/serpent.h>
#include <cryptopp/twofish.h>

#include <array>
#include <cstring>

#include "toolkit/CipherIce.h"
#include "toolkit/CipherMars.h"
#include "toolkit/CipherMisty1.h"
#include "toolkit/CipherTea.h"

namespace {

// Entries follow cipher index order, so kCiphers[i] describes index i. RC4 has block size 0
// because it is a stream cipher.
struct TCipherInfo {
    const char* name;
    std::size_t blockSize;
    int maxKeyBits;
};

constexpr std::array<TCipherInfo, kCipherCount> kCiphers = {{
    {"Blowfish", 8, 448},  {"Cast 128", 8, 128},
    {"Cast 256", 16, 256}, {"DES", 8, 64},
    {"3DES", 8, 192},      {"Ice", 8, 64},
    {"Thin Ice", 8, 64},   {"Ice2", 8, 128},
    {"IDEA", 8, 128},      {"Mars", 16, 1248},
    {"Misty1", 8, 128},    {"RC2", 8, 1024},
    {"RC4", 0, 2048},      {"RC5", 8, 2048},
    {"RC6", 16, 2048},     {"Rijndael (the new AES)", 16, 256},
    {"Serpent", 16, 256},  {"Tea", 8, 128},
    {"Twofish", 16, 256},
}};

// Every kCiphers lookup goes through this guard, which treats negative and too-large indexes as
// unknown.
bool IsKnown(int cipherIndex) {
    return cipherIndex >= 0 && cipherIndex < kCipherCount;
}

enum class TKeying { Checked, Unchecked };

// A Crypto++ cipher pair. Unchecked keying passes lengths the cipher's schedule handles but
// its length check refuses (RC6 and Serpent with 20-, 48- or 64-byte keys).
template <class TCipher>
class TCryptoppCipher : public TBlockCipher {
  public:
    // Both directions are keyed here, so the object can encrypt and decrypt with no further setup.
    TCryptoppCipher(const std::uint8_t* key, std::size_t keySize, TKeying keying,
                    const CryptoPP::NameValuePairs& params = CryptoPP::g_nullNameValuePairs)
        : TBlockCipher(TCipher::BLOCKSIZE) {
        const auto length = static_cast<unsigned>(keySize);
        if (keying == TKeying::Checked) {
            encryption_.SetKey(key, length, params);
            decryption_.SetKey(key, length, params);
        } else {
            encryption_.UncheckedSetKey(key, length, params);
            decryption_.UncheckedSetKey(key, length, params);
        }
    }
    void EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const override {
        encryption_.ProcessAndXorBlock(in, nullptr, out);
    }
    void DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const override {
        decryption_.ProcessAndXorBlock(in, nullptr, out);
    }
    void EncryptCbc(std::uint8_t* chain, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t blocks) const override {
        const std::size_t size = BlockSize();
        const std::uint8_t* previous = chain;
        for (std::size_t b = 0; b < blocks; ++b, in += size, out += size) {
            // BT_XorInput XORs the previous ciphertext, or chain for the first block, into the
            // plaintext before encrypting, giving out = E(in ^ previous).
            encryption_.AdvancedProcessBlocks(in, previous, out, size,
                                              CryptoPP::BlockTransformation::BT_XorInput);
            previous = out;
        }
        // chain becomes the last ciphertext block; with zero blocks it stays unchanged.
        if (blocks > 0)
            std::memmove(chain, previous, size);
    }
    void DecryptCbc(std::uint8_t* chain, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t blocks) const override {
        if (blocks == 0)
            return;
        const std::size_t size = BlockSize();
        // Every block is D(c[i]) ^ c[i-1]: the cipher can work on many blocks at once.
        decryption_.AdvancedProcessBlocks(in, nullptr, out, blocks * size,
                                          CryptoPP::BlockTransformation::BT_AllowParallel);
        // For three blocks: out0 ^= chain, out1 ^= in0, out2 ^= in1, and then chain takes in2. The
        // ciphertext is read again after out is written, which is why in and out must not overlap.
        CryptoPP::xorbuf(out, chain, size);
        if (blocks > 1)
            CryptoPP::xorbuf(out + size, in, (blocks - 1) * size);
        std::memcpy(chain, in + (blocks - 1) * size, size);
    }

  private:
    typename TCipher::Encryption encryption_;
    typename TCipher::Decryption decryption_;
};

// The key zero-padded to the smallest of the sizes that holds it.
CryptoPP::SecByteBlock PadToSize(const std::uint8_t* key, std::size_t keySize,
                                 std::initializer_list<std::size_t> sizes) {
    // A key longer than every listed size keeps its own length, and the cipher's length check then
    // decides. With {16, 24, 32}, 10 bytes become 16, 20 become 24 and 40 stay 40.
    std::size_t target = keySize;
    for (const std::size_t size : sizes) {
        if (size >= keySize) {
            target = size;
            break;
        }
    }
    CryptoPP::SecByteBlock padded(target);
    std::memset(padded.data(), 0, target);
    std::memcpy(padded.data(), key, keySize);
    return padded;
}

std::unique_ptr<TBlockCipher> MakeCipher(int cipherIndex, const std::uint8_t* key,
                                         std::size_t keySize, std::string& error) {
    using namespace CryptoPP;
    switch (cipherIndex) {
        case 0:
            // Blowfish and CAST-128 take the key as given. A length the library refuses throws,
            // and MakeBlockCipher catches it.
            return std::make_unique<TCryptoppCipher<Blowfish>>(key, keySize, TKeying::Checked);
        case 1:
            return std::make_unique<TCryptoppCipher<CAST128>>(key, keySize, TKeying::Checked);
        case 2: {
            // CAST-256 always gets 32 bytes when the key fits, so short keys are zero-extended.
            const auto padded = PadToSize(key, keySize, {32});
            return std::make_unique<TCryptoppCipher<CAST256>>(padded.data(), padded.size(),
                                                              TKeying::Checked);
        }
        case 3:
            return std::make_unique<TCryptoppCipher<DES>>(key, keySize, TKeying::Checked);
        case 4: {
            // K1, K2, K3 from a 24-byte zero-padded key, except K3 = K1 for keys up to 16 bytes.
            auto padded = PadToSize(key, keySize, {24});
            // A 16-byte key gives K1 = bytes 0-7, K2 = bytes 8-15 and K3 = K1. A 20-byte key
            // instead keeps its zero-padded bytes 16-23 as K3.
            if (keySize <= 16)
                std::memcpy(padded.data() + 16, padded.data(), 8);
            return std::make_unique<TCryptoppCipher<DES_EDE3>>(padded.data(), padded.size(),
                                                               TKeying::Checked);
        }
        case 5:
            // The first TIceCipher argument is the ICE level: 1 for Ice, 0 for Thin Ice, 2 for
            // Ice2.
            return std::make_unique<TIceCipher>(1, key, keySize);
        case 6:
            return std::make_unique<TIceCipher>(0, key, keySize);
        case 7:
            return std::make_unique<TIceCipher>(2, key, keySize);
        case 8: {
            const auto padded = PadToSize(key, keySize, {16});
            return std::make_unique<TCryptoppCipher<IDEA>>(padded.data(), padded.size(),
                                                           TKeying::Checked);
        }
        case 9:
            // MARS checks the key length itself and reports through error instead of throwing.
            return MakeMarsOriginalCipher(key, keySize, error);
        case 10:
            return std::make_unique<TMisty1Cipher>(key, keySize);
        case 11:
            return std::make_unique<TCryptoppCipher<RC2>>(
                key, keySize, TKeying::Checked, MakeParameters(Name::EffectiveKeyLength(), 1024));
        case 13:
            return std::make_unique<TCryptoppCipher<RC5>>(key, keySize, TKeying::Checked,
                                                          MakeParameters(Name::Rounds(), 12));
        case 14:
            // RC6 and Serpent skip the library's length check, so the key lengths named in the
            // class comment are accepted.
            return std::make_unique<TCryptoppCipher<RC6>>(key, keySize, TKeying::Unchecked);
        case 15: {
            // Rijndael and Twofish pad the key to the next of 16, 24 or 32 bytes.
            const auto padded = PadToSize(key, keySize, {16, 24, 32});
            return std::make_unique<TCryptoppCipher<Rijndael>>(padded.data(), padded.size(),
                                                               TKeying::Checked);
        }
        case 16:
            return std::make_unique<TCryptoppCipher<Serpent>>(key, keySize, TKeying::Unchecked);
        case 17:
            return std::make_unique<TTeaCipher>(key, keySize);
        case 18: {
            const auto padded = PadToSize(key, keySize, {16, 24, 32});
            return std::make_unique<TCryptoppCipher<Twofish>>(padded.data(), padded.size(),
                                                              TKeying::Checked);
        }
        // Index 12 (RC4) has no case, so it ends here along with any unknown index.
        default:
            error = "no block cipher for index " + std::to_string(cipherIndex);
            return nullptr;
    }
}

}  // namespace

void TBlockCipher::EncryptCbc(std::uint8_t* chain, const std::uint8_t* in, std::uint8_t* out,
                              std::size_t blocks) const {
    const std::size_t size = BlockSize();
    // block holds at most 16 bytes, the largest block size in kCiphers, so BlockSize must not
    // exceed 16.
    std::uint8_t block[16];
    for (std::size_t b = 0; b < blocks; ++b, in += size, out += size) {
        for (std::size_t i = 0; i < size; ++i)
            block[i] = in[i] ^ chain[i];
        EncryptBlock(block, out);
        // The ciphertext just written becomes the chaining value for the next block.
        std::memcpy(chain, out, size);
    }
}

void TBlockCipher::DecryptCbc(std::uint8_t* chain, const std::uint8_t* in, std::uint8_t* out,
                              std::size_t blocks) const {
    const std::size_t size = BlockSize();
    for (std::size_t b = 0; b < blocks; ++b, in += size, out += size) {
        DecryptBlock(in, out);
        for (std::size_t i = 0; i < size; ++i)
            out[i] ^= chain[i];
        // chain takes the ciphertext only after it has been used, so the next block is XORed with
        // this block's ciphertext.
        std::memcpy(chain, in, size);
    }
}

std::string CipherAlgorithmName(int cipherIndex) {
    // These three lookups give empty text, a block size of 0 or 0 key bits for an unknown index.
    return IsKnown(cipherIndex) ? kCiphers[std::size_t(cipherIndex)].name : "";
}

std::size_t CipherBlockSize(int cipherIndex) {
    return IsKnown(cipherIndex) ? kCiphers[std::size_t(cipherIndex)].blockSize : 0;
}

int CipherMaxKeyBits(int cipherIndex) {
    return IsKnown(cipherIndex) ? kCiphers[std::size_t(cipherIndex)].maxKeyBits : 0;
}

std::unique_ptr<TBlockCipher> MakeBlockCipher(int cipherIndex, const std::uint8_t* key,
                                              std::size_t keySize, std::string& error) {
    // The library calls inside MakeCipher may throw, for example on a refused key length. Both
    // exception kinds become a null result with e.what() in error.
    try {
        return MakeCipher(cipherIndex, key, keySize, error);
    } catch (const CryptoPP::Exception& e) {
        error = e.what();
    } catch (const std::exception& e) {
        error = e.what();
    }
    return nullptr;
}
