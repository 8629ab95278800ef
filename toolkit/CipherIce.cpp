/*
 * Implements the ICE family, a Feistel cipher on 64-bit big-endian blocks with 8 rounds at level 0
 * and 16 rounds per level above that. The four S-boxes are built once from the modulus and XOR
 * tables using GF(2^8) seventh powers and a bit permutation, and every instance shares them. The
 * constructor turns the zero-padded key into a schedule of three-word subkeys. EncryptBlock runs
 * that schedule forwards through RoundFunction, and DecryptBlock runs it backwards.
 */
#include "toolkit/CipherIce.h"

#include <array>

namespace {

constexpr int kModulus[4][4] = {
    {333, 313, 505, 369}, {379, 375, 319, 391}, {361, 445, 451, 397}, {397, 425, 395, 505}};
constexpr int kXor[4][4] = {{0x83, 0x85, 0x9b, 0xcd},
                            {0xcc, 0xa7, 0xad, 0x41},
                            {0x4b, 0x2e, 0xd4, 0x33},
                            {0xea, 0xcb, 0x2e, 0x04}};
constexpr std::uint32_t kPermutation[32] = {
    0x00000001, 0x00000080, 0x00000400, 0x00002000, 0x00080000, 0x00200000, 0x01000000, 0x40000000,
    0x00000008, 0x00000020, 0x00000100, 0x00004000, 0x00010000, 0x00800000, 0x04000000, 0x20000000,
    0x00000004, 0x00000010, 0x00000200, 0x00008000, 0x00020000, 0x00400000, 0x08000000, 0x10000000,
    0x00000002, 0x00000040, 0x00000800, 0x00001000, 0x00040000, 0x00100000, 0x02000000, 0x80000000};
constexpr int kKeyRotation[16] = {0, 1, 2, 3, 2, 1, 3, 0, 1, 3, 2, 0, 3, 1, 0, 2};

// Multiplication in GF(2^8) modulo m.
constexpr unsigned GaloisMultiply(unsigned a, unsigned b, unsigned m) {
    unsigned result = 0;
    // Multiplication is done by shift and add. a is XORed with m whenever the shift makes it reach
    // 256, which keeps it to eight bits for moduli between 256 and 511.
    while (b != 0) {
        if (b & 1)
            result ^= a;
        a <<= 1;
        b >>= 1;
        if (a >= 256)
            a ^= m;
    }
    return result;
}

constexpr unsigned GaloisPower7(unsigned b, unsigned m) {
    if (b == 0)
        return 0;
    // The steps compute b^2, then b^3, then b^6, and finally b * b^6 = b^7.
    unsigned x = GaloisMultiply(b, b, m);
    x = GaloisMultiply(b, x, m);
    x = GaloisMultiply(x, x, m);
    return GaloisMultiply(b, x, m);
}

constexpr std::uint32_t Permute(std::uint32_t x) {
    std::uint32_t result = 0;
    for (int bit = 0; x != 0; ++bit, x >>= 1)
        if (x & 1)
            result |= kPermutation[bit];
    return result;
}

struct TIceSboxes {
    std::array<std::array<std::uint32_t, 1024>, 4> box{};
    constexpr TIceSboxes() {
        for (unsigned i = 0; i < 1024; ++i) {
            // The ten index bits split into an 8-bit column from bits 1-8 and a 2-bit row from
            // bits 0 and 9. For example, i = 0x201 gives row 3 and column 0.
            const unsigned column = (i >> 1) & 0xff;
            const unsigned row = (i & 0x1) | ((i & 0x200) >> 8);
            for (int s = 0; s < 4; ++s) {
                const std::uint32_t x =
                    GaloisPower7(column ^ unsigned(kXor[s][row]), unsigned(kModulus[s][row]));
                // Box s places its 8-bit result in byte s counted from the top, so each box feeds
                // its own byte into Permute.
                box[s][i] = Permute(x << (24 - 8 * s));
            }
        }
    }
};

const TIceSboxes& Sboxes() {
    static const TIceSboxes boxes;
    return boxes;
}

}  // namespace

