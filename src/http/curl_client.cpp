#include "http/curl_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "http/proxy_list.h"
#include "http/raw_header_block.h"
#include "http/request_target.h"

namespace kivo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Longest wait inside one pump step: bounds how late a cancel is noticed.
constexpr milliseconds pollSlice{20};

void initCurlOnce() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialised;
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        return fold(x) == fold(y);
    });
}

// The header name of line, without blanks around it.
std::string_view headerName(std::string_view line) {
    std::string_view name = line.substr(0, line.find(':'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.remove_suffix(1);
    }
    return name;
}

// The caller's header text as separate lines. Every CR and LF ends a line, so
// no stray line break can reach the wire inside a line.
std::vector<std::string_view> headerLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == text.npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        if (line.find_first_not_of(" \t") != line.npos) {
            lines.push_back(line);
        }
        pos = end + 1;
    }
    return lines;
}

// The header lines as curl sends them. Lines curl would add on its own and
// that the caller did not write are suppressed, so the request carries what
// the header text says and nothing more.
Slist buildHeaderList(std::string_view text) {
    Slist list;
    auto append = [&list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown != nullptr) {
            (void)list.release();
            list.reset(grown);
        }
    };
    const std::vector<std::string_view> lines = headerLines(text);
    for (std::string_view line : lines) {
        append(std::string(line));
    }
    for (std::string_view own : {"Accept", "Expect", "Content-Type"}) {
        bool written = std::any_of(lines.begin(), lines.end(), [own](std::string_view line) {
            return equalsIgnoringCase(headerName(line), own);
        });
        if (!written) {
            append(std::string(own) + ":");
        }
    }
    return list;
}

// The agent without bytes that would end the User-Agent line early.
Text wireSafe(std::string_view agent) {
    Text out;
    for (char c : agent) {
        if (c != '\r' && c != '\n' && c != '\0') {
            out += c;
        }
    }
    return out;
}

}  // namespace

struct CurlClientState {
    CurlClientOptions options;
    SessionOptions session;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    bool connected = false;
    Text host;
    int port = 0;
    bool requestOpen = false;
    Text verb;
    Text path;
    RequestFlags flags = 0;
    Text error;

    // The transfer under way.
    bool added = false;  // easy is attached to multi
    bool finished = true;
    bool failed = true;
    Text failReason;  // our own reason for aborting, preferred over curl's text
    Bytes body;       // curl reads the request body from here
    Slist headerList;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    RawHeaderBlock headers;
    long long headerBytes = 0;
    long long bodyBytes = 0;
    Bytes pending;  // received body bytes not yet handed out
    size_t pendingPos = 0;
    // The caller's buffer while read() waits for data: curl writes into it
    // directly, and only what does not fit goes to pending.
    unsigned char* target = nullptr;
    size_t targetRoom = 0;
    size_t targetFilled = 0;
    bool stallArmed = false;
    Clock::time_point lastActivity;
    curl_off_t uploaded = 0;

    size_t pendingLeft() const { return pending.size() - pendingPos; }
    // Body bytes ready for the caller, in its buffer or in pending.
    bool haveData() const { return targetFilled > 0 || pendingLeft() > 0; }
    void touch() { lastActivity = Clock::now(); }
    bool cancelled() const {
        return session.cancel != nullptr && session.cancel->load(std::memory_order_relaxed);
    }
};

