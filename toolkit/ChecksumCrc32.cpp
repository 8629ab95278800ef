/*
 * Computes the reflected CRC-32 in two ways: a slicing-by-8 table loop that takes any length, and
 * on x86-64 CPUs reporting PCLMUL and SSE4.1 a carry-less-multiply fold for the bulk of long
 * inputs. Crc32Update complements the caller's value into the inner register and sends the largest
 * multiple of 16 bytes through the fold when there are at least 64. It then finishes the tail with
 * the tables and complements back. Both paths share the uncomplemented register, so their results
 * chain.
 */
#include "toolkit/ChecksumCrc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;

// Slicing-by-8 tables: table[0] is the classic byte table.
struct TCrcTables {
    // table[t][i] is the register change for byte i followed by t zero bytes, so one step of the
    // loop consumes eight bytes.
    std::array<std::array<std::uint32_t, 256>, 8> table{};
    constexpr TCrcTables() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
            table[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int t = 1; t < 8; ++t)
                table[t][i] = (table[t - 1][i] >> 8) ^ table[0][table[t - 1][i] & 0xFF];
    }
};
constexpr TCrcTables kTables;

// Works on the inner (not complemented) register.
std::uint32_t RegisterByTable(std::uint32_t c, const std::uint8_t* data, std::size_t size) {
    const auto& t = kTables.table;
    while (size >= 8) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, data, 4);
        std::memcpy(&high, data + 4, 4);
        // The register is folded into the first four bytes. The earliest byte has the most bytes
        // after it in the group, so it goes through t[7], and the last byte goes through t[0].
        low ^= c;  // little-endian machine
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^
            t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
        data += 8;
        size -= 8;
    }
    // The remaining 0 to 7 bytes go through the classic table one at a time.
    while (size-- > 0)
        c = t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
#define DROVIX2_CLMUL __attribute__((target("pclmul,sse4.1")))

DROVIX2_CLMUL inline __m128i Load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// x * k folded forward onto the next 128 bits.
DROVIX2_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// Folding with carry-less multiplication (Gopal et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ"), constants for the bit-reflected CRC-32 polynomial.
// Needs size >= 64 and a multiple of 16.
DROVIX2_CLMUL std::uint32_t RegisterByClmul(std::uint32_t c, const std::uint8_t* data,
                                            std::size_t size) {
    alignas(16) static const std::uint64_t kFold4[2] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t kFold1[2] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t kFold64[2] = {0x0163cd6124, 0};
    alignas(16) static const std::uint64_t kBarrett[2] = {0x01db710641, 0x01f7011641};

    // The incoming register is XORed into the first four data bytes, as the table loop does with
    // its first word.
    __m128i x1 = _mm_xor_si128(Load(data), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = Load(data + 16);
    __m128i x3 = Load(data + 32);
    __m128i x4 = Load(data + 48);
    data += 64;
    size -= 64;

    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold4));
    // Four independent 128-bit accumulators each fold 64 bytes ahead on every pass.
    while (size >= 64) {
        x1 = Fold(x1, k, Load(data));
        x2 = Fold(x2, k, Load(data + 16));
        x3 = Fold(x3, k, Load(data + 32));
        x4 = Fold(x4, k, Load(data + 48));
        data += 64;
        size -= 64;
    }

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold1));
    // The four accumulators merge into one, and then the remaining 16-byte blocks are folded in.
    // Nothing is left over, because the caller passes a multiple of 16.
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    while (size >= 16) {
        x1 = Fold(x1, k, Load(data));
        data += 16;
        size -= 16;
    }

    // 128 bits to 64, then Barrett reduction to 32.
    const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x);

    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00);
    x1 = _mm_xor_si128(x1, x);

    k = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x = _mm_and_si128(x1, mask32);
    x = _mm_clmulepi64_si128(x, k, 0x10);
    x = _mm_and_si128(x, mask32);
    x = _mm_clmulepi64_si128(x, k, 0x00);
    x1 = _mm_xor_si128(x1, x);
    // The 32-bit register ends up in lane 1 of the reduced value.
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool HasClmul() {
    // The CPU is tested once, and the static is initialized thread-safely on first use.
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

}  // namespace

std::uint32_t Crc32UpdateByTable(std::uint32_t crc, const std::uint8_t* data,
                                 std::size_t size) noexcept {
    // The caller's CRC is complemented on the way in and out, so a starting crc of 0 gives the
    // all-ones initial register.
    return ~RegisterByTable(~crc, data, size);
}

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t size) noexcept {
    std::uint32_t c = ~crc;
#if defined(__x86_64__)
    if (size >= 64 && HasClmul()) {
        // The size is rounded down to a multiple of 16. For 100 bytes, 96 go through the fold and
        // the last 4 through the table loop. Because size is at least 64, bulk is at least 64 too.
        const std::size_t bulk = size & ~std::size_t{15};
        c = RegisterByClmul(c, data, bulk);
        data += bulk;
        size -= bulk;
    }
#endif
    return ~RegisterByTable(c, data, size);
}

bool Crc32SelfTest() noexcept {
    std::uint8_t bytes[256];
    for (int i = 0; i < 256; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    // This runs the full Crc32Update, so on a CPU with PCLMUL the 256 bytes also exercise the fold
    // path.
    return Crc32Update(0, bytes, sizeof bytes) == 0x29058C73u;
}
