#include "flash/flash_page.h"

#include <array>
#include <cstdio>
#include <string>

#include "text/ascii.h"

namespace kivo {
namespace {

constexpr std::string_view failureTitle = "无法播放";

std::string failureReason(FlashFailure failure) {
    switch (failure) {
        case FlashFailure::ruffleMissing:
            return "没有安装 Ruffle（Flash 播放器），无法播放这个 Flash 影片。";
        case FlashFailure::movieFailed:
            return "Ruffle 无法载入或播放这个 Flash 影片。";
        case FlashFailure::fileUnreadable:
            return "无法读取这个 Flash 影片文件。";
        case FlashFailure::relayFailed:
            return "播放器的网络中转无法启动，为安全起见不播放网上的 Flash 影片。";
    }
    return {};
}

constexpr std::string_view failureStyle =
    "body.failure{margin:0;padding:24px;background:#fff;color:#222;"
    "font-family:sans-serif;font-size:14px}"
    "body.failure h1{font-size:18px;color:#b00}"
    "body.failure p.address{color:#666;word-break:break-all}";

// The failure page's body: the reason, the detail and the address, all escaped.
std::string failureBody(FlashFailure failure, std::string_view movieAddress,
                        std::string_view detail = {}) {
    std::string body = "<h1>";
    body.append(failureTitle).append("</h1>\n<p>").append(escapeHtml(failureReason(failure)));
    body.append("</p>\n");
    if (!detail.empty()) {
        body.append("<p class=\"detail\">").append(escapeHtml(detail)).append("</p>\n");
    }
    if (!movieAddress.empty()) {
        body.append("<p class=\"address\">").append(escapeHtml(movieAddress)).append("</p>\n");
    }
    return body;
}

// Failure pages name the movie in their title too, as the browser's own
// error pages do.
std::string failureTitleFor(std::string_view movieAddress) {
    std::string title(failureTitle);
    if (!movieAddress.empty()) {
        title.append("：").append(movieAddress);
    }
    return title;
}

std::string documentHead(std::string_view title) {
    std::string head = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n";
    head.append("<title>").append(escapeHtml(title)).append("</title>\n<style>");
    head.append(failureStyle);
    return head;
}

// Ruffle's settings: start at once with sound and without its splash, play
// menu or unmute overlay; fit the movie into the view on black; no
// polyfilling of other content; keep addresses as the movie gives them.
// openUrlMode "allow": a movie's getURL becomes the page's own navigation or
// window.open, without a dialog of Ruffle's, and the program's page decides
// where it may go (the player or the user's browser); "deny" would drop the
// links that the plug-in opened.
constexpr std::string_view ruffleConfig =
    "polyfills:false,autoplay:\"on\",unmuteOverlay:\"hidden\",splashScreen:false,"
    "letterbox:\"on\",scale:\"showAll\",upgradeToHttps:false,warnOnUnsupportedContent:false,"
    "showSwfDownload:false,openUrlMode:\"allow\",allowNetworking:\"all\",logLevel:\"error\"";

// The engine's fetch() does not reach the program's own scheme, which
// Ruffle uses for its WebAssembly modules; XMLHttpRequest does. Requests
// below Ruffle's base go that way.
//
// In a page of the relay (its name ends in ".<token>.localhost"), every
// http(s) request goes to the relay, under the relay's name for its site
// (the origin text in base32, as the program names it), so that the
// program keeps the plug-in's rules for it; one that has no such name fails.
//
// And a body whose connection fails part-way simply ends. Ruffle's web build
// stops answering for good when an endless stream it plays (NetStream)
// breaks off, and an endless stream always ends that way: the server goes,
// or the page is left. Ended, the stream stops as a finished file does.
constexpr std::string_view fetchBridgeScript = R"JS(
(function () {
  "use strict";
  const base = window.RufflePlayer.config.publicPath;
  const pageFetch = window.fetch.bind(window);
  const labels = location.hostname.split(".");
  const relayed = labels.length > 2 && labels[labels.length - 1] === "localhost";
  const relaySuffix = relayed ? "." + labels[labels.length - 2] + ".localhost" : "";
  function base32(text) {
    const alphabet = "abcdefghijklmnopqrstuvwxyz234567";
    let out = "", buffer = 0, bits = 0;
    for (let i = 0; i < text.length; ++i) {
      buffer = ((buffer << 8) | text.charCodeAt(i)) & 0xffff;
      bits += 8;
      while (bits >= 5) { out += alphabet[(buffer >> (bits - 5)) & 31]; bits -= 5; }
    }
    return bits > 0 ? out + alphabet[(buffer << (5 - bits)) & 31] : out;
  }
  // The relay's address for an absolute http(s) address; null when it has none.
  function relayAddress(address) {
    const url = new URL(address, document.baseURI);
    if (url.protocol !== "http:" && url.protocol !== "https:") return url.href;
    if (url.hostname.endsWith(relaySuffix) && url.port === location.port) return url.href;
    const port = url.port || (url.protocol === "https:" ? "443" : "80");
    const origin = url.protocol + "//" + url.hostname + ":" + port;
    if (origin.length > 130 || /[^\x21-\x7e]/.test(origin)) return null;
    const name = base32(origin).match(/.{1,63}/g).join(".");
    return "http://" + name + relaySuffix + ":" + location.port + url.pathname + url.search;
  }
  function endingQuietly(response) {
    if (!response.body || response.type === "opaque" || response.type === "opaqueredirect") {
      return response;
    }
    let reader = null;
    const body = new ReadableStream({
      pull(controller) {
        reader = reader || response.body.getReader();
        return reader.read().then(function (part) {
          if (part.done) controller.close(); else controller.enqueue(part.value);
        }, function () { controller.close(); });
      },
      cancel(reason) { return (reader || response.body).cancel(reason); }
    });
    let quiet;
    try {
      quiet = new Response(body, {status: response.status, statusText: response.statusText,
                                  headers: response.headers});
    } catch (e) {
      return response;  // a status a Response cannot be made with: left as it came
    }
    Object.defineProperty(quiet, "url", {value: response.url});
    Object.defineProperty(quiet, "redirected", {value: response.redirected});
    return quiet;
  }
  function fromRuffle(url) {
    return new Promise(function (resolve, reject) {
      const request = new XMLHttpRequest();
      request.open("GET", url);
      request.responseType = "arraybuffer";
      request.onload = function () {
        if (!request.response) { reject(new TypeError("Failed to fetch " + url)); return; }
        const type = request.getResponseHeader("Content-Type") || "application/octet-stream";
        resolve(new Response(request.response, {status: 200, headers: {"Content-Type": type}}));
      };
      request.onerror = function () { reject(new TypeError("Failed to fetch " + url)); };
      request.send();
    });
  }
  window.fetch = function (input, init) {
    const url = String(typeof input === "string" ? input
                       : (input instanceof URL ? input.href : input.url));
    if (url.startsWith(base)) return fromRuffle(url);
    if (relayed) {
      let target = null;
      try { target = relayAddress(url); } catch (e) { target = null; }
      if (target === null) return Promise.reject(new TypeError("Failed to fetch " + url));
      if (target !== url) {
        input = input instanceof Request ? new Request(target, input) : target;
      }
    }
    return pageFetch(input, init).then(endingQuietly);
  };
})();
)JS";

// Runs once ruffle.js has run (or failed to load): creates the player and
// turns any failure into the failure page. Nothing here is reachable from
// the page's own scripts or the movie: the program stops the movie from a
// script world of its own (flashStopScript).
constexpr std::string_view playerScript = R"JS(
(function () {
  "use strict";
  let player = null;
  let failed = false;
  function fail() {
    if (failed) return;
    failed = true;
    if (player) { player.remove(); player = null; }
    document.title = kivoFailureTitle;
    document.body.className = "failure";
    document.body.innerHTML = kivoFailureBody;
  }
  const source = window.RufflePlayer && window.RufflePlayer.newest && window.RufflePlayer.newest();
  if (!source) { fail(); return; }
  try {
    player = source.createPlayer();
    player.id = "player";
    document.body.appendChild(player);
    const root = player.shadowRoot;
    if (root) {
      new MutationObserver(function () {
        if (root.getElementById("panic")) fail();
      }).observe(root, {childList: true, subtree: true});
    }
    player.ruffle().load({url: kivoMovie}).catch(fail);
  } catch (e) {
    fail();
  }
})();
)JS";

}  // namespace

