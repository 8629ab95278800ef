// RC4 as stored files were written: the counters restart every 8192 bytes of the stream.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Standard RC4 key schedule; the permutation carries over the whole stream, but i and j start
// again at 0 at every multiple of 8192 bytes (the writer enciphered files in such pieces).
class TRc4Stream {
  public:
    static constexpr std::size_t kRestartInterval = 8192;

    TRc4Stream(const std::uint8_t* key, std::size_t keySize);
    ~TRc4Stream();
    // Enciphers or deciphers the next size bytes of the stream; in and out may be equal.
    void Process(const std::uint8_t* in, std::uint8_t* out, std::size_t size);

  private:
    std::array<std::uint8_t, 256> state_{};
    std::uint8_t i_ = 0;
    std::uint8_t j_ = 0;
    std::size_t position_ = 0;  // within the current 8192-byte piece
};
