/*
 * Encrypts and decrypts whole files or descriptors with a pass phrase. The output starts with an
 * 8-byte random salt and an initialisation vector of CipherBlockSize bytes, followed by ciphertext
 * of the same length as the plain text. The key is a hash of salt and pass phrase, the phrase
 * first turned into Windows-1252 bytes when it can be. TFileCipher runs CBC with a masked tail for
 * a last partial block, or RC4, and TransformRest feeds it piece by piece. The public functions
 * check the indexes, open or attach the files, and pass them to EncryptStream or DecryptStream.
 */
#include "toolkit/CryptoFile.h"

#include <sys/random.h>

#include <cryptopp/misc.h>
#include <cryptopp/secblock.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "toolkit/CipherBlock.h"
#include "toolkit/CipherRc4.h"
#include "toolkit/CryptoFileIo.h"
#include "toolkit/CryptoHash.h"

namespace {

constexpr std::size_t kSaltSize = 8;
// The header, chaining value and mask buffers are sized by it, so they assume no cipher's block
// exceeds 16 bytes.
constexpr std::size_t kMaxBlockSize = 16;
// Pieces are whole blocks of every cipher and whole RC4 restart intervals.
constexpr std::size_t kPieceSize = 1 << 20;

// Unicode code points of the Windows-1252 bytes 0x80..0x9F. The five bytes without a
// character map to the C1 control of the same number, as Windows converts them.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Code points below 0x80 and from 0xA0 to 0xFF keep their value as the byte; the others must be
// found in the table, whose index plus 0x80 is the byte.
bool ToWindows1252(char32_t c, std::uint8_t& byte) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        byte = std::uint8_t(c);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        if (kWindows1252High[i] == c) {
            byte = std::uint8_t(0x80 + i);
            return true;
        }
    }
    return false;
}

// Decodes one UTF-8 sequence at text[pos]; false for malformed input.
bool NextCodePoint(std::string_view text, std::size_t& pos, char32_t& c) {
    // Only the lead byte pattern, the length and the continuation bytes are checked; C3 A9 gives
    // (0x03 << 6) | 0x29 = 0xE9.
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    if (lead < 0x80) {
        c = lead;
        length = 1;
    } else if ((lead & 0xE0) == 0xC0) {
        c = lead & 0x1F;
        length = 2;
    } else if ((lead & 0xF0) == 0xE0) {
        c = lead & 0x0F;
        length = 3;
    } else if ((lead & 0xF8) == 0xF0) {
        c = lead & 0x07;
        length = 4;
    } else {
        return false;
    }
    if (pos + length > text.size())
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        c = (c << 6) | (next & 0x3F);
    }
    pos += length;
    return true;
}

// Always returns false so callers can write return Fail(...); reason may be null when the caller
// wants no text.
bool Fail(std::string* reason, std::string text) {
    if (reason != nullptr)
        *reason = std::move(text);
    return false;
}

