// Each program's --help against its manual page source: the same synopsis,
// the same options, exit statuses and environment variables, so that the two
// cannot drift apart. Programs come from the command line as NAME=PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace kivo {
namespace {

std::map<std::string, std::string>& programs() {
    static std::map<std::string, std::string> byName;
    return byName;
}

using Sections = std::map<std::string, std::vector<std::string>>;

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// Drops *bold* and _underline_ marks; an underscore inside a word (http_proxy)
// is text.
std::string withoutMarkup(const std::string& line) {
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool inWord = i > 0 && i + 1 < line.size() && isWordCharacter(line[i - 1]) &&
                            isWordCharacter(line[i + 1]);
        if (c != '*' && (c != '_' || inWord)) {
            plain += c;
        }
    }
    return plain;
}

// The lines of each "# SECTION" of an scdoc source, inline markup removed.
Sections readSections(const std::string& path) {
    std::ifstream in(path);
    Sections sections;
    std::string line;
    std::string current;
    while (std::getline(in, line)) {
        if (line.starts_with("# ")) {
            current = line.substr(2);
            continue;
        }
        sections[current].push_back(withoutMarkup(line));
    }
    return sections;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Item lines of a section: the ones that are neither indented nor empty.
std::vector<std::string> items(const Sections& sections, const std::string& name) {
    std::vector<std::string> out;
    if (const auto it = sections.find(name); it != sections.end()) {
        for (const std::string& line : it->second) {
            if (!line.empty() && line.front() != '\t') {
                out.push_back(line);
            }
        }
    }
    return out;
}

// The words of a text, split at blanks, commas and full stops.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (const char c : text + ' ') {
        if (c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '.') {
            if (!word.empty()) {
                out.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// "-h", "--json", "--" out of a list such as "-h, --help" or "--port N".
std::set<std::string> optionNames(const std::string& list) {
    std::set<std::string> names;
    for (const std::string& word : words(list)) {
        if (word.starts_with('-')) {
            names.insert(word);
        }
    }
    return names;
}

bool isNumber(const std::string& word) {
    return !word.empty() &&
           std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

struct Facts {
    std::set<std::string> options;
    std::set<std::string> exitStatuses;
};

Facts manualFacts(const Sections& sections) {
    Facts facts;
    for (const std::string& item : items(sections, "OPTIONS")) {
        if (item.starts_with("-")) {
            facts.options.merge(optionNames(item));
        }
    }
    for (const std::string& item : items(sections, "EXIT STATUS")) {
        facts.exitStatuses.insert(item);
    }
    return facts;
}

// Options come from the option column ("  -h, --help   show this text"),
// exit statuses from "Exit status: 0 when ..., 64 for ...".
Facts helpFacts(const std::string& help) {
    Facts facts;
    for (const std::string& line : lines(help)) {
        if (line.starts_with("  -")) {
            const auto columnEnd = line.find("  ", 2);
            facts.options.merge(optionNames(line.substr(2, columnEnd - 2)));
        }
    }
    if (const auto at = help.find("Exit status:"); at != std::string::npos) {
        const std::vector<std::string> tail = words(help.substr(at));
        for (std::size_t i = 0; i + 1 < tail.size(); ++i) {
            if (isNumber(tail[i]) && (tail[i + 1] == "when" || tail[i + 1] == "for")) {
                facts.exitStatuses.insert(tail[i]);
            }
        }
    }
    return facts;
}

// A help line without its "Usage:" or alignment blanks.
std::string usageForm(std::string line) {
    if (line.starts_with("Usage:")) {
        line.erase(0, 6);
    }
    line.erase(0, line.find_first_not_of(' '));
    return line;
}

TEST(ManualPages, HelpAgreesWithTheManualPage) {
    ASSERT_FALSE(programs().empty()) << "no NAME=PATH arguments";
    for (const auto& [name, binary] : programs()) {
        SCOPED_TRACE(name);
        const Sections manual = readSections(KIVO_MANUAL_DIR "/" + name + ".1.scd.in");
        ASSERT_FALSE(manual.empty());
        const test::ChildResult run =
            test::runChild(binary, {"--help"}, test::environmentWithoutProxy());
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");

        std::set<std::string> helpUsages;
        for (const std::string& line : lines(run.out)) {
            helpUsages.insert(usageForm(line));
        }
        for (const std::string& synopsis : items(manual, "SYNOPSIS")) {
            EXPECT_TRUE(helpUsages.contains(synopsis))
                << "synopsis missing from --help: " << synopsis;
        }

        const Facts fromManual = manualFacts(manual);
        const Facts fromHelp = helpFacts(run.out);
        EXPECT_FALSE(fromManual.options.empty());
        EXPECT_EQ(fromHelp.options, fromManual.options);
        EXPECT_EQ(fromHelp.exitStatuses, fromManual.exitStatuses);
        for (const std::string& item : items(manual, "ENVIRONMENT")) {
            for (const std::string& variable : words(item)) {
                EXPECT_NE(run.out.find(variable), std::string::npos)
                    << "--help does not name " << variable;
            }
        }
    }
}

}  // namespace
}  // namespace kivo

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto eq = arg.find('=');
        if (eq != std::string::npos) {
            kivo::programs()[arg.substr(0, eq)] = arg.substr(eq + 1);
        }
    }
    return RUN_ALL_TESTS();
}
