/*
 * Tests the checksum functions. GetCrcFromFile hashes a file with the algorithm chosen by index;
 * it returns the algorithm name, an error flag and an upper-case hex digest through reference
 * parameters, and it traces when asked to. GetFileCrc32 returns CRC-32 text, or empty text on
 * failure. Reference digests come from a tab-separated vector file whose inputs are named there
 * and rebuilt by NamedInput, and the fast CRC-32 path, Crc32Update, is checked against the table
 * version, Crc32UpdateByTable.
 */
#include "toolkit/Checksum.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cryptopp/sha.h>

#include <map>
#include <random>

#include "toolkit/ChecksumCrc32.h"
#include "unit/toolkit/CryptoVectors.h"

namespace {

// Maps the input names used in the vector file to their bytes; the map is built once on the first
// call, and at() throws for an unknown name, which fails the test.
std::string NamedInput(const std::string& name) {
    static const std::map<std::string, std::string> inputs = [] {
        std::string bytes;
        // All 256 byte values, in order.
        for (int i = 0; i < 256; ++i)
            bytes += static_cast<char>(i);
        return std::map<std::string, std::string>{
            {"empty", ""},
            {"abc", "abc"},
            {"a", "a"},
            {"bytes_00_to_FF", bytes},
            {"a_x_1000000", std::string(1000000, 'a')},
            {"message_digest", "message digest"},
            {"abcdbcde...nopq_56", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"},
            {"quick_brown_fox", "The quick brown fox jumps over the lazy dog"},
            {"a_to_z", "abcdefghijklmnopqrstuvwxyz"}};
    }();
    return inputs.at(name);
}

}  // namespace

class ChecksumTest : public TSandboxTest {};

// Hash index column: 0..8 as the checksum index, 9 HAVAL (checksum index 10), "crc32" index 9.
TEST_F(ChecksumTest, EveryAlgorithmMatchesTheReferenceDigestsOfFiles) {
    const auto rows = ReadVectorFile("digests.tsv");
    // The row count is fixed, so a vector that is lost or added is noticed.
    ASSERT_EQ(rows.size(), 99u);
    for (const auto& row : rows) {
        // Column 0 holds the hash index; "9" there means HAVAL and maps to kChecksumHaval, while
        // "crc32" maps to kChecksumCrc32.
        const int index = row[0] == "crc32" ? kChecksumCrc32
                          : row[0] == "9"   ? kChecksumHaval
                                            : std::stoi(row[0]);
        // One file per row, named by index and input name, so rows with the same input do not
        // share a file.
        const fs::path file = MakeFileWithText(Root() / (row[0] + row[2]), NamedInput(row[2]));
        std::string name;
        std::string digest;
        bool error = true;
        GetCrcFromFile(false, file.string(), index, name, error, digest);
        EXPECT_FALSE(error) << row[1] << " " << row[2];
        EXPECT_EQ(name, ChecksumAlgorithmName(index));
        // Column 4 holds the expected digest; columns 1 and 2 only label failures.
        EXPECT_EQ(digest, row[4]) << row[1] << " " << row[2];
    }
}

TEST_F(ChecksumTest, NamesFollowTheIndexAndUnknownIndexesAreMd5) {
    // Index 9 names CRC32 and 10 names Haval; indexes outside 0..10 name MD5.
    const std::pair<int, const char*> cases[] = {
        {0, "SHA1"},   {1, "SHA256"}, {2, "SHA384"},     {3, "SHA512"},     {4, "MD4"},
        {5, "MD5"},    {6, "Tiger"},  {7, "RipeMD-128"}, {8, "RipeMD-160"}, {9, "CRC32"},
        {10, "Haval"}, {11, "MD5"},   {-1, "MD5"}};
    for (const auto& [index, name] : cases)
        EXPECT_EQ(ChecksumAlgorithmName(index), name) << index;

    const fs::path file = MakeFileWithText(Root() / "abc.txt", "abc");
    std::string name;
    std::string digest;
    bool error = true;
    // The unknown index 42 also hashes with MD5, and does not only name it.
    GetCrcFromFile(false, file.string(), 42, name, error, digest);
    EXPECT_EQ(name, "MD5");
    EXPECT_EQ(digest, "900150983CD24FB0D6963F7D28E17F72");
}

TEST_F(ChecksumTest, TracesTheFileAndItsChecksumWithoutPrefix) {
    const fs::path file = MakeFileWithText(Root() / "abc.txt", "abc");
    const std::string path = file.string();
    std::string name;
    std::string digest;
    bool error = true;
    GetCrcFromFile(true, path, 0, name, error, digest);
    // With tracing on there are two lines: the file alone, then the file with its checksum.
    ASSERT_EQ(trace_->Lines().size(), 2u);
    EXPECT_TRUE(trace_->Contains(": GetCrcFromFile " + path));
    EXPECT_TRUE(trace_->Contains(": GetCrcFromFile " + path +
                                 " Checksum: A9993E364706816ABA3E25717850C26C9CD0D89D"));

    // CRC-32 traces only the file.
    trace_->Clear();
    GetCrcFromFile(true, path, kChecksumCrc32, name, error, digest);
    EXPECT_EQ(digest, "352441C2");
    // For the CRC-32 index, only the file line is traced.
    EXPECT_EQ(trace_->Lines().size(), 1u);

    trace_->Clear();
    GetCrcFromFile(false, path, 0, name, error, digest);
    // With tracing off, nothing is traced.
    EXPECT_TRUE(trace_->Lines().empty());
}

TEST_F(ChecksumTest, MissingFileGivesErrorAndNothingElse) {
    std::string name = "old";
    std::string digest = "old";
    bool error = false;
    // A missing file sets error, clears name and digest, and traces nothing, even with tracing on.
    GetCrcFromFile(true, (Root() / "missing").string(), 0, name, error, digest);
    EXPECT_TRUE(error);
    EXPECT_EQ(name, "");
    EXPECT_EQ(digest, "");
    EXPECT_TRUE(trace_->Lines().empty());
    EXPECT_EQ(GetFileCrc32((Root() / "missing").string()), "");
}

// A socket exists as a file but cannot be opened for reading.
TEST_F(ChecksumTest, FileThatCannotBeOpenedTracesTheOpenError) {
    const std::string path = (Root() / "socket").string();
    // Binding a Unix socket at this path creates a socket file there.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    std::string name;
    std::string digest;
    bool error = false;
    GetCrcFromFile(true, path, 1, name, error, digest);
    ::close(fd);
    EXPECT_TRUE(error);
    // The name is set for the chosen index even though opening the file fails.
    EXPECT_EQ(name, "SHA256");
    EXPECT_EQ(digest, "");
    EXPECT_TRUE(
        trace_->Contains("GetCrcFromFile " + path + " , create filestream exception error: "));
    EXPECT_EQ(GetFileCrc32(path), "");
}

// Files larger than one read piece: the digest is the one of the whole content.
TEST_F(ChecksumTest, LargeFilesAreHashedWhole) {
    std::string content(2 * 1024 * 1024 + 12345, '\0');
    // A seeded generator makes the content the same on every run.
    std::mt19937 random(7);
    for (auto& c : content)
        c = static_cast<char>(random());
    const fs::path file = MakeFileWithText(Root() / "large.bin", content);

    std::uint8_t sha[32];
    // Reference SHA-256 from Crypto++, computed over the whole buffer in one call.
    CryptoPP::SHA256().CalculateDigest(sha, reinterpret_cast<const std::uint8_t*>(content.data()),
                                       content.size());
    std::string name;
    std::string digest;
    bool error = true;
    GetCrcFromFile(false, file.string(), 1, name, error, digest);
    EXPECT_EQ(digest, DigestToHex(sha, sizeof sha));

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
    char crc[9];
    // Eight zero-padded upper-case hex digits, the form GetFileCrc32 returns.
    std::snprintf(crc, sizeof crc, "%.8X", Crc32UpdateByTable(0, bytes, content.size()));
    EXPECT_EQ(GetFileCrc32(file.string()), crc);
}

TEST(Crc32, FastPathAgreesWithTheTableForEveryLengthAndPieceSplit) {
    // The self-test must pass before the lengths are compared.
    EXPECT_TRUE(Crc32SelfTest());
    std::vector<std::uint8_t> data(1000);
    std::mt19937 random(1);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random());
    for (std::size_t length = 0; length <= 300; ++length) {
        // Offsets 0, 1 and 7 vary the start address of the data.
        for (std::size_t offset : {0u, 1u, 7u}) {
            const std::uint32_t expected = Crc32UpdateByTable(0, data.data() + offset, length);
            ASSERT_EQ(Crc32Update(0, data.data() + offset, length), expected) << length;
            // Splits at one third and feeds the first CRC back in as the start value for the rest;
            // the result must equal the CRC of the whole run.
            const std::size_t split = length / 3;
            const std::uint32_t first = Crc32Update(0, data.data() + offset, split);
            ASSERT_EQ(Crc32Update(first, data.data() + offset + split, length - split), expected)
                << length << " split " << split;
        }
    }
}