// Key = first min(cipher's largest key, digest) bytes of Hash(salt || pass phrase bytes).
CryptoPP::SecByteBlock DeriveKey(int hashIndex, int cipherIndex, const std::uint8_t* salt,
                                 std::string_view passPhrase) {
    // The index cast relies on ValidIndexes having run earlier in OnPaths or OnDescriptors.
    const auto hash = MakeHashFunction(static_cast<THashKind>(hashIndex));
    std::string bytes = PassPhraseBytes(passPhrase);
    hash->Update(salt, kSaltSize);
    hash->Update(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    // The converted copy of the pass phrase is wiped as soon as it has been hashed.
    CryptoPP::SecureWipeArray(bytes.data(), bytes.size());
    CryptoPP::SecByteBlock digest(hash->DigestSize());
    hash->Final(digest.data());
    // With a 32-byte digest, a cipher whose largest key is 256 bits keeps all 32 bytes and a
    // 128-bit cipher the first 16.
    const std::size_t keySize =
        std::min(static_cast<std::size_t>(CipherMaxKeyBits(cipherIndex) / 8), digest.size());
    digest.resize(keySize);
    return digest;
}

// Runs before anything is opened, so a bad index fails without creating the destination.
bool ValidIndexes(int hashIndex, int cipherIndex, std::string* reason) {
    if (hashIndex < 0 || hashIndex >= kCryptoHashCount)
        return Fail(reason, "unknown hash index " + std::to_string(hashIndex));
    if (cipherIndex < 0 || cipherIndex >= kCipherCount)
        return Fail(reason, "unknown cipher index " + std::to_string(cipherIndex));
    return true;
}

enum class TDirection { Encrypt, Decrypt };

// The cipher stream of one file: CBC whose last partial block is the XOR with the encrypted
// chaining value, or RC4.
class TFileCipher {
  public:
    // Keys the cipher; false (with error) when the cipher refuses the key.
    bool Init(int cipherIndex, const CryptoPP::SecByteBlock& key, const std::uint8_t* iv,
              std::string& error) {
        // RC4 takes the key as it is and does not use iv.
        if (cipherIndex == kCipherRc4) {
            rc4_ = std::make_unique<TRc4Stream>(key.data(), key.size());
            return true;
        }
        block_ = MakeBlockCipher(cipherIndex, key.data(), key.size(), error);
        if (block_ == nullptr)
            return false;
        // One block of iv becomes the first chaining value; chain_ is then handed to every CBC
        // call, so later pieces continue the same chain.
        std::memcpy(chain_, iv, block_->BlockSize());
        return true;
    }

    // Processes the next piece; only the last piece of a file may end in a partial block.
    void Process(TDirection direction, const std::uint8_t* in, std::uint8_t* out,
                 std::size_t size) {
        // RC4 handles any length, so pieces need no block alignment.
        if (rc4_ != nullptr) {
            rc4_->Process(in, out, size);
            return;
        }
        const std::size_t blockSize = block_->BlockSize();
        // With 20 bytes and 8-byte blocks, 2 blocks go through CBC and the last 4 bytes are XORed
        // with the first 4 bytes of the encrypted chaining value.
        const std::size_t blocks = size / blockSize;
        if (direction == TDirection::Encrypt)
            block_->EncryptCbc(chain_, in, out, blocks);
        else
            block_->DecryptCbc(chain_, in, out, blocks);
        const std::size_t done = blocks * blockSize;
        if (done < size) {
            std::uint8_t mask[kMaxBlockSize];
            // The mask comes from EncryptBlock in both directions, so decryption recreates it
            // exactly and the ciphertext keeps the plain text's length.
            block_->EncryptBlock(chain_, mask);
            for (std::size_t i = done; i < size; ++i)
                out[i] = in[i] ^ mask[i - done];
            CryptoPP::SecureWipeArray(mask, sizeof mask);
        }
    }

    ~TFileCipher() { CryptoPP::SecureWipeArray(chain_, sizeof chain_); }

  private:
    std::unique_ptr<TBlockCipher> block_;
    std::unique_ptr<TRc4Stream> rc4_;
    std::uint8_t chain_[kMaxBlockSize] = {};
};

// Runs the rest of the input through the cipher into the output.
bool TransformRest(TInputFile& input, TOutputFile& output, TFileCipher& cipher,
                   TDirection direction, std::string* reason) {
    // StreamBufferSize suggests a size for this input, capped at 1 MiB.
    const std::size_t bufferSize = std::min(kPieceSize, StreamBufferSize(input.Size()));
    // Rounded to whole restart intervals so only the final piece can be partial.
    const std::size_t pieceSize = std::max<std::size_t>(
        TRc4Stream::kRestartInterval,
        bufferSize / TRc4Stream::kRestartInterval * TRc4Stream::kRestartInterval);
    // For Decrypt, out holds plain text and for Encrypt, in does, so both buffers are wiped before
    // they are released.
    const auto in = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize);
    const auto out = std::make_unique_for_overwrite<std::uint8_t[]>(pieceSize);
    std::string error;
    for (;;) {
        // A read shorter than the piece is taken as the end of the input; this keeps a partial
        // block from falling anywhere but in the last piece.
        const std::ptrdiff_t got = input.ReadFull(in.get(), pieceSize, error);
        if (got < 0)
            return Fail(reason, "read error: " + error);
        if (got == 0)
            break;
        const auto size = static_cast<std::size_t>(got);
        cipher.Process(direction, in.get(), out.get(), size);
        if (!output.Write(out.get(), size, error))
            return Fail(reason, "write error: " + error);
        // A short piece is the last one, which saves a further read that would return 0.
        if (size < pieceSize)
            break;
    }
    CryptoPP::SecureWipeArray(in.get(), pieceSize);
    CryptoPP::SecureWipeArray(out.get(), pieceSize);
    return true;
}

}  // namespace

