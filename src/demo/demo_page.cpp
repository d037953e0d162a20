/*
 * Builds the demo home page as one UTF-8 string and hands it back as GBK. The page is a fixed
 * head, then one section per room table with one card per row, a block of near-miss cards right
 * after the hot section, and a fixed tail. Each card's link carries data-sid, data-ssid and
 * data-uid, spelled in the case its row asks for. demoRoomSids walks the same section tables in
 * the same order, so its list matches the genuine cards one for one; the near misses come from a
 * literal and never enter it.
 */
#include "demo/demo_page.h"

#include <span>
#include <string_view>

#include "text/codepage.h"

namespace kivo {
namespace {

// How a card spells the marker's attribute names; live sites are not
// consistent about it and the scan ignores case.
enum class NameCase { lower, upper, mixed };

// One card's text; every field views a string literal, so rows live as long as the program. sid is
// used three times (href, data-sid and the cover image name), and ssid need not equal it.
struct DemoRoom {
    std::string_view sid;
    // Usually the sid again; 36012/36013, 6022/6021 and 99001/99002 show a marker whose two
    // numbers differ.
    std::string_view ssid;
    std::string_view uid;
    std::string_view title;
    std::string_view streamer;
    std::string_view viewers;
    // Only the spelling of the three attribute names changes; the values and the rest of the card
    // stay the same.
    NameCase names = NameCase::lower;
};

// Its one room is listed again in hotRooms under a shorter title, so sid 731 appears twice on the
// page.
constexpr DemoRoom featuredRooms[] = {
    {"731", "731", "100234", "【今日推荐】深夜电台·陪你聊到天亮", "夜猫子小七", "3.2万"},
};

// Holds "0088", kept as text with its leading zeros, and the only upper-case row.
constexpr DemoRoom hotRooms[] = {
    {"45", "45", "100017", "新人报到，求关注求守护", "糖糖不吃糖", "2.1万"},
    {"1088", "1088", "230811", "周末狼人杀，全程高能", "老周开黑", "1.8万"},
    {"20517", "20517", "415520", "原创民谣弹唱，点歌请刷屏", "木吉他阿哲", "9876"},
    // The featured room is listed again here; the list keeps both.
    {"731", "731", "100234", "深夜电台·陪你聊到天亮", "夜猫子小七", "3.2万"},
    {"36012", "36013", "520131", "户外徒步：今天爬黄山", "山野行者", "7431"},
    {"0088", "0088", "880088", "老房间号0088，十年老主播", "八爷", "6200"},
    {"5120", "5120", "512000", "大厅英雄联盟排位上分", "阿飞", "5533", NameCase::upper},
    {"77", "77", "770077", "美食探店：成都小吃一条街", "吃货小胖", "4120"},
    {"90210", "90210", "902100", "英语口语陪练，零基础也能聊", "Lily老师", "3018"},
    {"41133", "41133", "411330", "手工皮具制作，慢慢来", "匠人老吴", "2260"},
    {"2684", "2684", "268400", "象棋残局挑战，赢了送礼物", "棋圣小李", "1987"},
    {"13579", "13579", "135790", "读书会：一起读《红楼梦》", "书虫", "1502"},
};

// Holds the only mixed-case row and two rows whose ssid is not their sid.
constexpr DemoRoom musicRooms[] = {
    {"6021", "6021", "602100", "古风戏腔，一曲《牡丹亭》", "小桃红", "8801"},
    {"6022", "6021", "602200", "钢琴夜曲，助眠专场", "黑白键", "6650", NameCase::mixed},
    {"88888", "88888", "888880", "KTV包房：你点我唱", "麦霸阿强", "5320"},
    {"30301", "30301", "303010", "二胡独奏《二泉映月》", "琴声悠悠", "4012"},
    {"4410", "4410", "441000", "说唱现场freestyle", "MC大白", "3377"},
    {"52013", "52013", "520130", "情歌对唱，连麦走起", "小鹿乱撞", "2956"},
    {"7", "7", "700000", "一号厅：新歌首唱会", "官方频道", "1.2万"},
    {"99001", "99002", "990010", "吉他教学：从零开始", "六弦琴师", "1140"},
};

constexpr DemoRoom gameRooms[] = {
    {"80001", "80001", "800010", "王者荣耀国服巅峰赛", "峡谷之巅", "2.6万"},
    {"80017", "80017", "800170", "我的世界：建一座长城", "方块工匠", "1.1万"},
    {"81234", "81234", "812340", "三国杀身份局，欢迎来战", "主公大人", "8420"},
    {"82000", "82000", "820000", "单机怀旧：仙剑奇侠传", "逍遥哥哥", "7001"},
    {"83456", "83456", "834560", "围棋复盘，段位赛解说", "黑白人生", "5210"},
    {"84444", "84444", "844440", "赛车模拟器，挑战纽北", "秋名山车神", "4888"},
    {"85210", "85210", "852100", "恐怖游戏深夜档，胆小勿入", "阿鬼", "3621"},
    {"86868", "86868", "868680", "斗地主高手过招", "牌王老六", "2777"},
    {"87777", "87777", "877770", "俄罗斯方块极限挑战", "方块少女", "1933"},
    {"89999", "89999", "899990", "新游试玩：首发评测", "游戏小编", "1210"},
};

// id becomes the section's div id; rooms spans one of the tables above without copying it.
struct Section {
    std::string_view id;
    std::string_view heading;
    std::span<const DemoRoom> rooms;
};

// This order is both the page order and the order of demoRoomSids.
const Section sections[] = {
    {"featured", "今日推荐", featuredRooms},
    {"hot", "热门直播", hotRooms},
    {"music", "音乐频道", musicRooms},
    {"game", "游戏竞技", gameRooms},
};

// Declares charset=gbk, which matches the conversion demoHomePage ends with; it opens div main,
// which pageTail closes, and holds no marker.
constexpr std::string_view pageHead = R"(<!DOCTYPE html>
<html lang="zh-CN">
<head>
<meta http-equiv="Content-Type" content="text/html; charset=gbk">
<title>KIVO直播 - 热门直播间 - 演示站点</title>
<meta name="keywords" content="直播,美女直播,游戏直播,音乐直播">
<link rel="stylesheet" href="//static.live.kivo.test/css/home.css">
<style>
  .room-card { display: inline-block; width: 320px; margin: 8px; }
  .viewers { float: right; color: #999; }
</style>
</head>
<body>
<div id="header">
  <a class="logo" href="/"><img src="//static.live.kivo.test/img/logo.png" alt="KIVO直播"></a>
  <ul class="nav">
    <li class="on"><a href="/">首页</a></li>
    <li><a href="/game">游戏</a></li>
    <li><a href="/yule">娱乐</a></li>
    <li><a href="/music">音乐</a></li>
    <li><a href="/outdoor">户外</a></li>
  </ul>
  <form class="search" action="/search"><input name="q" placeholder="搜索房间号/主播昵称"></form>
</div>
<div id="main">
)";

// Cards that carry something like a marker but must not be taken as rooms:
// a non-digit ssid or uid, another attribute order, two blanks, single
// quotes, an empty sid, a line break between attributes, full-width digits,
// and the card template of the page script.
constexpr std::string_view nearMissSection = R"(  <div class="section" id="offline">
    <h2>已下播 · 直播预告</h2>
    <ul class="room-list">
      <li class="room-card offline"><a href="/4242" data-sid="4242" data-ssid="4242a" data-uid="100777"><span class="room-title">主播休息中，明晚八点见</span></a></li>
      <li class="room-card offline"><a href="/4343" data-sid="4343" data-ssid="4343" data-uid="u100778"><span class="room-title">房间已关闭</span></a></li>
      <li class="room-card preview"><a href="/4444" data-ssid="4444" data-sid="4444" data-uid="100779"><span class="room-title">预告：周六晚上十点开播</span></a></li>
      <li class="room-card preview"><a href="/4545" data-sid="4545"  data-ssid="4545" data-uid="100780"><span class="room-title">预告：春节特别节目</span></a></li>
      <li class="room-card preview"><a href='/4646' data-sid='4646' data-ssid='4646' data-uid='100781'><span class="room-title">预告：新人主播见面会</span></a></li>
      <li class="room-card offline"><a href="/" data-sid="" data-ssid="4747" data-uid="100782"><span class="room-title">房间号待分配</span></a></li>
      <li class="room-card offline"><a href="/4848" data-sid="4848"
          data-ssid="4848" data-uid="100783"><span class="room-title">断线重连中……</span></a></li>
      <li class="room-card offline"><a href="/4949" data-sid="４９４９" data-ssid="4949" data-uid="100784"><span class="room-title">全角房间号</span></a></li>
    </ul>
  </div>
<script type="text/javascript">
  // 翻页时用模板拼出新的房间卡片
  var cardTemplate = '<li class="room-card"><a data-sid="{sid}" data-ssid="{ssid}" data-uid="{uid}">{title}</a></li>';
</script>
)";

// Carries the page's only "</body>", before which the demo program inserts its extra rooms.
constexpr std::string_view pageTail = R"(</div>
<div id="footer">
  <p>KIVO直播 演示站点 · 本页内容均为虚构，仅供测试使用</p>
  <p>客服热线：400-000-0000　网络文化经营许可证：演示000号</p>
</div>
</body>
</html>
)";

