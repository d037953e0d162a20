// Each program's --help against its manual page source: the same synopsis,
// the same options, exit statuses and environment variables, so that the two
// cannot drift apart. Programs come from the command line as NAME=PATH.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace kivo {
namespace {

std::map<std::string, std::string>& programs() {
    static std::map<std::string, std::string> byName;
    return byName;
}

using Sections = std::map<std::string, std::vector<std::string>>;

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
        std::string plain;
        for (const char c : line) {
            if (c != '*' && c != '_') {
                plain += c;
            }
        }
        sections[current].push_back(plain);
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

// "-h", "--json", "--" out of a list such as "-h, --help" or "--port N".
std::set<std::string> optionNames(const std::string& list) {
    static const std::regex option(R"((?:^|[\s,])(--?[a-z][a-z-]*|--)(?=$|[\s,]))");
    std::set<std::string> names;
    for (std::sregex_iterator it(list.begin(), list.end(), option), end; it != end; ++it) {
        names.insert((*it)[1]);
    }
    return names;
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

Facts helpFacts(const std::string& help) {
    Facts facts;
    static const std::regex optionColumn(R"(^  (-\S.*?)(?:  |$))");
    static const std::regex status(R"(\b(\d+) (?:when|for)\b)");
    for (const std::string& line : lines(help)) {
        std::smatch m;
        if (std::regex_search(line, m, optionColumn)) {
            facts.options.merge(optionNames(m[1]));
        }
    }
    std::string flat = help;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    if (const auto at = flat.find("Exit status:"); at != std::string::npos) {
        const std::string tail = flat.substr(at);
        for (std::sregex_iterator it(tail.begin(), tail.end(), status), end; it != end; ++it) {
            facts.exitStatuses.insert((*it)[1]);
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
            static const std::regex variable(R"([a-z]+_[a-z_]+)");
            for (std::sregex_iterator it(item.begin(), item.end(), variable), end; it != end;
                 ++it) {
                EXPECT_NE(run.out.find(it->str()), std::string::npos)
                    << "--help does not name " << it->str();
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
