/*
 * Generates an RC4 keystream whose permutation is built once in the constructor and then carried
 * across every Process call. The counters i and j and the byte position restart at every 8192-byte
 * boundary of the whole stream, so a stream must be fed in order through one object.
 */
#include "toolkit/CipherRc4.h"

#include <algorithm>
#include <utility>

#include <cryptopp/misc.h>

TRc4Stream::TRc4Stream(const std::uint8_t* key, std::size_t keySize) {
    for (int i = 0; i < 256; ++i)
        state_[std::size_t(i)] = std::uint8_t(i);
    // An empty key keeps the identity permutation and avoids the modulo by zero in the loop below.
    if (keySize == 0)
        return;
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = std::uint8_t(j + state_[i] + key[i % keySize]);
        std::swap(state_[i], state_[j]);
    }
}

TRc4Stream::~TRc4Stream() {
    CryptoPP::SecureWipeArray(state_.data(), state_.size());
}

void TRc4Stream::Process(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        if (position_ == kRestartInterval) {
            position_ = 0;
            i_ = 0;
            j_ = 0;
        }
        // A run never crosses a boundary: at position 8000 with 500 bytes left, 192 bytes are
        // done, the counters reset, then the other 308 follow.
        const std::size_t run = std::min(size, kRestartInterval - position_);
        std::uint8_t i = i_;
        std::uint8_t j = j_;
        for (std::size_t n = 0; n < run; ++n) {
            i = std::uint8_t(i + 1);
            j = std::uint8_t(j + state_[i]);
            std::swap(state_[i], state_[j]);
            out[n] = in[n] ^ state_[std::uint8_t(state_[i] + state_[j])];
        }
        i_ = i;
        j_ = j;
        position_ += run;
        in += run;
        out += run;
        size -= run;
    }
}
