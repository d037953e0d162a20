// Which answers are Flash movies, and the pages that play them or say why
// not: addresses from the network must not break out of their places.
#include <gtest/gtest.h>

#include <string>

#include "flash/flash_page.h"

namespace kivo {
namespace {

// Each text is tried both as a content type and as a path, so neither check may accept the other's
// form. The rows expect content types to ignore letter case, surrounding spaces and anything after
// ';', but "x-shockwave-flash2" must not match. Paths must end in ".swf" in any case, after a
// name: ".swf" alone, "/main.swf/" and "/main.swfx" are refused.
TEST(FlashPage, RecognisesFlashAnswers) {
    struct Case {
        std::string_view text;
        bool contentType;  // as a content type
        bool path;         // as a path
    };
    const Case cases[] = {
        {"application/x-shockwave-flash", true, false},
        {"Application/X-Shockwave-Flash; charset=binary", true, false},
        {"  application/futuresplash  ", true, false},
        {"application/x-shockwave-flash2", false, false},
        {"text/html", false, false},
        {"", false, false},
        {"/r/rc/veltrano/main/1/16/main.swf", false, true},
        {"/MOVIE.SWF", false, true},
        {".swf", false, false},
        {"/main.swf/", false, false},
        {"/main.swfx", false, false},
    };
    for (const Case& c : cases) {
        // Without the trace, every failure in the loop would report the same source line and not
        // say which row failed.
        SCOPED_TRACE(std::string(c.text));
        EXPECT_EQ(isFlashContentType(c.text), c.contentType);
        EXPECT_EQ(isSwfPath(c.text), c.path);
    }
}

TEST(FlashPage, JavaScriptStringsStayInsideTheirScript) {
    struct Case {
        std::string text;
        std::string literal;
    };
    const Case cases[] = {
        {"http://a/main.swf?topSid=1&subSid=2", R"("http://a/main.swf?topSid=1\u0026subSid=2")"},
        {"say \"hi\" \\ ok", R"("say \"hi\" \\ ok")"},
        {"</script><script>x()</script>",
         R"("\u003c/script\u003e\u003cscript\u003ex()\u003c/script\u003e")"},
        {"line\nbreak\r\t\x01", R"("line\u000abreak\u000d\u0009\u0001")"},
        {"\xe2\x80\xa8 and \xe2\x80\xa9", R"("\u2028 and \u2029")"},
        {"房间", "\"房间\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(javaScriptString(c.text), c.literal);
    }
}

TEST(FlashPage, MoviePageCarriesTheAddressSafely) {
    // The address tries to close the script element and inject an image whose error handler runs
    // code.
    const std::string hostile = "http://site.test/m.swf?a=</script><img src=x onerror=alert(1)>";
    const std::string page = flashMoviePage({hostile, "kivo-ruffle://ruffle/"});
    // No raw tag from the address may survive anywhere in the page, not only inside the script.
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("</script><"), std::string::npos);
    EXPECT_NE(page.find(R"(const kivoMovie="http://site.test/m.swf?a=\u003c/script)"),
              std::string::npos);
    // The player script is loaded from the second argument with "ruffle.js" appended.
    EXPECT_NE(page.find(R"(<script src="kivo-ruffle://ruffle/ruffle.js">)"), std::string::npos);
    // Starts at once, with sound, fitted and letterboxed.
    for (const char* setting : {"autoplay:\"on\"", "unmuteOverlay:\"hidden\"", "splashScreen:false",
                                "letterbox:\"on\"", "scale:\"showAll\""}) {
        EXPECT_NE(page.find(setting), std::string::npos) << setting;
    }
    // Script access only where the page is of the movie's own site.
    EXPECT_NE(page.find("allowScriptAccess:false"), std::string::npos);
    // Setting the third field to true is what turns script access on; left out, it stays false.
    EXPECT_NE(
        flashMoviePage({hostile, "kivo-ruffle://ruffle/", true}).find("allowScriptAccess:true"),
        std::string::npos);
    // Nothing of the program's is left for the page's scripts to call.
    EXPECT_EQ(page.find("window.kivo"), std::string::npos);
}

// The fourth field is the path shown to the user. The title must HTML-escape it and the failure
// title must JavaScript-escape it, while the movie itself is still loaded from the scheme address.
TEST(FlashPage, ALocalMovieIsNamedByItsPath) {
    const std::string page = flashMoviePage(
        {"kivo-ruffle://ruffle/movie/1.swf", "kivo-ruffle://ruffle/", false, "/home/a/<b>.swf"});
    EXPECT_NE(page.find("<title>/home/a/&lt;b&gt;.swf</title>"), std::string::npos);
    EXPECT_NE(page.find(R"(const kivoMovie="kivo-ruffle://ruffle/movie/1.swf")"),
              std::string::npos);
    EXPECT_NE(page.find(R"(const kivoFailureTitle="无法播放：/home/a/\u003cb\u003e.swf")"),
              std::string::npos);
}

// Rows without a detail leave "shown" empty, and find("") returns 0, so the detail check passes
// trivially for them.
TEST(FlashPage, FailurePagesSayWhy) {
    struct Case {
        FlashFailure failure;
        std::string says;
        std::string detail = {};  // what the failing part said, and how the page shows it
        std::string shown = {};
    };
    const Case cases[] = {
        {FlashFailure::ruffleMissing, "没有安装 Ruffle"},
        {FlashFailure::movieFailed, "Ruffle 无法载入或播放"},
        {FlashFailure::fileUnreadable, "无法读取"},
        {FlashFailure::relayFailed, "网络中转无法启动，为安全起见不播放网上的 Flash 影片",
         "bind <b>127.0.0.1</b>: <script>x()</script>",
         "bind &lt;b&gt;127.0.0.1&lt;/b&gt;: &lt;script&gt;x()&lt;/script&gt;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string page =
            flashFailurePage(c.failure, "http://a.test/<b>.swf?x=1&y=\"2\"", c.detail);
        EXPECT_NE(page.find(c.says), std::string::npos);
        EXPECT_NE(page.find(c.shown), std::string::npos);
        EXPECT_NE(page.find("<title>无法播放：http://a.test/&lt;b&gt;.swf?x=1&amp;y=&quot;2&quot;"),
                  std::string::npos);
        // Neither the address nor the relay's detail may leave a raw tag in the page.
        EXPECT_EQ(page.find("<b>"), std::string::npos);
        EXPECT_EQ(page.find("<script"), std::string::npos);
    }
    // With an empty address, the title is just the failure phrase, with no colon or suffix.
    EXPECT_NE(flashFailurePage(FlashFailure::movieFailed, "").find("<title>无法播放</title>"),
              std::string::npos);
}

// Each stop gives an end kind, an exit code, the address and whether a retry follows. The page
// must name the end with its code and show the phrase chosen by the retry flag.
TEST(FlashPage, TheStoppedPlayerSaysWhatEndedAndWhatComesNext) {
    struct Case {
        PlayerStop stop;
        std::string says;
    };
    const std::string room = "http://a.test/<b>.swf?x=1&y=2";
    const Case cases[] = {
        {{PageEnd::crashed, 11, room, true}, "崩溃了（退出码 11）"},
        {{PageEnd::killed, 9, room, true}, "被系统终止了（退出码 9）"},
        {{PageEnd::abnormal, 1, room, false}, "异常结束了（退出码 1）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const std::string page = playerStoppedPage(c.stop);
        EXPECT_NE(page.find(c.says), std::string::npos);
        EXPECT_NE(page.find(c.stop.retrying ? "正在重新播放" : "不再自动重试"), std::string::npos);
        EXPECT_NE(page.find("<title>播放器已停止：http://a.test/&lt;b&gt;.swf?x=1&amp;y=2"),
                  std::string::npos);
        EXPECT_EQ(page.find("<b>"), std::string::npos);
        EXPECT_EQ(page.find("<script"), std::string::npos);
    }
}

}  // namespace
}  // namespace kivo