bool isFlashContentType(std::string_view contentType) {
    const std::string_view type = trimAsciiBlanks(contentType.substr(0, contentType.find(';')));
    return equalsIgnoringAsciiCase(type, "application/x-shockwave-flash") ||
           equalsIgnoringAsciiCase(type, "application/futuresplash");
}

bool isSwfPath(std::string_view path) {
    constexpr std::string_view suffix = ".swf";
    return path.size() > suffix.size() &&
           equalsIgnoringAsciiCase(path.substr(path.size() - suffix.size()), suffix);
}

std::string javaScriptString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool lineSeparator = byte == 0xe2 && i + 2 < text.size() &&
                                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                                   (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xa8;
        if (lineSeparator) {
            out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == '<' || byte == '>' || byte == '&' || byte == 0x7f) {
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
            out += escaped.data();
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out + "\"";
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The page's policy: scripts of its own and Ruffle's (whose WebAssembly it
// compiles), requests to Ruffle's files and to sources, nothing else.
std::string contentSecurityPolicy(const MoviePage& page) {
    const std::string ruffle = page.ruffleBase.substr(0, page.ruffleBase.find(':') + 1);
    const std::string& net = page.networkSources;
    return "default-src 'none'; script-src " + ruffle +
           " 'unsafe-inline' 'unsafe-eval' 'wasm-unsafe-eval'; connect-src " + ruffle + " " + net +
           " data: blob:; img-src " + ruffle + " " + net + " data: blob:; media-src " + net +
           " data: blob:; font-src " + ruffle + " data:; style-src 'unsafe-inline'; worker-src " +
           ruffle + " blob:";
}

std::string flashMoviePage(const MoviePage& page) {
    const std::string& shown = page.shownAddress.empty() ? page.movieAddress : page.shownAddress;
    // Titled with the address, as a browser titles a document without a title.
    std::string html = documentHead(shown);
    if (!page.networkSources.empty()) {
        const std::size_t styleStart = html.rfind("<style>");
        html.insert(styleStart, "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
                                    escapeHtml(contentSecurityPolicy(page)) + "\">\n");
    }
    html.append(
        "html,body{margin:0;width:100%;height:100%;overflow:hidden;background:#000}"
        "#player{display:block;width:100%;height:100%}</style>\n<script>\n"
        "window.RufflePlayer={config:{publicPath:");
    html.append(javaScriptString(page.ruffleBase)).append(",").append(ruffleConfig);
    html.append(",allowScriptAccess:").append(page.scriptAccess ? "true" : "false");
    html.append("}};\nconst kivoMovie=").append(javaScriptString(page.movieAddress));
    html.append(";\nconst kivoFailureTitle=").append(javaScriptString(failureTitleFor(shown)));
    html.append(";\nconst kivoFailureBody=")
        .append(javaScriptString(failureBody(FlashFailure::movieFailed, shown)));
    html.append(";\n")
        .append(fetchBridgeScript)
        .append("</script>\n<script src=\"")
        .append(escapeHtml(page.ruffleBase + "ruffle.js"))
        .append("\"></script>\n</head>\n<body>\n<script>");
    html.append(playerScript).append("</script>\n</body>\n</html>\n");
    return html;
}

std::string_view flashStopScript() {
    // Removing Ruffle's elements destroys their players (and with them the
    // movie's sound and connections); the DOM is shared between worlds.
    return "for (const e of document.querySelectorAll(\"*\")) {"
           " if (e.tagName.startsWith(\"RUFFLE-\")) e.remove(); }";
}

std::string playerStoppedPage(const PlayerStop& stop) {
    constexpr std::string_view title = "播放器已停止";
    std::string what;
    switch (stop.end) {
        case PageEnd::crashed:
            what = "播放这个房间的页面进程崩溃了";
            break;
        case PageEnd::killed:
            what = "播放这个房间的页面进程被系统终止了";
            break;
        case PageEnd::abnormal:
            what = "播放这个房间的页面进程异常结束了";
            break;
    }
    what.append("（退出码 ").append(std::to_string(stop.exitCode)).append("）。");
    const std::string_view next =
        stop.retrying
            ? "正在重新播放这个房间……"
            : "重新播放后它又很快停止了，因此不再自动重试。按 F5 或双击房间可以再次播放。";
    std::string html = documentHead(std::string(title).append("：").append(stop.roomAddress));
    html.append("</style>\n</head>\n<body class=\"failure\">\n<h1>").append(title);
    html.append("</h1>\n<p>").append(escapeHtml(what)).append("</p>\n<p>").append(next);
    html.append("</p>\n<p class=\"address\">").append(escapeHtml(stop.roomAddress));
    html.append("</p>\n</body>\n</html>\n");
    return html;
}

std::string flashFailurePage(FlashFailure failure, std::string_view movieAddress,
                             std::string_view detail) {
    std::string html = documentHead(failureTitleFor(movieAddress));
    html.append("</style>\n</head>\n<body class=\"failure\">\n");
    html.append(failureBody(failure, movieAddress, detail)).append("</body>\n</html>\n");
    return html;
}

}  // namespace kivo
