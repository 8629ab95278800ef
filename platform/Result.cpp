/*
 * Turns a failed system call's errno into a TError holding a kind sorted from the code, the code
 * itself and a readable message.
 */
#include "platform/Result.h"

#include <cerrno>
#include <cstring>

namespace {

TErrorKind ErrorKindOf(int code) {
    switch (code) {
        case 0:
            return TErrorKind::None;
        case ENOENT:
        case ENOTDIR:
            return TErrorKind::NotFound;
        case EEXIST:
            return TErrorKind::Exists;
        case EACCES:
        case EPERM:
        case EROFS:
            return TErrorKind::Denied;
        case EINVAL:
        case EISDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return TErrorKind::Invalid;
        default:
            return TErrorKind::Failed;
    }
}

}  // namespace

TError SystemError(std::string_view what, std::string_view subject, int code) {
    TError error;
    // A code of 0 still counts as Failed, so an error made here never has kind None.
    error.Kind = code == 0 ? TErrorKind::Failed : ErrorKindOf(code);
    error.Message = std::string(what) + " " + std::string(subject) + ": " + std::strerror(code);
    error.Code = code;
    return error;
}
