// Command-line front of the checksum and encryption routines, for the side-by-side timing
// against system tools in compare-crypto.sh:
//   bench_CryptoFileTool hash INDEX FILE
//   bench_CryptoFileTool encrypt|decrypt HASH CIPHER PASSPHRASE SOURCE DESTINATION
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/Checksum.h"
#include "toolkit/CryptoFile.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "hash") == 0) {
        std::string name;
        std::string digest;
        bool error = true;
        GetCrcFromFile(false, argv[3], std::atoi(argv[2]), name, error, digest);
        if (error)
            return 1;
        std::printf("%s  %s (%s)\n", digest.c_str(), argv[3], name.c_str());
        return 0;
    }
    if (argc == 7 &&
        (std::strcmp(argv[1], "encrypt") == 0 || std::strcmp(argv[1], "decrypt") == 0)) {
        std::string reason;
        const int hash = std::atoi(argv[2]);
        const int cipher = std::atoi(argv[3]);
        const bool ok = std::strcmp(argv[1], "encrypt") == 0
                            ? EncryptFile(argv[5], argv[6], hash, cipher, argv[4], &reason)
                            : DecryptFile(argv[5], argv[6], hash, cipher, argv[4], &reason);
        if (!ok)
            std::fprintf(stderr, "%s\n", reason.c_str());
        return ok ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: %s hash INDEX FILE | encrypt|decrypt HASH CIPHER PASSPHRASE SOURCE "
                 "DESTINATION\n",
                 argv[0]);
    return 2;
}
