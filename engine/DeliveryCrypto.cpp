// The encrypted or decrypted work file a destination sends in place of the input.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "engine/Delivery.h"
#include "toolkit/CryptoFile.h"

bool MakeCryptoWorkFile(const TDelivery& d, const std::string& folder, bool encrypt,
                        TUniqueFd& work, bool& changed, std::string& reason) {
    const TRuleSettings& s = d.Settings;
    work.Reset(CreateWorkFile(folder, &reason));
    if (work.Get() < 0)
        return false;
    TUniqueFd source;
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    source.Reset(::open(d.SourceAt.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
    if (source.Get() < 0) {
        reason = "cannot open source: " + std::string(std::strerror(errno));
        return false;
    }
    TFileState state;
    // The opened source must match the state recorded when the delivery began, and a missing
    // recorded state counts as changed too. The call then fails with changed true, so the caller
    // can tell a changed input from an error.
    changed = !d.HaveSourceState || !ReadFileState(source.Get(), state) || !(state == d.SourceState);
    if (changed)
        return false;
    const bool made =
        encrypt ? EncryptDescriptor(source.Get(), work.Get(), s.CryptoHashAlg, s.CryptoCipherAlg,
                                    s.CryptoPassphrase, &reason)
                : DecryptDescriptor(source.Get(), work.Get(), s.CryptoHashAlg, s.CryptoCipherAlg,
                                    s.CryptoPassphrase, &reason);
    // Only the version the delivery began with may go out.
    changed = !ReadFileState(source.Get(), state) || !(state == d.SourceState) ||
              !ReadFileStateAt(d.FolderFd(), d.File.Folder ? d.File.InputName : d.Source, state) ||
              !(state == d.SourceState);
    // Both the open descriptor and the name in the folder (InputName for a folder file, else
    // Source) are checked again after the transform. A file rewritten or replaced meanwhile makes
    // the result false even when made is true.
    return made && !changed;
}

