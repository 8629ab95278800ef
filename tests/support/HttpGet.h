// A plain HTTP GET against a local server (libcurl), for the status server tests.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

struct THttpReply {
    CURLcode code = CURLE_OK;  // transfer outcome
    long status = 0;           // HTTP status, 0 when none came
    std::string headers;
    std::string body;
};

// GETs http://127.0.0.1:port + pathAndQuery (no proxy, 60 s at most), with basic
// authentication when userAndPassword ("user:password") is given. from: the client's loopback
// address (the server caps the connections of each address).
THttpReply HttpGet(int port, std::string_view pathAndQuery, const char* userAndPassword = nullptr,
                   const std::string& from = "127.0.0.1");