namespace {

size_t onHeaderLine(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<CurlClientState*>(user);
    const size_t n = size * count;
    try {
        s.touch();
        s.headerBytes += static_cast<long long>(n);
        if (s.headerBytes > s.session.limits.maxBodyBytes) {
            s.failReason = "response header block exceeds the size limit";
            return 0;
        }
        s.headers.addLine(std::string_view(data, n));
        return n;
    } catch (...) {
        s.failReason = "out of memory";
        return 0;
    }
}

size_t onBodyData(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<CurlClientState*>(user);
    const size_t n = size * count;
    try {
        s.touch();
        s.bodyBytes += static_cast<long long>(n);
        if (s.bodyBytes > s.session.limits.maxBodyBytes) {
            s.failReason = "response body exceeds the size limit";
            return 0;
        }
        auto* bytes = reinterpret_cast<unsigned char*>(data);
        const size_t direct = std::min(n, s.targetRoom - s.targetFilled);
        if (direct > 0) {
            std::memcpy(s.target + s.targetFilled, bytes, direct);
            s.targetFilled += direct;
        }
        if (direct < n) {
            if (s.pendingPos == s.pending.size()) {
                s.pending.clear();
                s.pendingPos = 0;
            }
            s.pending.insert(s.pending.end(), bytes + direct, bytes + n);
        }
        return n;
    } catch (...) {
        s.failReason = "out of memory";
        return 0;
    }
}

// A new socket means a connection is being set up: the connect time-out
// governs until the request goes out.
int onSocketCreated(void* user, curl_socket_t, curlsocktype) {
    static_cast<CurlClientState*>(user)->stallArmed = false;
    return CURL_SOCKOPT_OK;
}

int onRequestReady(void* user, char*, char*, int, int) {
    auto& s = *static_cast<CurlClientState*>(user);
    s.stallArmed = true;
    s.touch();
    return CURL_PREREQFUNC_OK;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    auto& s = *static_cast<CurlClientState*>(user);
    if (uploaded != s.uploaded) {
        s.uploaded = uploaded;
        s.touch();
    }
    if (s.cancelled()) {
        s.failReason = "cancelled";
        return 1;
    }
    return 0;
}

// Collects the first failing setopt; later ones are still attempted.
class Options {
  public:
    explicit Options(CURL* easy) : easy_(easy) {}
    template <class T>
    void set(CURLoption option, T value) {
        const CURLcode code = curl_easy_setopt(easy_, option, value);
        if (first_ == CURLE_OK) {
            first_ = code;
        }
    }
    CURLcode result() const { return first_; }

  private:
    CURL* easy_;
    CURLcode first_ = CURLE_OK;
};

void setCallbacks(Options& o, CurlClientState& s) {
    o.set(CURLOPT_ERRORBUFFER, s.errorBuffer);
    o.set(CURLOPT_HEADERFUNCTION, &onHeaderLine);
    o.set(CURLOPT_HEADERDATA, &s);
    o.set(CURLOPT_WRITEFUNCTION, &onBodyData);
    o.set(CURLOPT_WRITEDATA, &s);
    o.set(CURLOPT_SOCKOPTFUNCTION, &onSocketCreated);
    o.set(CURLOPT_SOCKOPTDATA, &s);
    o.set(CURLOPT_PREREQFUNCTION, &onRequestReady);
    o.set(CURLOPT_PREREQDATA, &s);
    o.set(CURLOPT_XFERINFOFUNCTION, &onProgress);
    o.set(CURLOPT_XFERINFODATA, &s);
    o.set(CURLOPT_NOPROGRESS, 0L);
}

void setMethod(Options& o, CurlClientState& s) {
    static const char noBody[] = "";
    const char* data = s.body.empty() ? noBody : reinterpret_cast<const char*>(s.body.data());
    const auto size = static_cast<curl_off_t>(s.body.size());
    if (s.verb == "POST") {
        o.set(CURLOPT_POST, 1L);
        o.set(CURLOPT_POSTFIELDSIZE_LARGE, size);
        o.set(CURLOPT_POSTFIELDS, data);
    } else if (!s.body.empty()) {
        o.set(CURLOPT_POSTFIELDSIZE_LARGE, size);
        o.set(CURLOPT_POSTFIELDS, data);
        o.set(CURLOPT_CUSTOMREQUEST, s.verb.c_str());
    } else if (s.verb == "GET") {
        o.set(CURLOPT_HTTPGET, 1L);
    } else {
        o.set(CURLOPT_CUSTOMREQUEST, s.verb.c_str());
    }
}

void setProxy(Options& o, const CurlClientState& s, bool secure) {
    const ProxyChoice choice = chooseProxy(s.session.proxyList, secure);
    switch (choice.route) {
        case ProxyRoute::direct:
            o.set(CURLOPT_PROXY, "");  // an empty proxy also overrides the environment
            break;
        case ProxyRoute::systemSettings:
            break;  // libcurl then reads http_proxy, https_proxy and no_proxy itself
        case ProxyRoute::server:
            o.set(CURLOPT_PROXY, choice.server.c_str());
            o.set(CURLOPT_NOPROXY, "");  // the list has no bypass entries
            break;
    }
}

void setLimits(Options& o, const RequestLimits& limits) {
    if (limits.connectTimeout.count() > 0) {
        o.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
    }
    o.set(CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, limits.maxRedirects)));
    if (limits.maxBodyBytes > 0) {
        // Fails at once when the announced length is already too large.
        o.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBodyBytes));
    }
}

