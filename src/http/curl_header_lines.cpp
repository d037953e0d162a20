/*
 * Builds what configureTransfer hands libcurl for headers: an owned string list and a User-Agent
 * text with no line-breaking bytes.
 */
#include "http/curl_header_lines.h"

namespace kivo {

CurlSlist makeCurlSlist(const std::vector<Text>& entries) {
    CurlSlist list;
    for (const Text& entry : entries) {
        curl_slist* grown = curl_slist_append(list.get(), entry.c_str());
        if (grown == nullptr) {
            return {};
        }
        (void)list.release();
        list.reset(grown);
    }
    return list;
}

Text wireSafeAgent(std::string_view agent) {
    Text out;
    out.reserve(agent.size());
    for (char c : agent) {
        if (c != '\r' && c != '\n' && c != '\0') {
            out += c;
        }
    }
    return out;
}

}  // namespace kivo
