// A DNS server whose answers a test writes: per name a sequence of answers,
// one taken by each query, so that a name can change its answer between two
// look-ups (rebinding) or fail before it resolves. Answers A and AAAA over
// UDP and TCP with a time to live of 0, so that no resolver keeps them.
// Meant for a network of the test's own (test_network.h), where the
// system's resolver asks nobody else.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kivo::test {

// One answer to one query for a name.
struct DnsAnswer {
    enum class Code { addresses, nxdomain, servfail };
    Code code = Code::addresses;
    // Numeric IPv4 and IPv6 addresses: an A query gets the IPv4 ones, an
    // AAAA query the IPv6 ones; none of the asked family is an empty answer.
    std::vector<std::string> addresses;

    static DnsAnswer at(std::vector<std::string> addresses) {
        return {Code::addresses, std::move(addresses)};
    }
    static DnsAnswer nxdomain() { return {Code::nxdomain, {}}; }
    static DnsAnswer servfail() { return {Code::servfail, {}}; }
};

class ScriptedDns {
  public:
    // Serves on address:port (numeric IPv4) from a thread of its own until
    // destroyed; throws when it cannot bind.
    explicit ScriptedDns(const std::string& address = "127.0.0.53", int port = 53);
    ~ScriptedDns();
    ScriptedDns(const ScriptedDns&) = delete;
    ScriptedDns& operator=(const ScriptedDns&) = delete;

    // What the queries for name (any case, a trailing dot or not) get, in
    // order; the last answer stays once the others are used. A and AAAA
    // queries each go through the sequence on their own, as a resolver asks
    // both for one look-up. A name without a script does not exist.
    void script(std::string_view name, std::vector<DnsAnswer> answers);
    // Every query for name so far, of any type.
    int queries(std::string_view name) const;

  private:
    struct Script {
        std::vector<DnsAnswer> answers;
        std::size_t nextA = 0;
        std::size_t nextAaaa = 0;
    };

    void serve();
    void serveTcp(int listener);
    // The reply to one query; empty when the query is not one to answer.
    std::string reply(std::string_view query);
    // The answer the next query of qtype for name gets (counting it).
    DnsAnswer next(const std::string& name, int qtype);

    int udp_ = -1;
    int tcp_ = -1;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, Script> scripts_;
    std::map<std::string, int> queries_;  // by name, scripted or not
    std::thread thread_;
};

}  // namespace kivo::test