CURLcode configure(CurlClientState& s, const Text& address, const Text& headerText) {
    const bool secure = (s.flags & flagSecure) != 0;
    Options o(s.easy);
    o.set(CURLOPT_URL, address.c_str());
    o.set(CURLOPT_NOSIGNAL, 1L);
    // A cancel must not wait for a name lookup still running.
    o.set(CURLOPT_QUICK_EXIT, 1L);
    o.set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    o.set(CURLOPT_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    o.set(CURLOPT_FOLLOWLOCATION, (s.flags & flagNoAutoRedirect) ? 0L : 1L);
    o.set(CURLOPT_USERAGENT, wireSafe(s.session.agent).c_str());
    s.headerList = buildHeaderList(headerText);
    o.set(CURLOPT_HTTPHEADER, s.headerList.get());
    o.set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    o.set(CURLOPT_SSL_VERIFYPEER, 1L);
    o.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.options.caBundle.empty()) {
        o.set(CURLOPT_CAINFO, s.options.caBundle.c_str());
    }
    setProxy(o, s, secure);
    setLimits(o, s.session.limits);
    setMethod(o, s);
    setCallbacks(o, s);
    return o.result();
}

void detach(CurlClientState& s) {
    if (s.added) {
        curl_multi_remove_handle(s.multi, s.easy);
        s.added = false;
    }
}

void finishFailed(CurlClientState& s, const Text& why) {
    detach(s);
    s.finished = true;
    s.failed = true;
    s.error = why;
    s.pending.clear();
    s.pendingPos = 0;
}

void finishWith(CurlClientState& s, CURLcode code) {
    if (code != CURLE_OK) {
        Text why = !s.failReason.empty()      ? s.failReason
                   : s.errorBuffer[0] != '\0' ? Text(s.errorBuffer)
                                              : Text(curl_easy_strerror(code));
        finishFailed(s, why);
        return;
    }
    detach(s);
    s.finished = true;
    s.failed = false;
    s.error.clear();
}

bool stalled(const CurlClientState& s, Clock::time_point now) {
    const milliseconds limit = s.session.limits.stallTimeout;
    return s.stallArmed && limit.count() > 0 && now - s.lastActivity > limit;
}

int pollTimeoutMs(const CurlClientState& s, Clock::time_point now) {
    milliseconds wait = pollSlice;
    if (s.stallArmed && s.session.limits.stallTimeout.count() > 0) {
        auto left = std::chrono::duration_cast<milliseconds>(s.lastActivity +
                                                             s.session.limits.stallTimeout - now);
        wait = std::clamp(left + milliseconds(1), milliseconds(1), pollSlice);
    }
    return static_cast<int>(wait.count());
}

// One step of the transfer: let curl work, collect its verdict, else wait a
// short while for the sockets.
void pump(CurlClientState& s) {
    if (s.cancelled()) {
        finishFailed(s, "cancelled");
        return;
    }
    int running = 0;
    const CURLMcode m = curl_multi_perform(s.multi, &running);
    if (m != CURLM_OK) {
        finishFailed(s, curl_multi_strerror(m));
        return;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && !s.finished) {
            finishWith(s, msg->data.result);
        }
    }
    if (s.finished || s.haveData()) {
        return;
    }
    const auto now = Clock::now();
    if (stalled(s, now)) {
        finishFailed(s, "no data received for " +
                            std::to_string(s.session.limits.stallTimeout.count()) + " ms");
        return;
    }
    curl_multi_poll(s.multi, nullptr, 0, pollTimeoutMs(s, now), nullptr);
}

void resetTransfer(CurlClientState& s) {
    detach(s);
    s.finished = true;
    s.failed = true;
    s.failReason.clear();
    s.body.clear();
    s.headerList.reset();
    s.errorBuffer[0] = '\0';
    s.headers.clear();
    s.headerBytes = 0;
    s.bodyBytes = 0;
    s.pending.clear();
    s.pendingPos = 0;
    s.stallArmed = false;
    s.uploaded = 0;
}

