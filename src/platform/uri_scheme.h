#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kavelu::platform {

/// A request a page made on one of the program's URI schemes.
struct SchemeRequest {
    std::string uri;
    /// The URI's path without query or fragment, still percent-encoded.
    std::string path;
};

struct SchemeResponse {
    int status { 200 };
    std::vector<std::pair<std::string, std::string>> headers;
    std::string content_type;
    std::string body;
};

/// Answers a scheme request once, from any thread.
using SchemeResponder = std::function<void(SchemeResponse)>;
/// Called on the main loop for each request of a scheme.
using SchemeHandler = std::function<void(const SchemeRequest&, SchemeResponder)>;

/// The path without its leading slashes: the key that capture pages and shot frames
/// are registered under.
std::string scheme_request_key(const std::string& path);

}
