// Encrypted file format of deliveries: 8-byte salt, IV of one block (none for RC4), ciphertext
// as long as the plaintext; the key is a digest of salt + pass phrase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// Pass-phrase hash indexes ("CryptoHashAlg") 0..9: SHA-1, SHA-256, SHA-384, SHA-512, MD4, MD5,
// Tiger, RIPEMD-128, RIPEMD-160, HAVAL. Cipher indexes ("CryptoCipherAlg"): see CipherBlock.h.
inline constexpr int kCryptoHashCount = 10;

// Fills the buffer with random bytes; false when no randomness could be had.
using TRandomBytes = std::function<bool(std::uint8_t* buffer, std::size_t size)>;

// The system's cryptographic random source (getrandom).
[[nodiscard]] bool SystemRandomBytes(std::uint8_t* buffer, std::size_t size);

// Encrypts source into destination (created or replaced, owner-only access) with a fresh
// random salt and IV. False on any failure (unknown index, unreadable source, write error),
// with the reason in reason when given; a destination already created is left as it is.
// Streams the file; the pass phrase is never traced or kept. Any thread.
[[nodiscard]] bool EncryptFile(std::string_view sourcePath, std::string_view destinationPath,
                               int hashIndex, int cipherIndex, std::string_view passPhrase,
                               std::string* reason = nullptr,
                               const TRandomBytes& random = SystemRandomBytes);

// Decrypts a file written by EncryptFile (or by earlier installations). A wrong pass phrase
// is not detected: the result is garbage. False on any failure, as above.
[[nodiscard]] bool DecryptFile(std::string_view sourcePath, std::string_view destinationPath,
                               int hashIndex, int cipherIndex, std::string_view passPhrase,
                               std::string* reason = nullptr);

// The same between descriptors the caller keeps open and closes: the source is read from its
// current offset, the destination written at its current offset (a fresh private work file).
[[nodiscard]] bool EncryptDescriptor(int sourceFd, int destinationFd, int hashIndex,
                                     int cipherIndex, std::string_view passPhrase,
                                     std::string* reason = nullptr,
                                     const TRandomBytes& random = SystemRandomBytes);
[[nodiscard]] bool DecryptDescriptor(int sourceFd, int destinationFd, int hashIndex,
                                     int cipherIndex, std::string_view passPhrase,
                                     std::string* reason = nullptr);

// The bytes a pass phrase is hashed as: Windows-1252 when every character has a byte there
// (the encoding stored files were keyed with), otherwise the UTF-8 text unchanged.
[[nodiscard]] std::string PassPhraseBytes(std::string_view passPhrase);
