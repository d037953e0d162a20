#include "demo/player_page.h"

namespace kivo {
namespace {

// The room number comes from the request line, so it is escaped before it
// goes into markup.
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

}  // namespace

std::string demoPlayerPage(std::string_view topSid) {
    const std::string room = escapeHtml(topSid) + "号房间";
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
    page.append(room).append(" - 演示播放器</title>\n");
    page.append(
        "<style>body{margin:0;background:#1d2b12;color:#e8f0d8;font-family:sans-serif;"
        "display:flex;align-items:center;justify-content:center;height:100vh}"
        "h1{font-size:28px}</style>\n</head>\n<body>\n<div class=\"player\">\n<h1>");
    page.append(room).append("</h1>\n<p>topSid: <span id=\"topSid\">");
    page.append(escapeHtml(topSid));
    page.append(
        "</span></p>\n<p>演示播放器：真实站点会在这里播放直播画面。</p>\n</div>\n</body>\n</"
        "html>\n");
    return page;
}

}  // namespace kivo
