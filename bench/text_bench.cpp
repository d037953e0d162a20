// Speed of the character-aware text scan and of the code-page conversion, each
// next to a baseline doing the same job on the same bytes in the same process:
// std::string_view::find for the scans, glibc iconv for the conversion. At the
// end a summary prints time(kivo) / time(baseline) for every pair.
//
//   build-text/bench/kivo_text_bench                 all, with the summary
//   build-text/bench/kivo_text_bench --benchmark_filter=Split
#include <benchmark/benchmark.h>

#include <iconv.h>
#include "ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/codepage.h"
#include "text/text.h"

namespace {

// 10u << 20 is 10 × 1,048,576 = 10,485,760 bytes; the builder below stops 64 bytes short of it and
// then appends the needles.
constexpr size_t kTextSize = 10u << 20;  // 10 MB

// The needles; the text holds many near-matches of each and one occurrence
// right at its end, so every search goes through all of it.
const std::string kAsciiNeedle = "data-sid=\"8\"";
const std::string kWideNeedle = "\xBA\xC5\xB7\xBF\xBC\xE4";  // 号房间 in GBK
// The tokens "|" and "||" can meet as "|||" or longer runs, so the text holds overlapping
// delimiter candidates; main checks that splitText and baselineSplit still return the same list on
// it.
const std::string kDelimiter = "||";

// 10 MB of mixed ASCII and two-byte characters (GBK), built from tokens: about
// half of the bytes belong to two-byte characters, near-matches of both
// needles come every few dozen bytes, and "||" separates pieces of ~50 bytes.
const std::string& sampleText() {
    // Built on the first call and kept for the whole process, so every benchmark and the checks in
    // main see the same bytes and none of them times the building.
    static const std::string text = [] {
        static const char* const kTokens[] = {
            "data-sid=\"7\" ",
            "data-si",
            "data-ssid=\"8\"",
            "<li class=\"room\">",
            "abc ",
            "\xBA\xC5\xB7\xBF",                          // 号房 (near-match of 号房间)
            "\xBA\xC5\xB7\xBF\xC3\xC5",                  // 号房门
            "\xB9\xB2\xCB\xD1\xCB\xF7\xB5\xBD\xA3\xBA",  // 共搜索到：
            "\xD6\xB1\xB2\xA5",                          // 直播
            "\xA1\xA1",
            "12345",
            "|",
            "||",
            "\r\n",
            "data-sid=\"88\"",
        };
        // Weight i goes with token i; they sum to 48, so the first token is picked 6 times in 48
        // on average and "\r\n" once in 48.
        static const int kWeights[] = {6, 4, 3, 2, 4, 6, 3, 3, 4, 2, 2, 2, 4, 1, 2};
        // A fixed seed makes the text the same from one run to the next with the same standard
        // library.
        std::mt19937 rng(12345u);
        std::discrete_distribution<int> pick(std::begin(kWeights), std::end(kWeights));
        std::string t;
        // Tokens are added only while the text is below kTextSize - 64; the longest token is 17
        // bytes and the tail 20 (x, the 12-byte ASCII needle, the 6-byte wide needle, y), so the
        // text ends below kTextSize - 27 and stays within this reservation.
        t.reserve(kTextSize + 64);
        while (t.size() < kTextSize - 64) {
            t += kTokens[pick(rng)];
        }
        // "data-sid=\"88\"" never contains the ASCII needle, and no token ends
        // in a lone high byte, so each needle occurs only here at the end.
        t += "x" + kAsciiNeedle + kWideNeedle + "y";
        return t;
    }();
    return text;
}

// ---------------------------------------------------------------- findText

void BM_FindText_Ascii(benchmark::State& state) {
    const std::string& t = sampleText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::findText(t, kAsciiNeedle));
    }
    // Throughput counts the whole text per search, which is the work done, since the only match
    // lies in the last bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Baseline_FindText_Ascii(benchmark::State& state) {
    const std::string_view t = sampleText();
    for (auto _ : state) {
        // With C++20's modular conversion npos becomes -1, so a miss reads 0 and a hit at byte p
        // reads p + 1, the form main compares with findText's answer.
        benchmark::DoNotOptimize(static_cast<int>(t.find(kAsciiNeedle)) + 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_FindText_TwoByte(benchmark::State& state) {
    const std::string& t = sampleText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::findText(t, kWideNeedle));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Baseline_FindText_TwoByte(benchmark::State& state) {
    const std::string_view t = sampleText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(static_cast<int>(t.find(kWideNeedle)) + 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// No baseline of its own: compared with the exact search's baseline.
void BM_FindText_IgnoreCase(benchmark::State& state) {
    const std::string& t = sampleText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::findText(t, kAsciiNeedle, 1, true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// The last occurrence of "data-si" is near the end; of "\r\n" too. A needle
// that occurs only at the start makes the reverse search cross all 10 MB.
void BM_FindTextReverse(benchmark::State& state) {
    // The copy is made once, before timing; no token or tail holds '@', so the prefix is the only
    // "@@" and the search runs back over every byte to position 0.
    const std::string t = "@@" + sampleText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::findTextReverse(t, "@@"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Baseline_FindTextReverse(benchmark::State& state) {
    const std::string t = "@@" + sampleText();
    const std::string_view v = t;
    for (auto _ : state) {
        benchmark::DoNotOptimize(static_cast<int>(v.rfind("@@")) + 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// ---------------------------------------------------------------- splitText

void BM_SplitText(benchmark::State& state) {
    const std::string& t = sampleText();
    size_t pieces = 0;
    for (auto _ : state) {
        auto v = kivo::splitText(t, kDelimiter);
        pieces = v.size();
        benchmark::DoNotOptimize(v.data());
    }
    // Only the last iteration's count is kept, shown as a user counter so the two split rows can
    // be seen to produce the same number of pieces.
    state.counters["pieces"] = static_cast<double>(pieces);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// The same pieces with string_view::find (on this text no delimiter occurrence
// straddles two characters, so both answer the same list).
std::vector<std::string> baselineSplit(std::string_view t, std::string_view d) {
    std::vector<std::string> pieces;
    size_t pos = 0;
    // Each match ends a piece and the search resumes after the delimiter; "a||||b" yields "a", an
    // empty piece between the two delimiters, then "b", and "a|||b" yields "a" and "|b".
    for (size_t c; (c = t.find(d, pos)) != std::string_view::npos; pos = c + d.size()) {
        pieces.emplace_back(t.substr(pos, c - pos));
    }
    // The tail is added only if non-empty, so a text ending in "||" gives no empty last piece and
    // an empty text gives an empty list.
    if (pos < t.size()) {
        pieces.emplace_back(t.substr(pos));
    }
    return pieces;
}

void BM_Baseline_SplitText(benchmark::State& state) {
    const std::string& t = sampleText();
    size_t pieces = 0;
    for (auto _ : state) {
        auto v = baselineSplit(t, kDelimiter);
        pieces = v.size();
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// ---------------------------------------------------------------- replaceSubtext

void BM_ReplaceSubtext(benchmark::State& state) {
    const std::string& t = sampleText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::replaceSubtext(t, kDelimiter, "\r\n").size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Baseline_ReplaceSubtext(benchmark::State& state) {
    const std::string_view t = sampleText();
    for (auto _ : state) {
        std::string out;
        // "||" and "\r\n" are both two bytes, so the output is exactly as long as the input and
        // this reservation avoids any regrowth.
        out.reserve(t.size());
        size_t pos = 0;
        for (size_t c; (c = t.find(kDelimiter, pos)) != std::string_view::npos;
             pos = c + kDelimiter.size()) {
            out.append(t.substr(pos, c - pos));
            out.append("\r\n");
        }
        out.append(t.substr(pos));
        benchmark::DoNotOptimize(out.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

// ---------------------------------------------------------------- conversion

std::string iconvConvert(iconv_t cd, std::string_view in, size_t outFactor) {
    // Calling iconv with a null input resets the descriptor to its initial state, so each call
    // starts clean whatever the previous conversion left.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // outFactor bounds the growth: a GBK byte becomes at most 2 UTF-16 bytes, a two-byte character
    // at most 3 UTF-8 bytes, so 2 covers both; back to GBK the output never outgrows the input, so
    // 1 suffices.
    std::string out(in.size() * outFactor + 16, '\0');
    // iconv's interface takes char** even for input it only reads.
    char* inPtr = const_cast<char*>(in.data());
    char* outPtr = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    // iconv advances outPtr and lowers outLeft as it writes, so what remains of outLeft gives the
    // length to keep.
    out.resize(out.size() - outLeft);
    return out;
}

void BM_GbkToUtf16(benchmark::State& state) {
    const std::string& t = sampleText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::gbkToUtf16(t).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Baseline_GbkToUtf16(benchmark::State& state) {
    const std::string& t = sampleText();
    // UTF-16LE names the byte order, so iconv writes no byte-order mark at the start.
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    for (auto _ : state) {
        benchmark::DoNotOptimize(iconvConvert(cd, t, 2).size());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_GbkToUtf16WithOffsets(benchmark::State& state) {
    const std::string& t = sampleText();
    std::vector<int> offsets;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::gbkToUtf16(t, &offsets).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_GbkToUtf8(benchmark::State& state) {
    const std::string& t = sampleText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::gbkToUtf8(t).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_Baseline_GbkToUtf8(benchmark::State& state) {
    const std::string& t = sampleText();
    iconv_t cd = iconv_open("UTF-8", "GBK");
    for (auto _ : state) {
        benchmark::DoNotOptimize(iconvConvert(cd, t, 2).size());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

const std::u16string& sampleUtf16() {
    // Converted once on first use, so the reverse conversions time only the way back.
    static const std::u16string u = kivo::gbkToUtf16(sampleText());
    return u;
}

void BM_Utf16ToGbk(benchmark::State& state) {
    const std::u16string& u = sampleUtf16();
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::utf16ToGbk(u).size());
    }
    // Rates count the GBK bytes of the text, not the UTF-16 input, so every conversion row reports
    // throughput on the same byte count.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleText().size()));
}

void BM_Baseline_Utf16ToGbk(benchmark::State& state) {
    const std::u16string& u = sampleUtf16();
    // iconv reads bytes, so the units are viewed as their 2 × size bytes without a copy.
    const std::string_view bytes(reinterpret_cast<const char*>(u.data()), u.size() * 2);
    iconv_t cd = iconv_open("GBK", "UTF-16LE");
    for (auto _ : state) {
        benchmark::DoNotOptimize(iconvConvert(cd, bytes, 1).size());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleText().size()));
}

void BM_Utf8ToGbk(benchmark::State& state) {
    static const std::string utf8 = kivo::gbkToUtf8(sampleText());
    for (auto _ : state) {
        benchmark::DoNotOptimize(kivo::utf8ToGbk(utf8).size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleText().size()));
}

void BM_Baseline_Utf8ToGbk(benchmark::State& state) {
    static const std::string utf8 = kivo::gbkToUtf8(sampleText());
    iconv_t cd = iconv_open("GBK", "UTF-8");
    for (auto _ : state) {
        benchmark::DoNotOptimize(iconvConvert(cd, utf8, 1).size());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sampleText().size()));
}

// Each name must match one in the RatioReporter pairs in main for its ratio to print; a
// filtered-out run leaves its pair without a line.
BENCHMARK(BM_FindText_Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_FindText_Ascii)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindText_TwoByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_FindText_TwoByte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindText_IgnoreCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindTextReverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_FindTextReverse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_SplitText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceSubtext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_ReplaceSubtext)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_GbkToUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf16WithOffsets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GbkToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_GbkToUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Utf16ToGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Baseline_Utf8ToGbk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Each pair must do the same job: check that both sides answer the same.
    const std::string& t = sampleText();  // built once, outside every measurement
    const std::string_view v = t;
    // Both needles must be found where string_view::find finds them, the ASCII one within the last
    // 64 bytes so it is the appended one; both splits must give the same list, and the conversion
    // must yield no U+FFFD.
    if (kivo::findText(t, kAsciiNeedle) != static_cast<int>(v.find(kAsciiNeedle)) + 1 ||
        kivo::findText(t, kWideNeedle) != static_cast<int>(v.find(kWideNeedle)) + 1 ||
        kivo::findText(t, kAsciiNeedle) < static_cast<int>(t.size()) - 64 ||
        kivo::splitText(t, kDelimiter) != baselineSplit(t, kDelimiter) ||
        kivo::gbkToUtf16(t).find(u'\uFFFD') != std::u16string::npos) {
        std::fprintf(stderr, "kivo_text_bench: the sample text does not suit the baselines\n");
        return 1;
    }
    // FindText_IgnoreCase is divided by the exact ASCII baseline and GbkToUtf16WithOffsets by the
    // plain conversion's baseline, as neither has its own.
    kivo::bench::RatioReporter reporter({
        {"BM_FindText_Ascii", "BM_Baseline_FindText_Ascii"},
        {"BM_FindText_TwoByte", "BM_Baseline_FindText_TwoByte"},
        {"BM_FindText_IgnoreCase", "BM_Baseline_FindText_Ascii"},
        {"BM_FindTextReverse", "BM_Baseline_FindTextReverse"},
        {"BM_SplitText", "BM_Baseline_SplitText"},
        {"BM_ReplaceSubtext", "BM_Baseline_ReplaceSubtext"},
        {"BM_GbkToUtf16", "BM_Baseline_GbkToUtf16"},
        {"BM_GbkToUtf16WithOffsets", "BM_Baseline_GbkToUtf16"},
        {"BM_GbkToUtf8", "BM_Baseline_GbkToUtf8"},
        {"BM_Utf16ToGbk", "BM_Baseline_Utf16ToGbk"},
        {"BM_Utf8ToGbk", "BM_Baseline_Utf8ToGbk"},
    });
    // The reporter records each time as the runs are printed; printRatios below needs them all, so
    // it comes after this call.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Every two-byte character in the tokens has both bytes at 0x80 or above and every ASCII byte
    // is below, so counting high bytes gives the share printed as bytes in two-byte characters.
    const auto high = std::count_if(t.begin(), t.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    char heading[200];
    std::snprintf(heading, sizeof heading,
                  "Ratios on a %zu-byte text, %.0f%% of its bytes in two-byte characters "
                  "(CPU time of kivo / CPU time of baseline; below 1 is faster):",
                  t.size(), 100.0 * static_cast<double>(high) / static_cast<double>(t.size()));
    reporter.printRatios(heading);
    benchmark::Shutdown();
    return 0;
}
