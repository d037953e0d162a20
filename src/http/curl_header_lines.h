// The header lines as libcurl takes them: the entries of its request header
// list, and the agent for its own User-Agent line.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace kivo {

struct CurlSlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistFree>;

// A libcurl string list holding entries in order; empty when there are no
// entries or when memory runs out (entries not empty).
CurlSlist makeCurlSlist(const std::vector<Text>& entries);

// agent without the bytes that would end the User-Agent line early and start
// a line of the agent's choosing (CR, LF) or cut it (NUL); libcurl sends
// the agent it is given as it stands.
Text wireSafeAgent(std::string_view agent);

}  // namespace kivo
