// The status read from a response's header block.
#include <gtest/gtest.h>

#include "http/response_status.h"
#include "support/named_rows.h"

namespace kivo {
namespace {

struct StatusRow : test::NamedRow {
    std::string headerBlock;
    int code;
    const char* reason;
    const char* line;
};
class ResponseStatusTable : public testing::TestWithParam<StatusRow> {};

TEST_P(ResponseStatusTable, ReadsTheFirstLine) {
    const StatusRow& r = GetParam();
    const ResponseStatus status = responseStatus(r.headerBlock);
    EXPECT_EQ(status.code, r.code);
    EXPECT_EQ(status.reason, r.reason);
    EXPECT_EQ(status.line, r.line);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResponseStatusTable,
    testing::Values(
        StatusRow{"Ok", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n", 200, "OK", "HTTP/1.1 200 OK"},
        StatusRow{"ReasonOfSeveralWords", "HTTP/1.0 500 Internal Server Error\r\n\r\n", 500,
                  "Internal Server Error", "HTTP/1.0 500 Internal Server Error"},
        StatusRow{"NoReason", "HTTP/1.1 204\r\n\r\n", 204, "", "HTTP/1.1 204"},
        StatusRow{"NoResponse", "", 0, "", ""},
        StatusRow{"NotHttp", "ICY 200 OK\r\n\r\n", 0, "", "ICY 200 OK"},
        StatusRow{"NoCode", "HTTP/1.1\r\n\r\n", 0, "", "HTTP/1.1"},
        StatusRow{"CodeNotANumber", "HTTP/1.1 abc Odd\r\n\r\n", 0, "Odd", "HTTP/1.1 abc Odd"},
        StatusRow{"LineWithoutItsEnd", "HTTP/1.1 404 Not Found", 404, "Not Found",
                  "HTTP/1.1 404 Not Found"}),
    [](const testing::TestParamInfo<StatusRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kivo
