#include "http/header_list.h"

#include <algorithm>
#include <array>
#include <optional>

#include "text/ascii.h"
#include "text/outcome.h"

namespace kivo {
namespace {

bool isBlankLine(std::string_view line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return isAsciiBlank(c); });
}

std::vector<std::string_view> headerLines(std::string_view text) {
    text = text.substr(0, text.find('\0'));
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == text.npos) {
            end = text.size();
        }
        const std::string_view line = text.substr(pos, end - pos);
        if (!isBlankLine(line)) {
            lines.push_back(line);
        }
        pos = end + 1;
    }
    return lines;
}

// How libcurl matches a header name: at the start, in any case, followed by
// ":" or ";".
bool namesHeader(std::string_view entry, std::string_view name) {
    if (entry.size() <= name.size() || (entry[name.size()] != ':' && entry[name.size()] != ';')) {
        return false;
    }
    return startsWithIgnoringAsciiCase(entry, name);
}

// Lines libcurl adds unless the header list names them.
constexpr std::array<std::string_view, 4> suppressedUnlessWritten = {"Accept", "Accept-Encoding",
                                                                     "Expect", "Content-Type"};
// Lines libcurl adds when it wants them; a caller's line of the name replaces
// them, also one that rides inside another entry where libcurl cannot see it.
constexpr std::array<std::string_view, 7> replacedByTheCallers = {
    "User-Agent", "Host", "Authorization", "Referer", "Content-Length", "Transfer-Encoding", "TE"};

// libcurl 8 moves a Connection entry behind the other entries and keeps only
// its value: such a line never leads an entry.
bool leadsAnEntry(std::string_view line) {
    return sentAsWritten(line) && !namesHeader(line, "Connection");
}

// "Name:" alone as the entry that libcurl sends as exactly that line.
std::optional<Text> asEmptyHeaderEntry(std::string_view line) {
    const std::string_view name = line.substr(0, line.size() - 1);
    if (!line.ends_with(':') || name.empty() || name.find_first_of(":;") != name.npos) {
        return std::nullopt;
    }
    return Text(name) + ";";
}

// The caller's lines grouped into entries: every line that can lead an entry
// starts one, and the lines after it that cannot ride in it. Lines before
// the first such line have no entry to ride in: each goes alone where
// libcurl can send it as written, else the text is refused.
Outcome<std::vector<Text>> groupLines(const std::vector<std::string_view>& lines) {
    std::vector<Text> entries;
    bool leading = true;  // no entry that lines can ride in yet
    for (std::string_view line : lines) {
        if (leadsAnEntry(line)) {
            entries.emplace_back(line);
            leading = false;
        } else if (!leading) {
            entries.back() += "\r\n";
            entries.back() += line;
        } else if (std::optional<Text> empty = asEmptyHeaderEntry(line)) {
            entries.push_back(*empty);
        } else if (sentAsWritten(line)) {
            entries.emplace_back(line);  // a Connection line
        } else {
            return Failure{"the header line \"" + Text(line) + "\" cannot be sent as written"};
        }
    }
    return entries;
}

}  // namespace

bool sentAsWritten(std::string_view entry) {
    const size_t colon = entry.find(':');
    if (colon == entry.npos || colon == 0) {
        return false;
    }
    const std::string_view rest = entry.substr(colon + 1);
    const std::string_view value = rest.substr(0, rest.find_first_of("\r\n"));
    return std::any_of(value.begin(), value.end(), [](char c) {
        return !isAsciiSpace(c);  // libcurl's white space after a header's colon
    });
}

HeaderListPlan planHeaderList(std::string_view headerText) {
    const std::vector<std::string_view> lines = headerLines(headerText);
    HeaderListPlan plan;
    Outcome<std::vector<Text>> grouped = groupLines(lines);
    if (!grouped) {
        plan.problem = grouped.reason();
        return plan;
    }
    plan.entries = std::move(grouped.value());
    auto seenByCurl = [&](std::string_view name) {
        return std::any_of(plan.entries.begin(), plan.entries.end(),
                           [name](const Text& e) { return namesHeader(e, name); });
    };
    auto writtenAnywhere = [&](std::string_view name) {
        return std::any_of(lines.begin(), lines.end(),
                           [name](std::string_view l) { return namesHeader(l, name); });
    };
    std::vector<Text> removals;
    for (std::string_view name : suppressedUnlessWritten) {
        if (!seenByCurl(name)) {
            removals.push_back(Text(name) + ":");
        }
    }
    for (std::string_view name : replacedByTheCallers) {
        if (!seenByCurl(name) && writtenAnywhere(name)) {
            removals.push_back(Text(name) + ":");
        }
    }
    plan.entries.insert(plan.entries.end(), removals.begin(), removals.end());
    return plan;
}

}  // namespace kivo
