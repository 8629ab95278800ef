/*
 * Checks the block ciphers and the RC4 stream against stored vectors. The first test reads kat.tsv
 * through ReadVectorFile, builds each cipher by index with MakeBlockCipher, encrypts the row's
 * plaintext and decrypts the row's expected ciphertext. The second checks that out-of-range
 * indexes give no cipher and an error. The third compares RC4 output made in one call with output
 * made in uneven pieces.
 */
#include <map>

#include "toolkit/CipherBlock.h"
#include "toolkit/CipherRc4.h"
#include "unit/toolkit/CryptoVectors.h"

// Each row's expected value is what stored files were written with, which for TEA, RC2 and
// MARS differs from the algorithm's published vectors.
TEST(CipherKat, EveryBlockCipherMatchesTheReferenceLibraryBothWays) {
    // Row names map to the index MakeBlockCipher takes; at() throws on a name that is not listed,
    // which ends the test.
    const std::map<std::string, int> indexOf = {
        {"Blowfish", 0}, {"CAST-128", 1}, {"CAST-256", 2}, {"DES", 3},  {"3DES", 4},
        {"ICE", 5},      {"Thin-ICE", 6}, {"ICE-2", 7},    {"IDEA", 8}, {"MARS", 9},
        {"MISTY1", 10},  {"RC2", 11},     {"RC5", 13},     {"RC6", 14}, {"Rijndael", 15},
        {"Serpent", 16}, {"TEA", 17},     {"Twofish", 18}};
    const auto rows = ReadVectorFile("kat.tsv");
    // A missing file yields no rows, so this also catches a wrong data path.
    ASSERT_GT(rows.size(), 50u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0] + " " + row[1]);
        const int index = indexOf.at(row[0]);
        const auto key = HexBytes(row[2]);
        const auto plain = HexBytes(row[3]);
        const auto expected = HexBytes(row[5]);
        std::string error;
        const auto cipher = MakeBlockCipher(index, key.data(), key.size(), error);
        ASSERT_NE(cipher, nullptr) << error;
        ASSERT_EQ(cipher->BlockSize(), plain.size());
        std::vector<std::uint8_t> out(plain.size());
        cipher->EncryptBlock(plain.data(), out.data());
        EXPECT_EQ(LowerHex(out), LowerHex(expected));
        // Decrypting the stored ciphertext rather than our own output checks decryption on its
        // own.
        cipher->DecryptBlock(expected.data(), out.data());
        EXPECT_EQ(LowerHex(out), LowerHex(plain));
    }
}

TEST(CipherKat, UnknownIndexesGiveNoCipher) {
    const std::uint8_t key[16] = {};
    for (const int index : {-1, kCipherRc4, kCipherCount}) {
        std::string error;
        EXPECT_EQ(MakeBlockCipher(index, key, sizeof key, error), nullptr) << index;
        EXPECT_FALSE(error.empty());
    }
}

TEST(CipherKat, Rc4RestartsItsCountersEvery8192BytesWhateverThePieces) {
    const std::uint8_t key[] = {'K', 'e', 'y'};
    // Zero input makes the output the bare keystream.
    std::vector<std::uint8_t> zeros(20000, 0);
    std::vector<std::uint8_t> whole(zeros.size());
    TRc4Stream(key, sizeof key).Process(zeros.data(), whole.data(), zeros.size());
    // Standard RC4 keystream of "Key" starts EB 9F 77 81 B7 34 CA 72 A7 19.
    EXPECT_EQ(LowerHex({whole.begin(), whole.begin() + 10}), "eb9f7781b734ca72a719");

    std::vector<std::uint8_t> pieces(zeros.size());
    TRc4Stream stream(key, sizeof key);
    std::size_t done = 0;
    // The pieces sum to 20000 and end at 1, 8191, 8194, 18194 and 20000, so one cut falls on each
    // side of the 8192 mark and one piece spans 16384.
    for (const std::size_t piece : {1u, 8190u, 3u, 10000u, 1806u}) {
        stream.Process(zeros.data() + done, pieces.data() + done, piece);
        done += piece;
    }
    ASSERT_EQ(done, zeros.size());
    EXPECT_EQ(pieces, whole);
}
