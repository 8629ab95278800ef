/*
 * Tests EncryptFile and DecryptFile, which write a file as salt, IV and a ciphertext as long as
 * the plaintext, and PassPhraseBytes, which turns a UTF-8 pass phrase into bytes. The vector test
 * feeds the stored salt and IV through FixedRandom so that encryption is repeatable. It then
 * compares the output with vectors.tsv and decrypts the reference ciphertext back. Other tests
 * check file sizes for each cipher, that two encryptions with fresh salts differ, and that the
 * body of a large file is one AES-CBC stream under a SHA-256 key. The rest check failures with
 * their reasons and a link at the destination.
 */
#include "toolkit/CryptoFile.h"

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include <cstring>

#include "toolkit/CipherBlock.h"
#include "unit/toolkit/CryptoVectors.h"

namespace {

// A random source that hands out the given bytes.
TRandomBytes FixedRandom(std::vector<std::uint8_t> bytes) {
    // Each call takes the next size bytes; a request past the end copies nothing and returns
    // false.
    return [bytes, used = std::size_t{0}](std::uint8_t* buffer, std::size_t size) mutable {
        if (used + size > bytes.size())
            return false;
        std::memcpy(buffer, bytes.data() + used, size);
        used += size;
        return true;
    };
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
    return bytes;
}

// Windows-1252 bytes back to UTF-8, the form pass phrases have in the configuration.
std::string Windows1252ToUtf8(const std::vector<std::uint8_t>& bytes) {
    static constexpr char32_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    std::string text;
    for (const auto b : bytes) {
        // Bytes 0x80 to 0x9F go through kHigh; every other byte is used as its own code point.
        const char32_t c = (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : b;
        // Every code point here is below 0x10000, so one to three UTF-8 bytes are enough; 0xE9
        // takes the middle branch and becomes C3 A9.
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else if (c < 0x800) {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | (c >> 12));
            text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

// Long ciphertexts are compared through this digest in the vector test's sha256: rows.
std::string Sha256Hex(const std::string& data) {
    std::vector<std::uint8_t> digest(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(
        digest.data(), reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    return LowerHex(digest);
}

}  // namespace

class CryptoFileTest : public TSandboxTest {
  protected:
    fs::path Plain(std::size_t size, const std::string& name = "plain.bin") {
        const auto bytes = Pattern(size);
        // MakeFileWithText returns the path it wrote, and Plain passes that path back.
        return MakeFileWithText(Root() / name, AsText(bytes));
    }
};

// Every hash x cipher x length written by the reference library: our encryption with the same
// salt and IV gives the same bytes, and our decryption gives the plaintext back.
TEST_F(CryptoFileTest, ReproducesEveryReferenceVectorBothWays) {
    const auto rows = ReadVectorFile("vectors.tsv");
    // The exact count catches a truncated or missing vector file.
    ASSERT_EQ(rows.size(), 1900u);
    int failures = 0;
    int line = 0;
    for (const auto& row : rows) {
        // Fresh names: replacing a file is slow on some file systems.
        const std::string id = std::to_string(++line);
        const fs::path encrypted = Root() / (id + ".crypto");
        const fs::path decrypted = Root() / (id + ".back");
        const int hash = std::stoi(row[0]);
        const int cipher = std::stoi(row[1]);
        // Column 2 holds the pass phrase as Windows-1252 bytes; it is turned back into UTF-8
        // before being passed to EncryptFile.
        const std::string passPhrase = Windows1252ToUtf8(HexBytes(row[2]));
        auto header = HexBytes(row[3]);
        const auto iv = HexBytes(row[4]);
        // The file begins with salt and then IV (checked below), so FixedRandom hands out exactly
        // the stored values.
        header.insert(header.end(), iv.begin(), iv.end());
        const std::size_t length = std::stoul(row[5]);
        const std::string& expected = row[7];
        const std::string label = "hash " + row[0] + " cipher " + row[1] + " length " + row[5];

        const fs::path plain = Plain(length, id + ".plain");
        std::string reason;
        ASSERT_TRUE(EncryptFile(plain.string(), encrypted.string(), hash, cipher, passPhrase,
                                &reason, FixedRandom(header)))
            << label << ": " << reason;
        const std::string written = ReadFile(encrypted);
        // There is no padding: the body is exactly as long as the plaintext, whatever the block
        // size.
        ASSERT_EQ(written.size(), header.size() + length) << label;
        ASSERT_EQ(written.substr(0, header.size()), AsText(header)) << label;
        const std::string cipherText = written.substr(header.size());
        // An expected value is "sha256:" plus a digest for long bodies, "-" for an empty body, and
        // otherwise the whole body in hex; got is rendered the same way.
        const std::string got =
            expected.rfind("sha256:", 0) == 0
                ? "sha256:" + Sha256Hex(cipherText)
                : (length == 0 ? "-" : LowerHex({cipherText.begin(), cipherText.end()}));
        if (got != expected) {
            ADD_FAILURE() << label << " encrypts wrongly";
            // Failures of both checks share this count, and the 21st failure ends the test.
            if (++failures > 20)
                FAIL() << "too many failures";
        }

        // For the short lines decrypt the reference ciphertext itself.
        if (expected.rfind("sha256:", 0) != 0) {
            const auto reference = HexBytes(expected);
            MakeFileWithText(Root() / (id + ".reference"),
                             AsText(header) + std::string(reference.begin(), reference.end()));
        }
        const fs::path toDecrypt =
            expected.rfind("sha256:", 0) == 0 ? encrypted : Root() / (id + ".reference");
        ASSERT_TRUE(
            DecryptFile(toDecrypt.string(), decrypted.string(), hash, cipher, passPhrase, &reason))
            << label << ": " << reason;
        if (ReadFile(decrypted) != ReadFile(plain)) {
            ADD_FAILURE() << label << " decrypts wrongly";
            if (++failures > 20)
                FAIL() << "too many failures";
        }
    }
}

TEST_F(CryptoFileTest, OutputIsSaltIvAndCiphertextOfPlaintextLength) {
    struct TCase {
        int cipher;
        std::size_t plainSize;
        std::uintmax_t fileSize;
    };
    // Sizes are header plus plaintext. 13 bytes give 29, 37 and 21, and an empty file gives 16, 24
    // and 8. So the salt is 8 bytes, and the IV is 8 bytes for cipher 0, 16 for cipher 15 and none
    // for RC4.
    const TCase cases[] = {{0, 13, 29}, {15, 13, 37}, {kCipherRc4, 13, 21},
                           {0, 0, 16},  {15, 0, 24},  {kCipherRc4, 0, 8}};
    for (const auto& c : cases) {
        const fs::path plain = Plain(c.plainSize);
        const fs::path out = Root() / "out.crypto";
        ASSERT_TRUE(EncryptFile(plain.string(), out.string(), 0, c.cipher, "secret"));
        EXPECT_EQ(fs::file_size(out), c.fileSize) << "cipher " << c.cipher;
    }
}

TEST_F(CryptoFileTest, TwoEncryptionsDifferAndBothDecrypt) {
    const fs::path plain = Plain(1000);
    const fs::path first = Root() / "first.crypto";
    const fs::path second = Root() / "second.crypto";
    ASSERT_TRUE(EncryptFile(plain.string(), first.string(), 1, 15, "secret"));
    ASSERT_TRUE(EncryptFile(plain.string(), second.string(), 1, 15, "secret"));
    EXPECT_NE(ReadFile(first), ReadFile(second));
    // The first 8 bytes are the salt, drawn fresh from the default random source on each call.
    EXPECT_NE(ReadFile(first).substr(0, 8), ReadFile(second).substr(0, 8));
    for (const auto& encrypted : {first, second}) {
        const fs::path back = Root() / "back.bin";
        ASSERT_TRUE(DecryptFile(encrypted.string(), back.string(), 1, 15, "secret"));
        EXPECT_EQ(ReadFile(back), ReadFile(plain));
    }
}

// Pieces of a large file chain into one CBC stream: plain AES-CBC over the whole body
// decrypts it (3 MiB, a multiple of the block size, so no partial block).
TEST_F(CryptoFileTest, LargeFileIsOneContinuousCbcStream) {
    const std::size_t size = 3 * 1024 * 1024;
    const fs::path plain = Plain(size);
    const fs::path out = Root() / "out.crypto";
    ASSERT_TRUE(EncryptFile(plain.string(), out.string(), 1, 15, "secret"));
    const std::string written = ReadFile(out);
    // 24 bytes: 8 of salt and a 16-byte IV for cipher 15.
    ASSERT_EQ(written.size(), 24 + size);

    std::uint8_t key[32];
    CryptoPP::SHA256 sha;
    // The key is SHA-256 of the salt followed by the pass phrase bytes, the derivation used with
    // hash 1; the IV is bytes 8 to 23.
    sha.Update(reinterpret_cast<const std::uint8_t*>(written.data()), 8);
    sha.Update(reinterpret_cast<const std::uint8_t*>("secret"), 6);
    sha.Final(key);
    CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption cbc(
        key, sizeof key, reinterpret_cast<const std::uint8_t*>(written.data() + 8));
    std::string decrypted;
    CryptoPP::StringSource(
        written.substr(24), true,
        new CryptoPP::StreamTransformationFilter(cbc, new CryptoPP::StringSink(decrypted),
                                                 CryptoPP::StreamTransformationFilter::NO_PADDING));
    // EXPECT_TRUE keeps both 3 MiB strings out of a failure message.
    EXPECT_TRUE(decrypted == ReadFile(plain));
}

TEST_F(CryptoFileTest, WrongPassPhraseDecryptsToGarbage) {
    const fs::path plain = Plain(100);
    const fs::path out = Root() / "out.crypto";
    const fs::path back = Root() / "back.bin";
    ASSERT_TRUE(EncryptFile(plain.string(), out.string(), 5, 0, "right"));
    // DecryptFile does not detect a wrong pass phrase: it returns true and writes a result of full
    // length that differs from the plaintext.
    ASSERT_TRUE(DecryptFile(out.string(), back.string(), 5, 0, "wrong"));
    EXPECT_EQ(fs::file_size(back), 100u);
    EXPECT_NE(ReadFile(back), ReadFile(plain));
}

TEST_F(CryptoFileTest, FailuresReturnFalseWithAReason) {
    const fs::path plain = Plain(10);
    const fs::path out = Root() / "out.crypto";
    const std::string missing = (Root() / "missing.bin").string();
    std::string reason;

    // Unknown indexes fail before any file is touched.
    EXPECT_FALSE(EncryptFile(plain.string(), out.string(), kCryptoHashCount, 0, "p", &reason));
    EXPECT_FALSE(EncryptFile(plain.string(), out.string(), 0, kCipherCount, "p", &reason));
    EXPECT_FALSE(DecryptFile(plain.string(), out.string(), -1, 0, "p", &reason));
    // None of the three calls created the destination.
    EXPECT_FALSE(fs::exists(out));

    EXPECT_FALSE(EncryptFile(missing, out.string(), 0, 0, "p", &reason));
    EXPECT_NE(reason.find("cannot open source"), std::string::npos) << reason;
    EXPECT_FALSE(EncryptFile(plain.string(), (Root() / "no/dir/out").string(), 0, 0, "p", &reason));
    EXPECT_NE(reason.find("cannot create destination"), std::string::npos) << reason;
    // A random source that fails makes encryption fail.
    EXPECT_FALSE(EncryptFile(plain.string(), out.string(), 0, 0, "p", &reason,
                             [](std::uint8_t*, std::size_t) { return false; }));

    // Ten bytes cannot hold salt and a 16-byte IV.
    EXPECT_FALSE(DecryptFile(plain.string(), out.string(), 0, 15, "p", &reason));
    EXPECT_NE(reason.find("too short"), std::string::npos) << reason;
}

TEST_F(CryptoFileTest, NeverWritesThroughALinkAtTheDestination) {
    const fs::path plain = Plain(10);
    const fs::path victim = MakeFileWithText(Root() / "victim.txt", "keep me");
    const fs::path out = Root() / "work.$1$";
    fs::create_symlink(victim, out);
    std::string reason;
    // out is a link to victim; EncryptFile refuses it rather than writing through it, and victim
    // keeps its text.
    EXPECT_FALSE(EncryptFile(plain.string(), out.string(), 0, 0, "p", &reason));
    EXPECT_EQ(ReadFile(victim), "keep me");
}

TEST(PassPhraseBytes, UsesWindows1252WhenEveryCharacterFitsElseUtf8) {
    struct TCase {
        std::string utf8;
        std::string bytesHex;
    };
    const TCase cases[] = {
        {"password", "70617373776f7264"},
        {"caf\xC3\xA9", "636166e9"},
        {"M\xC3\xBCnchen \xC2\xA3"
         "100 \xC3\xBF\xE2\x82\xAC",
         "4dfc6e6368656e20a331303020ff80"},
        {"\xE2\x80\x9Cq\xE2\x80\x9D \xC5\xA0",
         "93719420"
         "8a"},
        {"\xCE\xA9mega \xC3\xA9", "cea96d65676120c3a9"},  // Greek Omega has no byte there
        {"bad \xC3", "62616420c3"},                       // malformed UTF-8 stays as it is
        {"", "-"},
    };
    for (const auto& c : cases) {
        const std::string bytes = PassPhraseBytes(c.utf8);
        // An empty result is shown as "-" to match the table.
        EXPECT_EQ(bytes.empty() ? "-" : LowerHex({bytes.begin(), bytes.end()}), c.bytesHex)
            << c.utf8;
    }
}
