/*
 * Answers DNS queries from a script: serve polls the UDP and TCP sockets, reply parses the one
 * question, next picks the scripted answer for the lowered name and the query type, and replyTo
 * builds the message. The scripts and query counts sit behind mutex_, shared by the serving thread
 * and the test's calls to script and queries. TCP connections are served on that same thread, so a
 * UDP query waits while one is open. The constructor starts the thread only after both sockets are
 * bound, and the destructor joins it before closing them.
 */
#include "scripted_dns.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>

#include "text/ascii.h"

namespace kivo::test {
namespace {

constexpr int typeA = 1;
constexpr int typeAaaa = 28;
constexpr int rcodeNxdomain = 3;
constexpr int rcodeServfail = 2;
constexpr std::size_t headerBytes = 12;
// A name's wire form holds at most 255 bytes; more pointers than this is a loop.
constexpr std::size_t maxNameBytes = 255;
constexpr int maxPointers = 16;
// How long a TCP client may take to send its query.
constexpr int tcpWaitMs = 1000;

// The question as received: labels keep their case, and dotted lowers them only for the script
// lookup, so the reply echoes the name unchanged.
struct Question {
    std::vector<std::string> labels;
    int qtype = 0;
    int qclass = 0;
};

int byteAt(std::string_view m, std::size_t i) {
    return static_cast<unsigned char>(m[i]);
}

int u16At(std::string_view m, std::size_t i) {
    return byteAt(m, i) << 8 | byteAt(m, i + 1);
}

void putU16(std::string& out, int v) {
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

// The labels of the name at pos, following compression pointers; pos moves
// past the name where it stands. Nullopt for a name that runs off the
// message, loops or grows too long.
std::optional<std::vector<std::string>> readName(std::string_view m, std::size_t& pos) {
    std::vector<std::string> labels;
    std::size_t p = pos;
    // bytes counts the wire length, starting at 1 for the closing zero byte; for a.b it ends at 1
    // + 2 + 2 = 5.
    std::size_t bytes = 1;
    bool jumped = false;
    for (int pointers = 0;;) {
        if (p >= m.size()) {
            return std::nullopt;
        }
        const int len = byteAt(m, p);
        // A pointer's two bytes hold a 14-bit offset. Only the first pointer moves pos, because
        // the name ends where that pointer stands, and counting pointers stops a loop such as one
        // pointing at itself.
        if ((len & 0xc0) == 0xc0) {
            if (p + 1 >= m.size() || ++pointers > maxPointers) {
                return std::nullopt;
            }
            if (!jumped) {
                pos = p + 2;
            }
            jumped = true;
            p = static_cast<std::size_t>(u16At(m, p) & 0x3fff);
            continue;
        }
        if ((len & 0xc0) != 0) {
            return std::nullopt;  // label types nobody uses
        }
        // The zero label ends the name: a.b written inline from offset 12 as 1 a 1 b 0 leaves pos
        // at 17.
        if (len == 0) {
            if (!jumped) {
                pos = p + 1;
            }
            return labels;
        }
        bytes += static_cast<std::size_t>(len) + 1;
        if (p + 1 + static_cast<std::size_t>(len) > m.size() || bytes > maxNameBytes) {
            return std::nullopt;
        }
        labels.emplace_back(m.substr(p + 1, static_cast<std::size_t>(len)));
        p += 1 + static_cast<std::size_t>(len);
    }
}

// The one question of a standard query; nullopt for anything else.
std::optional<Question> readQuestion(std::string_view m) {
    // Only a query (QR clear) with opcode 0 and exactly one question is taken; responses, other
    // opcodes and multi-question messages get no reply at all.
    if (m.size() < headerBytes || (byteAt(m, 2) & 0x80) != 0 || ((byteAt(m, 2) >> 3) & 0xf) != 0 ||
        u16At(m, 4) != 1) {
        return std::nullopt;
    }
    std::size_t pos = headerBytes;
    auto labels = readName(m, pos);
    // The type and class need four more bytes after the name.
    if (!labels || pos + 4 > m.size()) {
        return std::nullopt;
    }
    return Question{std::move(*labels), u16At(m, pos), u16At(m, pos + 2)};
}

std::string dotted(const std::vector<std::string>& labels) {
    std::string name;
    for (const std::string& label : labels) {
        name.append(name.empty() ? "" : ".").append(asciiLowered(label));
    }
    return name;
}

std::string canonicalName(std::string_view name) {
    if (name.ends_with('.')) {
        name.remove_suffix(1);
    }
    return asciiLowered(name);
}

// The address's bytes when it is of the family qtype asks for; empty if not.
std::string rdataFor(const std::string& address, int qtype) {
    unsigned char bytes[16];
    // Any qtype but A is read as IPv6, so an IPv4 address fails inet_pton for an AAAA query and is
    // left out, as an IPv6 one is for an A query.
    const int family = qtype == typeA ? AF_INET : AF_INET6;
    if (::inet_pton(family, address.c_str(), bytes) != 1) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(bytes), qtype == typeA ? 4 : 16);
}

// Echoes the query's ID and rebuilds the question from its labels. The question therefore always
// starts at offset 12, and the answers can point there even when the query compressed its name.
std::string replyTo(std::string_view query, const Question& q, const DnsAnswer& answer) {
    std::vector<std::string> rdata;
    for (const std::string& address : answer.addresses) {
        if (std::string r = rdataFor(address, q.qtype); !r.empty()) {
            rdata.push_back(std::move(r));
        }
    }
    // An error code sends no answer records even when the answer also lists addresses.
    const int rcode = answer.code == DnsAnswer::Code::nxdomain   ? rcodeNxdomain
                      : answer.code == DnsAnswer::Code::servfail ? rcodeServfail
                                                                 : 0;
    std::string out(query.substr(0, 2));
    // An authoritative answer to a recursive query, recursion available.
    out.push_back(static_cast<char>(0x84 | (byteAt(query, 2) & 0x01)));
    // Recursion available, with the response code in the low bits.
    out.push_back(static_cast<char>(0x80 | rcode));
    // One question and the answers, with no authority or additional records.
    putU16(out, 1);
    putU16(out, rcode == 0 ? static_cast<int>(rdata.size()) : 0);
    putU16(out, 0);
    putU16(out, 0);
    for (const std::string& label : q.labels) {
        out.push_back(static_cast<char>(label.size()));
        out.append(label);
    }
    out.push_back('\0');
    putU16(out, q.qtype);
    putU16(out, q.qclass);
    for (std::size_t i = 0; rcode == 0 && i < rdata.size(); ++i) {
        putU16(out, 0xc000 | static_cast<int>(headerBytes));  // the question's name
        putU16(out, q.qtype);
        // Class 1 whatever class the question named; the 32-bit time to live is written as two
        // zero halves.
        putU16(out, 1);
        putU16(out, 0);  // a time to live of 0: nobody keeps the answer
        putU16(out, 0);
        putU16(out, static_cast<int>(rdata[i].size()));
        out.append(rdata[i]);
    }
    return out;
}

// A socket of the given type on address:port. SO_REUSEADDR lets a new server take the port while
// an earlier one's TCP connections linger in TIME_WAIT. Each step runs only if the ones before it
// succeeded, and any failure closes the socket and throws.
int boundSocket(int type, const std::string& address, int port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const int on = 1;
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        (type == SOCK_STREAM && ::listen(fd, 16) != 0)) {
        if (fd >= 0) {
            ::close(fd);
        }
        throw std::runtime_error("the DNS server cannot bind " + address + ":" +
                                 std::to_string(port));
    }
    return fd;
}

// Reads exactly n bytes, each wait bounded; false on close, error or time-out.
bool readFully(int fd, char* data, std::size_t n) {
    while (n > 0) {
        pollfd p{fd, POLLIN, 0};
        // A poll result of 0 is the time-out, so a client that stops sending frees the serving
        // thread after at most tcpWaitMs per wait.
        if (::poll(&p, 1, tcpWaitMs) <= 0) {
            return false;
        }
        const ssize_t got = ::read(fd, data, n);
        if (got <= 0) {
            return false;
        }
        data += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

// udp_ is bound in the initializer. If the TCP bind then throws, no destructor runs, so udp_ is
// closed here before rethrowing.
ScriptedDns::ScriptedDns(const std::string& address, int port)
    : udp_(boundSocket(SOCK_DGRAM, address, port)) {
    try {
        tcp_ = boundSocket(SOCK_STREAM, address, port);
    } catch (...) {
        ::close(udp_);
        throw;
    }
    // Started last, so serve never sees an unbound socket.
    thread_ = std::thread([this] { serve(); });
}

ScriptedDns::~ScriptedDns() {
    // serve checks stopping_ after each poll slice or TCP query, so join returns soon. The sockets
    // close only afterwards, so the thread never polls a closed descriptor.
    stopping_ = true;
    thread_.join();
    ::close(udp_);
    ::close(tcp_);
}

void ScriptedDns::script(std::string_view name, std::vector<DnsAnswer> answers) {
    const std::lock_guard lock(mutex_);
    // Replacing a script starts both cursors again at its first answer.
    scripts_[canonicalName(name)] = Script{std::move(answers)};
}

int ScriptedDns::queries(std::string_view name) const {
    const std::lock_guard lock(mutex_);
    const auto it = queries_.find(canonicalName(name));
    return it == queries_.end() ? 0 : it->second;
}

DnsAnswer ScriptedDns::next(const std::string& name, int qtype) {
    const std::lock_guard lock(mutex_);
    // Counted before the lookup, so queries for unscripted names count too.
    ++queries_[name];
    const auto it = scripts_.find(name);
    if (it == scripts_.end() || it->second.answers.empty()) {
        return DnsAnswer::nxdomain();
    }
    Script& s = it->second;
    // A scripted name asked for another type gets a reply without records and moves no cursor.
    if (qtype != typeA && qtype != typeAaaa) {
        return DnsAnswer::at({});
    }
    std::size_t& cursor = qtype == typeA ? s.nextA : s.nextAaaa;
    // Past the end, the index is clamped to the last answer: with answers X, Y the A queries get
    // X, Y, Y and so on.
    const DnsAnswer answer = s.answers[std::min(cursor, s.answers.size() - 1)];
    ++cursor;
    return answer;
}

std::string ScriptedDns::reply(std::string_view query) {
    const std::optional<Question> q = readQuestion(query);
    if (!q) {
        return {};
    }
    return replyTo(query, *q, next(dotted(q->labels), q->qtype));
}

void ScriptedDns::serve() {
    while (!stopping_) {
        pollfd fds[2] = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
        // The 20 ms slice bounds how long a stop goes unseen; time-outs and poll errors just loop.
        if (::poll(fds, 2, 20) <= 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            // A datagram longer than 4096 bytes is cut to that size.
            char buffer[4096];
            sockaddr_storage from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(udp_, buffer, sizeof buffer, 0,
                                         reinterpret_cast<sockaddr*>(&from), &fromLen);
            const std::string out =
                n > 0 ? reply(std::string_view(buffer, static_cast<std::size_t>(n))) : "";
            // Queries that get no reply are dropped silently, so their client times out.
            if (!out.empty()) {
                ::sendto(udp_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from),
                         fromLen);
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            // Served inline, one connection at a time, with UDP waiting until that connection
            // ends.
            serveTcp(tcp_);
        }
    }
}

// One connection's queries, each behind its two-byte length, until the
// client closes or stalls.
void ScriptedDns::serveTcp(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char length[2];
    // Each query follows a big-endian two-byte length. A length of 0 gives an empty query, which
    // gets no reply and ends the connection.
    while (!stopping_ && readFully(fd, length, 2)) {
        std::string query(static_cast<std::size_t>(u16At({length, 2}, 0)), '\0');
        if (!readFully(fd, query.data(), query.size())) {
            break;
        }
        std::string out = reply(query);
        if (out.empty()) {
            break;
        }
        std::string framed;
        putU16(framed, static_cast<int>(out.size()));
        framed += out;
        // MSG_NOSIGNAL keeps a client that already closed from raising SIGPIPE; a short send ends
        // the connection.
        if (::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(framed.size())) {
            break;
        }
    }
    ::close(fd);
}

}  // namespace kivo::test
