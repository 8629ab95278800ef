/*
 * Performs one blocking HTTP GET with libcurl, filling a THttpReply with headers and body through
 * one append callback. It returns both the transfer outcome and the HTTP status, so a caller can
 * tell a failed connection from an error status.
 */
#include "support/HttpGet.h"

namespace {

// libcurl write and header callback: appends size*count bytes to the std::string passed as user
// data, and returns that full count so libcurl goes on.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

}  // namespace

THttpReply HttpGet(int port, std::string_view pathAndQuery, const char* userAndPassword,
                   const std::string& from) {
    THttpReply reply;
    CURL* curl = curl_easy_init();
    // The "host!" prefix makes libcurl bind the local end to this address, so the server sees the
    // request come from it.
    const std::string source = "host!" + from;
    curl_easy_setopt(curl, CURLOPT_INTERFACE, source.c_str());
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + std::string(pathAndQuery);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
    if (userAndPassword != nullptr) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERPWD, userAndPassword);
    }
    reply.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_easy_cleanup(curl);
    return reply;
}
