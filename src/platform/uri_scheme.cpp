/*
 * Turns a path such as "//a/b?x#y" into the key "a/b"; a path of slashes alone gives an empty key.
 */
#include "platform/uri_scheme.h"

namespace kavelu::platform {

std::string scheme_request_key(const std::string& path)
{
    auto first = path.find_first_not_of('/');
    if (first == std::string::npos)
        return {};
    auto end = path.find_first_of("?#", first);
    return path.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

}
