// Hash functions behind checksums and pass-phrase keys, behind one streaming interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// A message digest fed in pieces. Not thread-safe; one object per stream.
class THashFunction {
  public:
    virtual ~THashFunction() = default;
    virtual void Update(const std::uint8_t* data, std::size_t size) = 0;
    // Writes DigestSize() bytes to digest and starts over for a new message.
    virtual void Final(std::uint8_t* digest) = 0;
    [[nodiscard]] virtual std::size_t DigestSize() const = 0;
};

// The hashes in the order of the pass-phrase hash index stored with encrypted files.
enum class THashKind { Sha1, Sha256, Sha384, Sha512, Md4, Md5, Tiger, RipeMd128, RipeMd160, Haval };

// A fresh hash object of the kind. Never null.
[[nodiscard]] std::unique_ptr<THashFunction> MakeHashFunction(THashKind kind);
