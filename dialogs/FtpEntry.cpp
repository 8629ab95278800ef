/*
 * Cleans the FTP dialog's typed host and directory, and converts between its boxes and the
 * one-line FTP entry text. Normalising happens before BuildFtpEntry, which joins the fields as
 * given. ReadFtpEntry takes the parsed location and turns its numeric port back into text.
 */
#include "dialogs/FtpEntry.h"

#include <algorithm>

#include "toolkit/FtpSession.h"

std::string TrimText(std::string_view text) {
    // The unsigned cast keeps bytes of 0x80 and above, such as UTF-8 sequences, from counting as
    // blanks.
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

namespace {

std::string ForwardSlashes(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

}  // namespace

// Trims again after each removed "/" so blanks between slashes also go: "host / " trims to "host
// /", drops "/", then trims to "host".
std::string NormalizeFtpHost(std::string_view host) {
    std::string text = ForwardSlashes(TrimText(host));
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
        text = TrimText(text);
    }
    return text;
}

std::string NormalizeFtpDirectory(std::string_view directory) {
    std::string text = ForwardSlashes(TrimText(directory));
    while (!text.empty() && text.back() == '/') text.pop_back();
    if (text.empty() || text.front() != '/') text.insert(text.begin(), '/');
    return text;
}

std::string BuildFtpEntry(const TFtpEntryFields& f) {
    // The port and directory are joined directly, so the directory's leading "/" is the separator:
    // user "a", password "b", host "h", port "21" and directory "/pub" give "[FTP]a:b@h:21/pub".
    return "[FTP]" + f.User + ":" + f.Password + "@" + f.Host + ":" + f.Port + f.Directory;
}

TFtpEntryFields ReadFtpEntry(std::string_view entry) {
    const TFtpLocation location = ParseFtpLocation(entry);
    TFtpEntryFields fields;
    fields.Host = location.Host;
    // The parsed port is a number and the box holds text, so it is converted here.
    fields.Port = std::to_string(location.Port);
    fields.Directory = location.Directory;
    fields.User = location.User;
    fields.Password = location.Password;
    return fields;
}
