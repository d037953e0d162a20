// Runs the same patterns, subjects and option sets through RegexObject and
// through Node.js's script engine, and compares match counts, texts, UTF-16
// indexes (of matches and of groups) and replaced texts.
//
// Left out on purpose, where the two differ by design or by PCRE2's nature:
// \s over non-ASCII blanks (ours is ASCII-only), groups inside a repeated
// group (a script engine clears them on each iteration), look-behinds of
// varying length, and the few letters whose Unicode case folding differs from
// a script engine's upper-casing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "regex/regex_object.h"
#include "regex_test_util.h"
#include "support/peer_tools.h"

namespace kivo::test {
namespace {

using nlohmann::json;

struct PeerCase {
    const char* pattern;  // UTF-8; every character must exist in GBK
    const char* subject;
    const char* replacement;
};

const PeerCase kPeerCases[] = {
    {"ab", "xABx abab", "[$&]"},
    {R"(\d+)", "a1b22c333", "<$&>"},
    {R"re(data-sid="(\d+)" data-ssid="\d+" data-uid="\d+")re",
     R"(<li>直播</li><a data-sid="11" data-ssid="12" data-uid="13">甲</a>)"
     R"(<a DATA-SID="21" data-ssid="22" data-uid="23">乙</a>)",
     "$1"},
    {"a(x)?b", "ab axb", "[$1]"},
    {"x*", "ab中", "-"},
    {"a*", "baaac", "<$&>"},
    {"a??", "aa", "-"},
    {"", "ab", "-"},
    {R"(^\w+)", "ab\ncd\r\nef\rgh", "#"},
    {R"(\w+$)", "ab\ncd\r\nef\rgh", "#"},
    {"^$", "\n\na\n", "E"},
    {"^", "a\r\nb", "^"},
    {"$", "a\nb", "E"},
    {"a.b", "a\rb a\nb a中b axb", "$&"},
    {"<.+?>", "<a><b>中</b>", "[$&]"},
    {R"(\d+(?=元))", "3元45角6元", "$&"},
    {R"(\d(?!\d))", "12 345", "_"},
    {"(?=a)", "banana", "|"},
    {R"((?<=\d)元)", "3元 元", "[$&]"},
    {R"((?<!\d)元)", "3元 元", "[$&]"},
    {R"((\w)\1)", "aabccdD", "$1"},
    {R"((?:(a)|b)\1c)", "bc aac", "[$1]"},
    {"(a)|(b)", "ab", "[$1|$2]"},
    {R"(\bfoo\b)", "foo food xfoo foo", "F"},
    {R"([^\s]+)", "中 文\t字", "<$&>"},
    {R"(\s+)", "a \t\n\v\f\rb", "_"},
    {R"(\W+)", "a中b,c", "_"},
    {R"([\d-z]+)", "1-z a", "_"},
    {"[a-z]+", "ABC中def", "_"},
    {R"((\d+)-(\d+))", "1-2 33-44", "$2-$1 $10 $$ $` $' $3 $"},
    {R"((?<year>\d{4})-(?<m>\d\d))", "2024-05 1999-12", "$<m>/$<year>$<x>"},
    {R"(\x41\u4e2d\x4)", "A中x4 a中X4", "ok"},
    {R"(a\101\8)", "aA8", "!"},
    {R"(\cJ\k)", "\nk", "_"},
    {"[]", "abc", "x"},
    {"[^]", "a\nb", "."},
    {"a{", "a{ a{{", "$&"},
    {"a{2}", "aaaaa", "#"},
    {"a{1,2}?", "aaa", "#"},
    {"ΑΒΓ", "αβγ ΑΒΓ", "*"},
    {"привет", "ПРИВЕТ привет", "*"},
    {R"([\u4e00-\u9fa5]+)", "ab中文cd字", "<$&>"},
    {".", "", "x"},
    {"(ab", "ab", "x"},
    {"a**", "aa", "x"},
    {"[b-a]", "ab", "x"},
    {"(?i)a", "a", "x"},
    {"a\\", "a", "x"},
};

const char* const kFlagSets[] = {"", "i", "m", "g", "im", "ig", "mg", "img"};

constexpr const char* kNodeScript = R"js(
const fs = require('fs');
const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const toMatch = (m) => ({
  index: m.index,
  text: m[0],
  groups: m.slice(1).map((g, i) =>
      g === undefined ? null : { text: g, index: m.indices[i + 1][0] }),
});
const results = cases.map((c) => {
  let re;
  try {
    re = new RegExp(c.pattern, c.flags + 'd');
  } catch (e) {
    return { ok: false };
  }
  const matches = [];
  if (re.global) {
    for (const m of c.subject.matchAll(re)) matches.push(toMatch(m));
  } else {
    const m = re.exec(c.subject);
    if (m) matches.push(toMatch(m));
  }
  const replaced = c.subject.replace(new RegExp(c.pattern, c.flags), c.replacement);
  return { ok: true, matches, replaced };
});
process.stdout.write(JSON.stringify(results));
)js";

bool nodeAvailable() {
    return std::system("node --version > /dev/null 2>&1") == 0;
}

// UTF-16 units before byte offset pos of the GBK text.
int utf16Index(const Text& gbkText, int pos) {
    return static_cast<int>(gbkToUtf16(std::string_view(gbkText).substr(0, pos)).size());
}

// The same shape as the script's answer, from a RegexObject.
json ourResult(const PeerCase& c, const std::string& flags) {
    const auto has = [&flags](char f) { return flags.find(f) != std::string::npos; };
    const Text subject = gbk(c.subject);
    RegexObject re;
    if (!re.create(gbk(c.pattern), subject, !has('i'), has('m'), has('g'))) {
        return {{"ok", false}};
    }
    json matches = json::array();
    for (int i = 1; i <= re.matchCount(); ++i) {
        int pos = -1;
        json m = {{"text", gbkToUtf8(re.matchText(i, &pos))}};
        m["index"] = utf16Index(subject, pos);
        m["groups"] = json::array();
        for (int g = 1; g <= re.submatchCount(); ++g) {
            Text text = re.submatchText(i, g, &pos);
            m["groups"].push_back(
                pos < 0 ? json(nullptr)
                        : json{{"text", gbkToUtf8(text)}, {"index", utf16Index(subject, pos)}});
        }
        matches.push_back(m);
    }
    return {{"ok", true},
            {"matches", matches},
            {"replaced", gbkToUtf8(re.replace(gbk(c.replacement)))}};
}

std::string runNode(const json& cases) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("kivo_regex_peer_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "peer.js") << kNodeScript;
    std::ofstream(dir / "cases.json") << cases.dump();
    const std::string command =
        "node '" + (dir / "peer.js").string() + "' '" + (dir / "cases.json").string() + "'";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) {
            output.append(buf, n);
        }
        pclose(pipe);
    }
    fs::remove_all(dir);
    return output;
}