void closeSession(CurlClientState& s) {
    resetTransfer(s);
    if (s.multi != nullptr) {
        curl_multi_cleanup(s.multi);
        s.multi = nullptr;
    }
    if (s.easy != nullptr) {
        curl_easy_cleanup(s.easy);
        s.easy = nullptr;
    }
    s.connected = false;
    s.requestOpen = false;
}

}  // namespace

CurlClient::CurlClient() : CurlClient(CurlClientOptions{}) {}

CurlClient::CurlClient(CurlClientOptions options) : s_(std::make_unique<CurlClientState>()) {
    s_->options = std::move(options);
}

CurlClient::~CurlClient() {
    closeSession(*s_);
}

bool CurlClient::openSession(const SessionOptions& options) {
    closeSession(*s_);
    initCurlOnce();
    s_->easy = curl_easy_init();
    s_->multi = curl_multi_init();
    if (s_->easy == nullptr || s_->multi == nullptr) {
        closeSession(*s_);
        s_->error = "cannot create a client handle";
        return false;
    }
    s_->session = options;
    s_->error.clear();
    return true;
}

bool CurlClient::connect(const Text& host, int port) {
    if (s_->easy == nullptr) {
        s_->error = "no client handle";
        return false;
    }
    s_->host = host;
    s_->port = port;
    s_->connected = true;
    return true;
}

bool CurlClient::openRequest(const Text& verb, const Text& path, RequestFlags flags) {
    if (!s_->connected) {
        s_->error = "no connection handle";
        return false;
    }
    resetTransfer(*s_);
    s_->verb = verb;
    s_->path = path;
    s_->flags = flags;
    s_->requestOpen = true;
    s_->error.clear();
    return true;
}

void CurlClient::send(const Text& headers, const Bytes& body) {
    CurlClientState& s = *s_;
    if (!s.requestOpen) {
        s.error = "no request handle";
        return;
    }
    resetTransfer(s);
    s.finished = false;
    s.failed = false;
    const std::optional<Text> address =
        requestAddress((s.flags & flagSecure) != 0, s.host, s.port, s.path);
    if (!address) {
        finishFailed(s, "cannot address host \"" + s.host + "\" port " + std::to_string(s.port));
        return;
    }
    s.body = body;
    curl_easy_reset(s.easy);
    const CURLcode c = configure(s, *address, headers);
    if (c != CURLE_OK) {
        finishFailed(s, curl_easy_strerror(c));
        return;
    }
    const CURLMcode m = curl_multi_add_handle(s.multi, s.easy);
    if (m != CURLM_OK) {
        finishFailed(s, curl_multi_strerror(m));
        return;
    }
    s.added = true;
    s.touch();
}

int CurlClient::read(unsigned char* buffer, int n) {
    CurlClientState& s = *s_;
    if (buffer == nullptr || n <= 0) {
        return 0;
    }
    if (s.pendingLeft() > 0) {
        const size_t count = std::min(s.pendingLeft(), static_cast<size_t>(n));
        std::memcpy(buffer, s.pending.data() + s.pendingPos, count);
        s.pendingPos += count;
        return static_cast<int>(count);
    }
    // Nothing is buffered: curl writes what arrives into buffer itself.
    s.target = buffer;
    s.targetRoom = static_cast<size_t>(n);
    s.targetFilled = 0;
    while (!s.haveData() && !s.finished) {
        pump(s);
    }
    const size_t filled = s.targetFilled;
    s.target = nullptr;
    s.targetRoom = 0;
    s.targetFilled = 0;
    if (filled > 0 && !s.failed) {
        return static_cast<int>(filled);
    }
    return s.failed ? -1 : 0;
}

Text CurlClient::rawHeaders() {
    return s_->failed ? Text() : s_->headers.text();
}

void CurlClient::close(ClientHandle handle) {
    switch (handle) {
        case ClientHandle::request:
            resetTransfer(*s_);
            s_->requestOpen = false;
            break;
        case ClientHandle::connection:
            s_->connected = false;
            break;
        case ClientHandle::session:
            closeSession(*s_);
            break;
    }
}

Text CurlClient::errorText() const {
    return s_->error;
}

}  // namespace kivo
