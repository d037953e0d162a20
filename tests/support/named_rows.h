// The rows of table-driven tests print by their name: gtest's default printer
// would dump their bytes, padding included. A row type derives from NamedRow
// and keeps the name as its first field.
#pragma once

#include <ostream>

namespace kivo::test {

struct NamedRow {
    const char* name;
};

inline std::ostream& operator<<(std::ostream& os, const NamedRow& row) {
    return os << row.name;
}

}  // namespace kivo::test