TEST(RegexObjectPeer, AgreesWithNodeScriptEngine) {
    KIVO_REQUIRE_PEER_TOOL(nodeAvailable(), "node (Node.js)");
    json cases = json::array();
    for (const PeerCase& c : kPeerCases) {
        ASSERT_EQ(gbkToUtf8(gbk(c.subject)), c.subject) << "not all of it exists in GBK";
        for (const char* flags : kFlagSets) {
            cases.push_back({{"pattern", c.pattern},
                             {"subject", c.subject},
                             {"flags", flags},
                             {"replacement", c.replacement}});
        }
    }
    const json theirs = json::parse(runNode(cases), nullptr, false);
    ASSERT_TRUE(theirs.is_array() && theirs.size() == cases.size()) << "node gave no answer";
    size_t i = 0;
    for (const PeerCase& c : kPeerCases) {
        for (const char* flags : kFlagSets) {
            EXPECT_EQ(ourResult(c, flags).dump(), theirs[i].dump())
                << "pattern " << c.pattern << "  subject " << json(c.subject).dump() << "  flags '"
                << flags << "'";
            ++i;
        }
    }
    // scripts/test prints this line from the test log, so CI shows the comparison ran.
    std::cout << "regex peer: compared " << cases.size() << " cases with node\n";
}

}  // namespace
}  // namespace kivo::test