// Maps a lower-case name to the requested spelling, e.g. ("data-ssid", upper) gives "DATA-SSID";
// any name other than data-sid or data-ssid gets the UID spelling, so only the three marker names
// may be passed.
std::string_view attributeName(std::string_view lower, NameCase names) {
    if (names == NameCase::upper) {
        return lower == "data-sid" ? "DATA-SID" : lower == "data-ssid" ? "DATA-SSID" : "DATA-UID";
    }
    if (names == NameCase::mixed) {
        return lower == "data-sid" ? "Data-Sid" : lower == "data-ssid" ? "Data-Ssid" : "Data-Uid";
    }
    return lower;
}

// Writes name="value" with no blank on either side; the caller places the separators.
void appendAttribute(std::string& out, std::string_view name, std::string_view value,
                     NameCase names) {
    out.append(attributeName(name, names)).append("=\"").append(value).append("\"");
}

// Genuine markers always come as data-sid, data-ssid, data-uid in that order, one blank apart and
// double-quoted, on one line: the form each near miss departs from.
void appendCard(std::string& out, const DemoRoom& room) {
    out.append("      <li class=\"room-card\">\n        <a class=\"room-link\" href=\"/")
        .append(room.sid)
        .append("\" target=\"_blank\" title=\"")
        .append(room.title)
        .append("\" ");
    // The single blanks between these three calls are what keep the genuine cards apart from the
    // two-blank near miss.
    appendAttribute(out, "data-sid", room.sid, room.names);
    out.append(" ");
    appendAttribute(out, "data-ssid", room.ssid, room.names);
    out.append(" ");
    appendAttribute(out, "data-uid", room.uid, room.names);
    out.append(">\n          <img class=\"cover\" src=\"//img.live.kivo.test/cover/")
        .append(room.sid)
        .append(
            ".jpg\" alt=\"\" width=\"320\" height=\"180\">\n          <span class=\"room-title\">")
        .append(room.title)
        .append("</span>\n        </a>\n        <div class=\"room-meta\"><span class=\"streamer\">")
        .append(room.streamer)
        .append("</span><span class=\"viewers\"><i class=\"icon-eye\"></i>")
        .append(room.viewers)
        .append("</span></div>\n      </li>\n");
}

