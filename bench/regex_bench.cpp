// Speed of the room scan's search: RegexObject::create with the room pattern
// over a 10 MB GBK page holding 20,000 room markers, then every group 1 read,
// as the scan does it (the page is handed over, not copied), next to two
// baselines run in the same process:
//   - the floor: PCRE2's 8-bit library (JIT, caseless) straight on the raw
//     bytes, no conversion at all, each group 1 copied out;
//   - std::regex (ECMAScript, icase), what a naive version would use. It is
//     far too slow for 10 MB (and its recursion can overflow the stack on
//     long inputs), so it runs over the first 1/20 of the page and its time
//     is multiplied by 20; it is reported as manual time.
// The same on a page of the same size whose text is almost all Chinese, with
// two-byte characters right around the markers and some whose trail byte
// reads as an ASCII letter: the raw search skips such text fastest, and a
// conversion to UTF-16 costs the most there.
// At the end a summary prints the ratios of the times.
//
//   build-regex/bench/kivo_regex_bench
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>

#include <pcre2.h>
#include "ratio_reporter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <regex>
#include <string>

#include "regex/compiled_pattern.h"
#include "regex/pattern_dialect.h"
#include "regex/regex_object.h"
#include "regex/regex_stream.h"
#include "text/codepage.h"

namespace {

constexpr const char* kRoomPattern = R"re(data-sid="(\d+)" data-ssid="\d+" data-uid="\d+")re";
constexpr size_t kPageSize = 10u << 20;
constexpr int kMarkers = 20'000;
constexpr int kStdRegexShare = 20;  // std::regex runs over 1/20 of the page

// Two-byte GBK characters for the text between the markers: 直播间热门推荐主播
// 音乐游戏户外美食聊天新人
const char* const kChinese[] = {"\xD6\xB1", "\xB2\xA5", "\xBC\xE4", "\xC8\xC8", "\xC3\xC5",
                                "\xCD\xC6", "\xBC\xF6", "\xD6\xF7", "\xD2\xF4", "\xC0\xD6",
                                "\xD3\xCE", "\xCF\xB7", "\xBB\xA7", "\xCD\xE2", "\xC3\xC0",
                                "\xCA\xB3", "\xC1\xC4", "\xCC\xEC", "\xD0\xC2", "\xC8\xCB"};

// One room entry: markup, a marker and Chinese text, padded with Chinese text
// and near-miss attributes so that 20,000 entries fill 10 MB.
std::string roomEntry(std::mt19937& rng, size_t size) {
    const std::string sid = std::to_string(100000 + rng() % 900000);
    std::string e = "<li class=\"room\"><a href=\"/" + sid + "\" data-sid=\"" + sid +
                    "\" data-ssid=\"" + sid + "\" data-uid=\"" + std::to_string(rng() % 99999999) +
                    "\"><span class=\"title\">";
    while (e.size() + 64 < size) {
        e += kChinese[rng() % std::size(kChinese)];
        if (rng() % 16 == 0) {
            e += rng() % 2 ? "</span><span data-sid=\"x\">" : " data-ssid=\"1\" ";
        }
    }
    e += "</span></a></li>\r\n";
    e.append(size - e.size(), ' ');
    return e;
}

const std::string& page() {
    static const std::string text = [] {
        std::mt19937 rng(4242u);
        std::string t;
        t.reserve(kPageSize);
        for (int i = 0; i < kMarkers; ++i) {
            t += roomEntry(rng, kPageSize / kMarkers);
        }
        return t;
    }();
    return text;
}

// Two-byte characters of GBK's extension areas whose trail byte reads as an
// ASCII letter or digit-like byte (d, D, a, s, i, u, =, "), the bytes the
// room pattern's search looks at first.
const char* const kTrailLookalikes[] = {"\x81\x64", "\x95\x44", "\x8A\x61",
                                        "\x90\x73", "\xAA\x69", "\x81\x75"};

// A room entry that is nothing but a marker in Chinese text.
std::string chineseEntry(std::mt19937& rng, size_t size) {
    auto chinese = [&rng](std::string& e, size_t until) {
        while (e.size() + 2 <= until) {
            e += rng() % 8 == 0 ? kTrailLookalikes[rng() % std::size(kTrailLookalikes)]
                                : kChinese[rng() % std::size(kChinese)];
        }
    };
    const std::string sid = std::to_string(100000 + rng() % 900000);
    std::string e;
    chinese(e, size / 2);
    e += " data-sid=\"" + sid + "\" data-ssid=\"" + sid + "\" data-uid=\"" +
         std::to_string(rng() % 99999999) + "\"";
    chinese(e, size);
    e.append(size - e.size(), ' ');
    return e;
}

const std::string& chinesePage() {
    static const std::string text = [] {
        std::mt19937 rng(2424u);
        std::string t;
        t.reserve(kPageSize);
        for (int i = 0; i < kMarkers; ++i) {
            t += chineseEntry(rng, kPageSize / kMarkers);
        }
        return t;
    }();
    return text;
}

// The scan's reads of one object.
size_t readRooms(const kivo::RegexObject& re) {
    size_t bytes = 0;
    for (int i = 1; i <= re.matchCount(); ++i) {
        bytes += re.submatchText(i, 1).size();
    }
    return bytes;
}

// As the scan runs it: the page is handed over (copied here, untimed) and
// searched where it lies. Like the floor's subject, the page's storage is
// made and released outside the timing; everything the object does with it
// (its check for a NUL byte among them) is timed.
void scanPage(benchmark::State& state, const std::string& t, const std::string& pattern) {
    for (auto _ : state) {
        state.PauseTiming();
        std::string handed = t;
        auto re = std::make_unique<kivo::RegexObject>();
        state.ResumeTiming();
        re->create(pattern, std::move(handed));
        benchmark::DoNotOptimize(readRooms(*re));
        state.PauseTiming();
        re.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_RegexObject(benchmark::State& state) {
    scanPage(state, page(), kRoomPattern);
}

void BM_RegexObject_Chinese(benchmark::State& state) {
    scanPage(state, chinesePage(), kRoomPattern);
}

// create() from a view of the page, which the object copies.
void BM_RegexObject_CopiedSubject(benchmark::State& state) {
    const std::string& t = page();
    for (auto _ : state) {
        kivo::RegexObject re;
        re.create(kRoomPattern, t);
        benchmark::DoNotOptimize(readRooms(re));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// As the room scan now runs it: the page fed to a RegexStream in the 64 KiB
// pieces the download hands over, every group 1 read. The whole CPU cost of
// the search, most of which the scan spends while the page is arriving.
void BM_RegexStream(benchmark::State& state) {
    const std::string& t = page();
    constexpr size_t kPiece = 64 * 1024;
    for (auto _ : state) {
        kivo::RegexStream stream(kRoomPattern);
        for (size_t at = 0; at < t.size(); at += kPiece) {
            stream.append(std::string_view(t).substr(at, kPiece));
        }
        stream.finish();
        size_t bytes = 0;
        for (int i = 1; i <= stream.matchCount(); ++i) {
            bytes += stream.submatchText(i, 1).size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// A pattern of the same work that has to take the UTF-16 way (a class of
// every character in an alternative that never matches): what the search
// cost before the byte search.
void BM_RegexObject_Utf16Way(benchmark::State& state) {
    scanPage(state, page(), std::string(kRoomPattern) + "|[^\\s\\S]");
}

// The parts of BM_RegexObject, to show where its time goes: the conversion
// and the 16-bit search alone. RegexObject converts without the per-unit byte
// offsets (it maps only the match and group boundaries back to bytes); the
// conversion with offsets is measured for its other users.
void BM_Part_GbkToUtf16WithOffsets(benchmark::State& state) {
    const std::string& t = page();
    std::vector<int> offsets;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::gbkToUtf16(t, &offsets).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void convertPage(benchmark::State& state, const std::string& t) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::gbkToUtf16(t).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Part_GbkToUtf16(benchmark::State& state) {
    convertPage(state, page());
}

void BM_Part_GbkToUtf16_Chinese(benchmark::State& state) {
    convertPage(state, chinesePage());
}

void BM_Part_Search16(benchmark::State& state) {
    const std::u16string units = kivo::gbkToUtf16(page());
    auto compiled = kivo::CompiledPattern::compile(
        *kivo::toPcrePattern(kivo::gbkToUtf16(kRoomPattern), true), true);
    for (auto _ : state) {
        std::vector<int> offsets;
        compiled->searchAll(units, true, offsets);
        benchmark::DoNotOptimize(offsets.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page().size()));
}

// Every group 1 of the room pattern by PCRE2's 8-bit library on raw bytes.
std::vector<std::string> floorSearch(pcre2_code* code, std::string_view t) {
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    std::vector<std::string> sids;
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(t.data());
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    for (PCRE2_SIZE start = 0;
         pcre2_match(code, subject, t.size(), start, PCRE2_NO_UTF_CHECK, data, nullptr) > 1;
         start = ov[1]) {
        sids.emplace_back(t.substr(ov[2], ov[3] - ov[2]));
    }
    pcre2_match_data_free(data);
    return sids;
}

pcre2_code* floorPattern() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kRoomPattern), PCRE2_ZERO_TERMINATED,
                      PCRE2_CASELESS, &error, &offset, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

void searchFloor(benchmark::State& state, const std::string& t) {
    pcre2_code* code = floorPattern();
    for (auto _ : state) {
        benchmark::DoNotOptimize(floorSearch(code, t).size());
    }
    pcre2_code_free(code);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Floor_Pcre2_8Bit(benchmark::State& state) {
    searchFloor(state, page());
}

void BM_Floor_Pcre2_8Bit_Chinese(benchmark::State& state) {
    searchFloor(state, chinesePage());
}

std::vector<std::string> stdRegexSearch(const std::regex& re, const std::string& t) {
    std::vector<std::string> sids;
    for (std::sregex_iterator it(t.begin(), t.end(), re), end; it != end; ++it) {
        sids.push_back((*it)[1].str());
    }
    return sids;
}

void BM_StdRegex_Scaled(benchmark::State& state) {
    const std::string slice = page().substr(0, page().size() / kStdRegexShare);
    const std::regex re(kRoomPattern, std::regex::ECMAScript | std::regex::icase);
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(stdRegexSearch(re, slice).size());
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - begin;
        state.SetIterationTime(took.count() * kStdRegexShare);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * page().size()));
}

BENCHMARK(BM_RegexObject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexObject_CopiedSubject)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexObject_Utf16Way)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_GbkToUtf16WithOffsets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_GbkToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_Search16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Pcre2_8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RegexObject_Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Part_GbkToUtf16_Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Floor_Pcre2_8Bit_Chinese)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdRegex_Scaled)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

std::vector<std::string> ourRooms(const std::string& pattern, const std::string& t) {
    kivo::RegexObject re;
    re.create(pattern, t);
    std::vector<std::string> rooms;
    for (int i = 1; i <= re.matchCount(); ++i) {
        rooms.push_back(re.submatchText(i, 1));
    }
    return rooms;
}

// All searches must find the same rooms, or the comparison means nothing.
bool baselinesAgree() {
    const std::vector<std::string> ours = ourRooms(kRoomPattern, page());
    const std::vector<std::string> chinese = ourRooms(kRoomPattern, chinesePage());
    pcre2_code* code = floorPattern();
    const bool floorAgrees = floorSearch(code, page()) == ours &&
                             floorSearch(code, chinesePage()) == chinese &&
                             chinese.size() == kMarkers &&
                             ourRooms(std::string(kRoomPattern) + "|[^\\s\\S]", page()) == ours;
    pcre2_code_free(code);
    const std::string slice = page().substr(0, page().size() / kStdRegexShare);
    const std::regex stdRe(kRoomPattern, std::regex::ECMAScript | std::regex::icase);
    const auto stdSids = stdRegexSearch(stdRe, slice);
    return ours.size() == kMarkers && floorAgrees && stdSids.size() == kMarkers / kStdRegexShare &&
           std::equal(stdSids.begin(), stdSids.end(), ours.begin());
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!baselinesAgree()) {
        std::fprintf(stderr, "kivo_regex_bench: the searches do not find the same rooms\n");
        return 1;
    }
    kivo::bench::RatioReporter reporter({
        {"BM_RegexObject", "BM_Floor_Pcre2_8Bit"},
        {"BM_RegexObject_CopiedSubject", "BM_Floor_Pcre2_8Bit"},
        {"BM_RegexStream", "BM_Floor_Pcre2_8Bit"},
        {"BM_RegexObject_Utf16Way", "BM_Floor_Pcre2_8Bit"},
        {"BM_RegexObject_Chinese", "BM_Floor_Pcre2_8Bit_Chinese"},
        {"BM_Part_GbkToUtf16_Chinese", "BM_Floor_Pcre2_8Bit_Chinese"},
        {"BM_Part_GbkToUtf16WithOffsets", "BM_Floor_Pcre2_8Bit"},
        {"BM_Part_GbkToUtf16", "BM_Floor_Pcre2_8Bit"},
        {"BM_Part_Search16", "BM_Floor_Pcre2_8Bit"},
        {"BM_StdRegex_Scaled", "BM_Floor_Pcre2_8Bit"},
        {"BM_StdRegex_Scaled", "BM_RegexObject"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    char heading[200];
    std::snprintf(heading, sizeof heading,
                  "Ratios on a %zu-byte GBK page with %d room markers (CPU time; std::regex: "
                  "real time on 1/%d of the page, times %d):",
                  page().size(), kMarkers, kStdRegexShare, kStdRegexShare);
    reporter.printRatios(heading);
    benchmark::Shutdown();
    return 0;
}
