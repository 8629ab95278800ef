/*
 * Normalizes path texts for local and FTP use: most helpers trim, turn "\\" into "/" and add or
 * strip a leading or trailing "/", each working on a fresh copy. StaysInside and JoinRelative
 * handle relative paths. EnsureDir creates a local folder through std::filesystem, and TempDir and
 * TempExtension name temporary locations. No function keeps state between calls.
 */
#include "toolkit/PathFunctions.h"

#include <cstdlib>
#include <filesystem>

#include "platform/TextCase.h"

namespace {

std::string Replace(std::string_view text, char from, char to) {
    std::string result(text);
    for (auto& c : result)
        if (c == from)
            c = to;
    return result;
}

}  // namespace

std::string LocalDir(std::string_view path) {
    // For example, " a\\b " becomes "a/b/"; a blank path stays empty rather than becoming "/".
    std::string result = Replace(TrimView(path), '\\', '/');
    if (!result.empty() && result.back() != '/')
        result += '/';
    return result;
}

std::string WithTrailingSlash(std::string_view path) {
    // Neither trims nor converts backslashes, unlike LocalDir.
    std::string result(path);
    if (!result.empty() && result.back() != '/')
        result += '/';
    return result;
}

std::string LocalRooted(std::string_view path) {
    std::string result = Replace(TrimView(path), '\\', '/');
    if (!result.empty() && result.front() != '/')
        result.insert(result.begin(), '/');
    return result;
}

std::string FtpDir(std::string_view path) {
    std::string result = Replace(TrimView(path), '\\', '/');
    if (!result.empty() && result.back() != '/')
        result += '/';
    return result;
}

std::string FtpRelative(std::string_view path) {
    std::string result = Replace(TrimView(path), '\\', '/');
    // Leading "/" and blank or control bytes are skipped together, so "/ /a" gives "a".
    size_t start = 0;
    while (start < result.size() &&
           (result[start] == '/' || static_cast<unsigned char>(result[start]) <= ' '))
        ++start;
    return result.substr(start);
}

std::string FtpRooted(std::string_view path) {
    std::string result = Replace(TrimView(path), '\\', '/');
    if (!result.empty() && result.front() != '/')
        result.insert(result.begin(), '/');
    return result;
}

std::string FtpBare(std::string_view path) {
    std::string result = Replace(TrimView(path), '\\', '/');
    // Every trailing slash goes, so "/" gives an empty text.
    while (!result.empty() && result.back() == '/')
        result.pop_back();
    return result;
}

bool StaysInside(std::string_view relative) {
    // depth counts the folders entered below the start; empty parts and "." leave it unchanged.
    // "a/../../b" fails at the second "..", while "a/./b/.." stays inside.
    int depth = 0;
    while (true) {
        const auto slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        if (part == "..") {
            if (depth == 0)
                return false;
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        if (slash == std::string_view::npos)
            return true;
        relative.remove_prefix(slash + 1);
    }
}

std::string JoinRelative(std::string_view folder, std::string_view name) {
    // Trailing slashes of folder are dropped, so "a//" and "b" give "a/b"; an empty folder gives
    // the name alone.
    while (!folder.empty() && folder.back() == '/')
        folder.remove_suffix(1);
    return folder.empty() ? std::string(name) : std::string(folder) + "/" + std::string(name);
}

std::string StripRoot(std::string_view root, std::string_view path) {
    const std::string_view trimmedRoot = TrimView(root);
    const std::string_view trimmedPath = TrimView(path);
    // The root is a plain text prefix of the trimmed path; a path that does not begin with it
    // comes back trimmed but otherwise unchanged.
    if (trimmedPath.starts_with(trimmedRoot))
        return std::string(trimmedPath.substr(trimmedRoot.size()));
    return std::string(trimmedPath);
}

std::string NoTrailingSlash(std::string_view path) {
    std::string result(TrimView(path));
    // Both separators are stripped, but one character always remains, so "/" stays "/" and a lone
    // "\\" becomes "/".
    while (result.size() > 1 && (result.back() == '/' || result.back() == '\\'))
        result.pop_back();
    if (result == "\\")
        result = "/";
    return result;
}

std::string NoTrailingColons(std::string_view path) {
    std::string result(TrimView(path));
    while (!result.empty() && result.back() == ':')
        result.pop_back();
    return result;
}

std::string NoLeadingColons(std::string_view path) {
    std::string_view result = TrimView(path);
    while (!result.empty() && result.front() == ':')
        result.remove_prefix(1);
    return std::string(result);
}

bool EnsureDir(std::string_view path) {
    std::string folder(TrimView(path));
    // A single "/" is kept, so the root folder is checked rather than emptied.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty())
        return false;
    // The error_code overloads report failure through error instead of throwing. The result comes
    // from the second is_directory, so a folder made concurrently counts as success, and a file at
    // the path gives false.
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    std::filesystem::create_directories(folder, error);
    return std::filesystem::is_directory(folder, error);
}

std::string TempDir() {
    const char* env = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to "/tmp"; NoTrailingSlash then removes trailing
    // slashes.
    std::string folder = (env != nullptr && *env != '\0') ? env : "/tmp";
    return NoTrailingSlash(folder);
}

std::string TempExtension(int fileId) {
    // For example, 2 gives ".$2$".
    return ".$" + std::to_string(fileId) + "$";
}