// getrandom may return fewer bytes than asked or fail with EINTR; the loop retries until all size
// bytes are filled, and any other error returns false.
bool SystemRandomBytes(std::uint8_t* buffer, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::getrandom(buffer, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        buffer += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// All or nothing: if any character is malformed UTF-8 or has no Windows-1252 byte, the whole
// phrase is used as its raw bytes. café as UTF-8 gives 63 61 66 E9.
std::string PassPhraseBytes(std::string_view passPhrase) {
    std::string bytes;
    bytes.reserve(passPhrase.size());
    for (std::size_t pos = 0; pos < passPhrase.size();) {
        char32_t c = 0;
        std::uint8_t byte = 0;
        if (!NextCodePoint(passPhrase, pos, c) || !ToWindows1252(c, byte))
            return std::string(passPhrase);
        bytes += static_cast<char>(byte);
    }
    return bytes;
}

namespace {

// The random bytes serve twice: the first 8 as salt for the key, the following ivSize as the
// chaining start, and the same header is written out before any ciphertext.
bool EncryptStream(TInputFile& input, TOutputFile& output, int hashIndex, int cipherIndex,
                   std::string_view passPhrase, std::string* reason, const TRandomBytes& random) {
    std::string error;
    std::uint8_t header[kSaltSize + kMaxBlockSize];
    const std::size_t ivSize = CipherBlockSize(cipherIndex);
    // random fills salt and iv in one call; a failure stops before anything is written.
    if (!random(header, kSaltSize + ivSize))
        return Fail(reason, "no random bytes");
    const CryptoPP::SecByteBlock key = DeriveKey(hashIndex, cipherIndex, header, passPhrase);
    TFileCipher cipher;
    if (!cipher.Init(cipherIndex, key, header + kSaltSize, error))
        return Fail(reason, "cipher refused the key: " + error);
    if (!output.Write(header, kSaltSize + ivSize, error))
        return Fail(reason, "write error: " + error);
    if (!TransformRest(input, output, cipher, TDirection::Encrypt, reason))
        return false;
    // The output is closed here, and a failing close is reported as a write error.
    if (!output.Close(error))
        return Fail(reason, "write error: " + error);
    return true;
}

// Reads the same header layout back, so hashIndex and cipherIndex must match those used to
// encrypt; the result is whatever the derived key produces.
bool DecryptStream(TInputFile& input, TOutputFile& output, int hashIndex, int cipherIndex,
                   std::string_view passPhrase, std::string* reason) {
    std::string error;
    std::uint8_t header[kSaltSize + kMaxBlockSize];
    const std::size_t headerSize = kSaltSize + CipherBlockSize(cipherIndex);
    const std::ptrdiff_t got = input.ReadFull(header, headerSize, error);
    if (got < 0)
        return Fail(reason, "read error: " + error);
    // A file shorter than salt plus iv is refused; a file of exactly the header decrypts to empty
    // output.
    if (static_cast<std::size_t>(got) < headerSize)
        return Fail(reason, "file too short for salt and initialisation vector");
    const CryptoPP::SecByteBlock key = DeriveKey(hashIndex, cipherIndex, header, passPhrase);
    TFileCipher cipher;
    if (!cipher.Init(cipherIndex, key, header + kSaltSize, error))
        return Fail(reason, "cipher refused the key: " + error);
    if (!TransformRest(input, output, cipher, TDirection::Decrypt, reason))
        return false;
    if (!output.Close(error))
        return Fail(reason, "write error: " + error);
    return true;
}

}  // namespace

namespace {

// Opens source and destination by path and runs one direction of the stream on them.
template <class TStream>
bool OnPaths(std::string_view sourcePath, std::string_view destinationPath, int hashIndex,
             int cipherIndex, std::string* reason, TStream stream) {
    // The source is opened before the destination is created, so a missing source leaves no
    // destination behind.
    if (!ValidIndexes(hashIndex, cipherIndex, reason))
        return false;
    std::string error;
    TInputFile input;
    if (!input.Open(sourcePath, error))
        return Fail(reason, "cannot open source: " + error);
    TOutputFile output;
    if (!output.Create(destinationPath, error))
        return Fail(reason, "cannot create destination: " + error);
    return stream(input, output);
}

// The same on descriptors the caller owns.
template <class TStream>
bool OnDescriptors(int sourceFd, int destinationFd, int hashIndex, int cipherIndex,
                   std::string* reason, TStream stream) {
    if (!ValidIndexes(hashIndex, cipherIndex, reason))
        return false;
    std::string error;
    TInputFile input;
    if (!input.Attach(sourceFd, error))
        return Fail(reason, "cannot read source: " + error);
    TOutputFile output;
    // Attaching the output gives nothing to check, so only the source can fail here.
    output.Attach(destinationFd);
    return stream(input, output);
}

}  // namespace

bool EncryptFile(std::string_view sourcePath, std::string_view destinationPath, int hashIndex,
                 int cipherIndex, std::string_view passPhrase, std::string* reason,
                 const TRandomBytes& random) {
    // The lambda captures by reference, which holds because OnPaths calls it before returning.
    return OnPaths(sourcePath, destinationPath, hashIndex, cipherIndex, reason,
                   [&](TInputFile& input, TOutputFile& output) {
                       return EncryptStream(input, output, hashIndex, cipherIndex, passPhrase,
                                            reason, random);
                   });
}

bool DecryptFile(std::string_view sourcePath, std::string_view destinationPath, int hashIndex,
                 int cipherIndex, std::string_view passPhrase, std::string* reason) {
    return OnPaths(sourcePath, destinationPath, hashIndex, cipherIndex, reason,
                   [&](TInputFile& input, TOutputFile& output) {
                       return DecryptStream(input, output, hashIndex, cipherIndex, passPhrase,
                                            reason);
                   });
}

bool EncryptDescriptor(int sourceFd, int destinationFd, int hashIndex, int cipherIndex,
                       std::string_view passPhrase, std::string* reason,
                       const TRandomBytes& random) {
    return OnDescriptors(sourceFd, destinationFd, hashIndex, cipherIndex, reason,
                         [&](TInputFile& input, TOutputFile& output) {
                             return EncryptStream(input, output, hashIndex, cipherIndex,
                                                  passPhrase, reason, random);
                         });
}

bool DecryptDescriptor(int sourceFd, int destinationFd, int hashIndex, int cipherIndex,
                       std::string_view passPhrase, std::string* reason) {
    return OnDescriptors(sourceFd, destinationFd, hashIndex, cipherIndex, reason,
                         [&](TInputFile& input, TOutputFile& output) {
                             return DecryptStream(input, output, hashIndex, cipherIndex,
                                                  passPhrase, reason);
                         });
}
