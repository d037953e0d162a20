/*
 * Turns a proxy list into a route for one request. The list is split into entries, each either
 * bare or tagged with a lower-cased scheme, and chooseProxy picks the entry for the request's
 * scheme, else the first bare one.
 */
#include "http/proxy_list.h"

#include <vector>

namespace kivo {
namespace {

struct ProxyEntry {
    Text scheme;  // empty: every scheme
    Text server;
};

// Items are separated by any blank, semicolon or tab, and runs of separators leave empty items
// that are skipped. For example, "HTTP=a:1;b:2" gives {http, a:1} and {"", b:2}.
std::vector<ProxyEntry> parseProxyList(std::string_view list) {
    std::vector<ProxyEntry> entries;
    size_t pos = 0;
    while (pos < list.size()) {
        const size_t end = list.find_first_of(" ;\t", pos);
        const std::string_view item = list.substr(pos, end == list.npos ? list.npos : end - pos);
        pos = end == list.npos ? list.size() : end + 1;
        if (item.empty()) {
            continue;
        }
        const size_t eq = item.find('=');
        if (eq == item.npos) {
            entries.push_back({Text(), Text(item)});
        } else {
            entries.push_back({toLowerCase(item.substr(0, eq)), Text(item.substr(eq + 1))});
        }
    }
    return entries;
}

}  // namespace

ProxyChoice chooseProxy(const std::optional<Text>& list, bool secure) {
    if (!list) {
        return {};
    }
    const std::vector<ProxyEntry> entries = parseProxyList(*list);
    // An empty list, or one holding only "http=", names no server, so the system settings decide
    // instead of a direct connection.
    bool namesServer = false;
    for (const ProxyEntry& e : entries) {
        namesServer = namesServer || !e.server.empty();
    }
    if (!namesServer) {
        return {ProxyRoute::systemSettings, Text()};
    }
    const std::string_view scheme = secure ? "https" : "http";
    const ProxyEntry* generic = nullptr;
    // A scheme entry wins over a bare one wherever it stands, and a scheme entry with an empty
    // server is passed over. For example, "b:2 https=c:3" with secure gives c:3.
    for (const ProxyEntry& e : entries) {
        if (e.scheme == scheme && !e.server.empty()) {
            return {ProxyRoute::server, e.server};
        }
        if (e.scheme.empty() && generic == nullptr) {
            generic = &e;
        }
    }
    if (generic != nullptr) {
        return {ProxyRoute::server, generic->server};
    }
    return {};
}

}  // namespace kivo