// A section with an empty span still gets its heading and an empty list.
void appendSection(std::string& out, const Section& section) {
    out.append("  <div class=\"section\" id=\"")
        .append(section.id)
        .append("\">\n    <h2>")
        .append(section.heading)
        .append("</h2>\n    <ul class=\"room-list\">\n");
    for (const DemoRoom& room : section.rooms) {
        appendCard(out, room);
    }
    out.append("    </ul>\n  </div>\n");
}

}  // namespace

// Assembled whole in UTF-8, then converted once, so the Chinese text in head, cards and tail all
// share one encoding.
Text demoHomePage() {
    std::string page(pageHead);
    for (const Section& section : sections) {
        appendSection(page, section);
        // The near misses sit between genuine cards, not after the last one.
        if (section.id == "hot") {
            page.append(nearMissSection);
        }
    }
    page.append(pageTail);
    return utf8ToGbk(page);
}

// Yields 31 entries: 1 featured, 12 hot, 8 music and 10 game, with 731 twice and "0088" unchanged.
std::vector<std::string> demoRoomSids() {
    std::vector<std::string> sids;
    for (const Section& section : sections) {
        for (const DemoRoom& room : section.rooms) {
            // Copies the view's characters into an owned string, since the caller keeps the
            // vector.
            sids.emplace_back(room.sid);
        }
    }
    return sids;
}

}  // namespace kivo