TIceCipher::TIceCipher(int level, const std::uint8_t* key, std::size_t keySize) : TBlockCipher(8) {
    // Level 0 uses one 8-byte key part and 8 rounds; level 2 uses 16 bytes and 32 rounds. Key
    // bytes beyond size * 8 are ignored.
    const int size = level < 1 ? 1 : level;
    const int rounds = level < 1 ? 8 : level * 16;
    schedule_.resize(static_cast<std::size_t>(rounds));
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(size) * 8, 0);
    for (std::size_t i = 0; i < keySize && i < padded.size(); ++i)
        padded[i] = key[i];

    for (int i = 0; i < size; ++i) {
        std::uint16_t keyBits[4];
        for (int j = 0; j < 4; ++j)
            keyBits[3 - j] = std::uint16_t((padded[std::size_t(i * 8 + j * 2)] << 8) |
                                           padded[std::size_t(i * 8 + j * 2 + 1)]);
        BuildSchedule(keyBits, i * 8, kKeyRotation);
        // The same keyBits carry on into the second call, which fills subkeys from the far end. At
        // level 2, part 0 fills subkeys 0-7 and 24-31, and part 1 fills 8-15 and 16-23.
        if (rounds > 8)
            BuildSchedule(keyBits, rounds - 8 - i * 8, kKeyRotation + 8);
    }
}

void TIceCipher::BuildSchedule(std::uint16_t* keyBits, int first, const int* rotation) {
    for (int i = 0; i < 8; ++i) {
        TSubkey& subkey = schedule_[std::size_t(first + i)];
        subkey = {};
        for (int j = 0; j < 15; ++j) {
            std::uint32_t& current = subkey.value[j % 3];
            for (int k = 0; k < 4; ++k) {
                std::uint16_t& bits = keyBits[(rotation[i] + k) & 3];
                const unsigned bit = bits & 1u;
                current = (current << 1) | bit;
                // The used bit is complemented into the top of its key word, so the word rotates
                // right and later subkeys see changed bits. This is why the call order matters.
                bits = std::uint16_t((bits >> 1) | ((bit ^ 1u) << 15));
            }
        }
    }
}

namespace {

std::uint32_t RoundFunction(std::uint32_t p, const std::uint32_t* subkey) {
    const auto& s = Sboxes().box;
    // Expand each half to 20 bits, swap the bits the salt selects, add the key.
    const std::uint32_t left = ((p >> 16) & 0x3ff) | (((p >> 14) | (p << 18)) & 0xffc00);
    const std::uint32_t right = (p & 0x3ff) | ((p << 2) & 0xffc00);
    // subkey[2] selects the bit positions where left and right are exchanged before the other two
    // key words are XORed in.
    std::uint32_t al = subkey[2] & (left ^ right);
    std::uint32_t ar = al ^ right;
    al ^= left;
    al ^= subkey[0];
    ar ^= subkey[1];
    return s[0][al >> 10] | s[1][al & 0x3ff] | s[2][ar >> 10] | s[3][ar & 0x3ff];
}

}  // namespace

void TIceCipher::EncryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint32_t l = LoadBe32(in);
    std::uint32_t r = LoadBe32(in + 4);
    // The schedule length is always even (8 rounds, or 16 per level), so rounds run in pairs, and
    // the halves are stored back swapped.
    for (std::size_t i = 0; i < schedule_.size(); i += 2) {
        l ^= RoundFunction(r, schedule_[i].value);
        r ^= RoundFunction(l, schedule_[i + 1].value);
    }
    StoreBe32(r, out);
    StoreBe32(l, out + 4);
}

void TIceCipher::DecryptBlock(const std::uint8_t* in, std::uint8_t* out) const {
    std::uint32_t l = LoadBe32(in);
    std::uint32_t r = LoadBe32(in + 4);
    for (std::size_t i = schedule_.size(); i >= 2; i -= 2) {
        l ^= RoundFunction(r, schedule_[i - 1].value);
        r ^= RoundFunction(l, schedule_[i - 2].value);
    }
    StoreBe32(r, out);
    StoreBe32(l, out + 4);
}
