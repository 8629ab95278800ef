/*
 * A factory maps each THashKind to an object behind the streaming THashFunction interface:
 * Crypto++ hashes through one thin template wrapper, MD5 through an OpenSSL EVP context, and HAVAL
 * through THaval256. Callers feed Update any number of times, then Final, after which the same
 * object can hash a new message.
 */
#include "toolkit/CryptoHash.h"

// Crypto++ declares MD4 in its CryptoPP::Weak namespace only when this macro is defined before its
// headers are included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md4.h>
#include <cryptopp/ripemd.h>
#include <cryptopp/sha.h>
#include <cryptopp/tiger.h>

#include <openssl/evp.h>

#include "toolkit/CryptoHaval.h"

namespace {

// Crypto++ hashes give the same digests as the ones files were keyed and checked with.
template <class THash>
class TCryptoppHash : public THashFunction {
  public:
    void Update(const std::uint8_t* data, std::size_t size) override { hash_.Update(data, size); }
    void Final(std::uint8_t* digest) override { hash_.Final(digest); }
    [[nodiscard]] std::size_t DigestSize() const override { return THash::DIGESTSIZE; }

  private:
    THash hash_;
};

// OpenSSL's MD5 is hand-written assembly, a few per cent ahead of Crypto++'s and md5sum's.
class TOpenSslMd5 : public THashFunction {
  public:
    // context_ is allocated by its member initializer before this body runs, so Start can set it
    // up here.
    TOpenSslMd5() { Start(); }
    ~TOpenSslMd5() override { EVP_MD_CTX_free(context_); }
    TOpenSslMd5(const TOpenSslMd5&) = delete;
    TOpenSslMd5& operator=(const TOpenSslMd5&) = delete;
    void Update(const std::uint8_t* data, std::size_t size) override {
        EVP_DigestUpdate(context_, data, size);
    }
    void Final(std::uint8_t* digest) override {
        EVP_DigestFinal_ex(context_, digest, nullptr);
        // Restarting after the digest is written is what lets this object start over for a new
        // message.
        Start();
    }
    // An MD5 digest is 16 bytes.
    [[nodiscard]] std::size_t DigestSize() const override { return 16; }

  private:
    void Start() { EVP_DigestInit_ex(context_, EVP_md5(), nullptr); }
    EVP_MD_CTX* context_ = EVP_MD_CTX_new();
};

}  // namespace

std::unique_ptr<THashFunction> MakeHashFunction(THashKind kind) {
    switch (kind) {
        case THashKind::Sha1:
            return std::make_unique<TCryptoppHash<CryptoPP::SHA1>>();
        case THashKind::Sha256:
            return std::make_unique<TCryptoppHash<CryptoPP::SHA256>>();
        case THashKind::Sha384:
            return std::make_unique<TCryptoppHash<CryptoPP::SHA384>>();
        case THashKind::Sha512:
            return std::make_unique<TCryptoppHash<CryptoPP::SHA512>>();
        case THashKind::Md4:
            return std::make_unique<TCryptoppHash<CryptoPP::Weak::MD4>>();
        case THashKind::Md5:
            return std::make_unique<TOpenSslMd5>();
        case THashKind::Tiger:
            return std::make_unique<TCryptoppHash<CryptoPP::Tiger>>();
        case THashKind::RipeMd128:
            return std::make_unique<TCryptoppHash<CryptoPP::RIPEMD128>>();
        case THashKind::RipeMd160:
            return std::make_unique<TCryptoppHash<CryptoPP::RIPEMD160>>();
        // Breaking out to the final return means any value with no case of its own, including one
        // cast from an out-of-range index, yields a HAVAL object, so the result is never null.
        case THashKind::Haval:
            break;
    }
    return std::make_unique<THaval256>();
}
