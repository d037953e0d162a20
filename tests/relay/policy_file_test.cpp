// Policy files: which movies a host's "/crossdomain.xml" lets read its data,
// what its answer's header says of it, and the cache that fetches it.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "relay/cross_domain_policies.h"
#include "relay/policy_file.h"
#include "support/bytes_of.h"
#include "support/fake_client.h"
#include "support/named_rows.h"

namespace kivo {
namespace {

// The origins the rows combine, each given as a scheme flag (true for the two on port 443), a host
// and a port. The movies differ only in how their host relates to a rule; the two data hosts
// differ only in that flag.
const RelayOrigin movie{false, "player.kivo.test", 80};
const RelayOrigin secureMovie{true, "player.kivo.test", 443};
const RelayOrigin domainMovie{false, "kivo.test", 80};
// Ends in "kivo.test" without the dot before it, so a "*.kivo.test" rule must not match it.
const RelayOrigin lookalikeMovie{false, "evilkivo.test", 80};
// A numeric host: an exact rule or "*" may match it, but a wildcard suffix never does.
const RelayOrigin ipMovie{false, "127.0.0.1", 80};
// Kept in brackets as a URL spells it; rules naming the same address unbracketed, in capitals or
// with a zero group still match.
const RelayOrigin ipv6Movie{false, "[2001:db8::1]", 80};
const RelayOrigin dataHost{false, "data.kivo.test", 80};
const RelayOrigin secureHost{true, "data.kivo.test", 443};

// Wraps rules in a declaration and the root element, so they sit directly below the root, the only
// place a grant counts. With "" it yields a well-formed policy that grants nothing.
std::string policy(const std::string& rules) {
    return "<?xml version=\"1.0\"?>\n<cross-domain-policy>\n" + rules +
           "\n</cross-domain-policy>\n";
}

// Grants any movie host, but it does not by itself let an http movie read an https host
// (HttpsHostHttpMovie); that needs secure="false".
const std::string anyone = "<allow-access-from domain=\"*\"/>";

// The name from NamedRow becomes the test's suffix through the naming lambdas. allowed is the
// expected result of crossDomainAllows(policy, movie, target).
struct PolicyRow : test::NamedRow {
    std::string policy;
    RelayOrigin movie;
    RelayOrigin target;
    bool allowed;
};
// One parameterised test shared by the Domains, Rules, Placement and Malformed suites below, so
// every row runs the same check.
class APolicyFileLetsNamedMoviesRead : public testing::TestWithParam<PolicyRow> {};

TEST_P(APolicyFileLetsNamedMoviesRead, AndNoOthers) {
    const PolicyRow& r = GetParam();
    // The movie comes before the target here, while CrossDomainPolicies::allows below takes the
    // target first.
    EXPECT_EQ(crossDomainAllows(r.policy, r.movie, r.target), r.allowed);
}

// Which movies a rule names.
INSTANTIATE_TEST_SUITE_P(
    Domains, APolicyFileLetsNamedMoviesRead,
    testing::Values(
        PolicyRow{"AnyDomain", policy(anyone), movie, dataHost, true},
        PolicyRow{"TheMoviesHost", policy("<allow-access-from domain='player.kivo.test' />"), movie,
                  dataHost, true},
        PolicyRow{"TheMoviesHostInCapitals",
                  policy("<allow-access-from domain=\"PLAYER.Kivo.Test\"/>"), movie, dataHost,
                  true},
        PolicyRow{"ItsDomain", policy("<allow-access-from domain=\"*.kivo.test\"/>"), movie,
                  dataHost, true},
        PolicyRow{"TheWildcardsSuffixItself", policy("<allow-access-from domain=\"*.kivo.test\"/>"),
                  domainMovie, dataHost, true},
        PolicyRow{"ANameThatOnlyEndsLikeTheSuffix",
                  policy("<allow-access-from domain=\"*.kivo.test\"/>"), lookalikeMovie, dataHost,
                  false},
        PolicyRow{"AnotherDomain", policy("<allow-access-from domain=\"*.other.test\"/>"), movie,
                  dataHost, false},
        PolicyRow{"ALongerName", policy("<allow-access-from domain=\"xplayer.kivo.test\"/>"), movie,
                  dataHost, false},
        PolicyRow{"NoDomain", policy("<allow-access-from secure=\"false\"/>"), movie, dataHost,
                  false},
        PolicyRow{"AWildcardNeverMatchesAnAddress",
                  policy("<allow-access-from domain=\"*.0.0.1\"/>"), ipMovie, dataHost, false},
        PolicyRow{"AnyDomainTakesAnAddress", policy(anyone), ipMovie, dataHost, true},
        PolicyRow{"TheExactAddress", policy("<allow-access-from domain=\"127.0.0.1\"/>"), ipMovie,
                  dataHost, true},
        PolicyRow{"AnotherAddress", policy("<allow-access-from domain=\"127.0.0.2\"/>"), ipMovie,
                  dataHost, false},
        PolicyRow{"AnIpv6AddressSpeltOtherwise",
                  policy("<allow-access-from domain=\"2001:DB8:0::1\"/>"), ipv6Movie, dataHost,
                  true},
        PolicyRow{"AnIpv6AddressInBrackets",
                  policy("<allow-access-from domain=\"[2001:db8::1]\"/>"), ipv6Movie, dataHost,
                  true},
        PolicyRow{"AnotherIpv6Address", policy("<allow-access-from domain=\"2001:db8::2\"/>"),
                  ipv6Movie, dataHost, false},
        PolicyRow{"HttpsHostHttpMovie", policy(anyone), movie, secureHost, false},
        PolicyRow{"HttpsHostAllowsHttp",
                  policy("<allow-access-from domain=\"*\" secure=\"false\"/>"), movie, secureHost,
                  true},
        PolicyRow{"HttpsHostSaysSecure",
                  policy("<allow-access-from domain=\"*\" secure=\"true\"/>"), movie, secureHost,
                  false},
        PolicyRow{"HttpsHostHttpsMovie", policy(anyone), secureMovie, secureHost, true},
        PolicyRow{"ADomainByReferences",
                  policy("<allow-access-from domain=\"&#42;&#x2E;kivo&#46;test\"/>"), movie,
                  dataHost, true},
        PolicyRow{"AnAmpersandIsNoWildcard", policy("<allow-access-from domain=\"*&amp;\"/>"),
                  movie, dataHost, false}),
    [](const testing::TestParamInfo<PolicyRow>& info) { return std::string(info.param.name); });

// What restricts, and what grants nothing.
INSTANTIATE_TEST_SUITE_P(
    Rules, APolicyFileLetsNamedMoviesRead,
    testing::Values(
        PolicyRow{"NoRule", policy(""), movie, dataHost, false},
        PolicyRow{"HeadersOnly",
                  policy("<allow-http-request-headers-from domain=\"*\" headers=\"*\"/>"), movie,
                  dataHost, false},
        PolicyRow{"PoliciesOff",
                  policy("<site-control permitted-cross-domain-policies=\"none\"/>" + anyone),
                  movie, dataHost, false},
        PolicyRow{"PoliciesOffAfterTheGrant",
                  policy(anyone + "<site-control permitted-cross-domain-policies=\"NONE\"/>"),
                  movie, dataHost, false},
        PolicyRow{"PoliciesOffForThisAnswer",
                  policy("<site-control permitted-cross-domain-policies=\"none-this-response\"/>" +
                         anyone),
                  movie, dataHost, false},
        PolicyRow{
            "MasterOnly",
            policy("<site-control permitted-cross-domain-policies=\"master-only\"/>" + anyone),
            movie, dataHost, true},
        PolicyRow{
            "NestedSiteControlRestrictsNothing",
            policy("<x><site-control permitted-cross-domain-policies=\"none\"/></x>" + anyone),
            movie, dataHost, true},
        PolicyRow{"AGrantWithContent",
                  policy("<allow-access-from domain=\"*\"> </allow-access-from>"), movie, dataHost,
                  true},
        PolicyRow{"SpacedAttributes", policy("<allow-access-from\n\tdomain = '*' />"), movie,
                  dataHost, true},
        PolicyRow{"ByteOrderMarkAndDoctype",
                  "\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!DOCTYPE cross-domain-policy SYSTEM "
                  "\"http://www.adobe.com/xml/dtds/cross-domain-policy.dtd\">\n"
                  "<cross-domain-policy>" +
                      anyone + "</cross-domain-policy>",
                  movie, dataHost, true},
        PolicyRow{"AnInternalSubset",
                  "<!DOCTYPE cross-domain-policy [<!-- it's ] --><!ELEMENT cross-domain-policy "
                  "ANY>]><cross-domain-policy>" +
                      anyone + "</cross-domain-policy>",
                  movie, dataHost, true},
        PolicyRow{"CdataBesideAGrant", policy("<![CDATA[ <x> ]] ]]>" + anyone), movie, dataHost,
                  true},
        PolicyRow{
            "CommentsHoldingMarkup",
            policy("<!-- a > b <allow-access-from domain=\"x\"/> <c> -->" + anyone + "<!-- > -->"),
            movie, dataHost, true},
        PolicyRow{"ProcessingInstructionsAround",
                  "<?xml version='1.0'?><?style a?><cross-domain-policy>" + anyone +
                      "<?p x?></cross-domain-policy><?after?>\n<!-- end -->\n",
                  movie, dataHost, true}),
    [](const testing::TestParamInfo<PolicyRow>& info) { return std::string(info.param.name); });

// A grant anywhere but directly below the root grants nothing.
INSTANTIATE_TEST_SUITE_P(
    Placement, APolicyFileLetsNamedMoviesRead,
    testing::Values(
        PolicyRow{"CommentedOut", policy("<!-- " + anyone + " -->"), movie, dataHost, false},
        PolicyRow{"BeforeTheRoot", anyone + "<cross-domain-policy/>", movie, dataHost, false},
        PolicyRow{"AfterTheRootClosed", "<cross-domain-policy/>\n" + anyone, movie, dataHost,
                  false},
        PolicyRow{"ASecondRoot",
                  policy("") + "<cross-domain-policy>" + anyone + "</cross-domain-policy>", movie,
                  dataHost, false},
        PolicyRow{"NestedBelowAChild", policy("<site-control>" + anyone + "</site-control>"), movie,
                  dataHost, false},
        PolicyRow{"NestedBelowAnotherElement", policy("<x><y>" + anyone + "</y></x>"), movie,
                  dataHost, false},
        PolicyRow{"InCdata", policy("<![CDATA[" + anyone + "]]>"), movie, dataHost, false},
        PolicyRow{"InProcessingInstruction", policy("<?grant " + anyone + " ?>"), movie, dataHost,
                  false},
        // Read without its literal, the subset would end early and the grant count.
        PolicyRow{"InTheInternalSubset",
                  "<!DOCTYPE cross-domain-policy [<!ENTITY g ']><cross-domain-policy>" + anyone +
                      "</cross-domain-policy><!--'>]><cross-domain-policy/><!-- -->",
                  movie, dataHost, false},
        PolicyRow{"UnderAnHtmlRoot", "<html>" + anyone + "</html>", movie, dataHost, false},
        PolicyRow{"APolicyInsideHtml", "<html>" + policy(anyone) + "</html>", movie, dataHost,
                  false},
        PolicyRow{"RootInOtherCase", "<Cross-Domain-Policy>" + anyone + "</Cross-Domain-Policy>",
                  movie, dataHost, false}),
    [](const testing::TestParamInfo<PolicyRow>& info) { return std::string(info.param.name); });

// A document that is not well formed allows nothing.
INSTANTIATE_TEST_SUITE_P(
    Malformed, APolicyFileLetsNamedMoviesRead,
    testing::Values(
        PolicyRow{"Empty", "", movie, dataHost, false},
        PolicyRow{"UnterminatedRoot", "<cross-domain-policy>" + anyone, movie, dataHost, false},
        PolicyRow{"TruncatedInTheEndTag", "<cross-domain-policy>" + anyone + "</cross-dom", movie,
                  dataHost, false},
        PolicyRow{"TruncatedInAGrant", "<cross-domain-policy><allow-access-from domain=\"*\"",
                  movie, dataHost, false},
        PolicyRow{"MismatchedEndTag", policy("<allow-access-from domain=\"*\"></allow-access>"),
                  movie, dataHost, false},
        PolicyRow{"UnclosedComment", policy(anyone + "<!-- "), movie, dataHost, false},
        PolicyRow{"TextBeforeTheRoot", "callback(" + policy(anyone), movie, dataHost, false},
        PolicyRow{"TextAfterTheRoot", policy(anyone) + ")", movie, dataHost, false},
        PolicyRow{"ADeclarationNotFirst", " " + policy(anyone), movie, dataHost, false},
        PolicyRow{
            "TwoDoctypes",
            "<!DOCTYPE a><!DOCTYPE b><cross-domain-policy>" + anyone + "</cross-domain-policy>",
            movie, dataHost, false},
        PolicyRow{"DuplicatedAttribute",
                  policy("<allow-access-from domain=\"*.other.test\" domain=\"*\"/>"), movie,
                  dataHost, false},
        PolicyRow{"AttributesRunTogether",
                  policy("<allow-access-from domain=\"*\"secure=\"false\"/>"), movie, dataHost,
                  false},
        PolicyRow{"UnquotedAttribute", policy("<allow-access-from domain=*/>"), movie, dataHost,
                  false},
        PolicyRow{"ALessThanInAValue", policy("<allow-access-from domain=\"<*\"/>"), movie,
                  dataHost, false},
        PolicyRow{"AnUnknownEntity", policy("<allow-access-from domain=\"&star;\"/>"), movie,
                  dataHost, false},
        PolicyRow{"AnUnclosedReference", policy("<allow-access-from domain=\"&#42\"/>"), movie,
                  dataHost, false},
        PolicyRow{"AReferenceToNoCharacter", policy("<allow-access-from domain=\"*&#0;\"/>"), movie,
                  dataHost, false},
        PolicyRow{"ABareAmpersandInText", policy("a & b" + anyone), movie, dataHost, false},
        PolicyRow{"AControlByte", policy(anyone + std::string(1, '\0')), movie, dataHost, false},
        PolicyRow{"Utf16", std::string("\xff\xfe<\0c\0", 6), movie, dataHost, false}),
    [](const testing::TestParamInfo<PolicyRow>& info) { return std::string(info.param.name); });

// Each document is at least 64 KiB. The checks show that depth, attribute count and unclosed
// constructs still end in a verdict, and that large but valid input is still accepted.
TEST(PolicyFile, LargeOrDeepDocumentsEndInBoundedWork) {
    const std::size_t size = 64 * 1024;
    std::string deep = "<cross-domain-policy>";
    // About 21,800 nested "<a>" that are never closed: the document is not well formed, so nothing
    // is allowed.
    while (deep.size() < size) {
        deep += "<a>";
    }
    EXPECT_FALSE(crossDomainAllows(deep, movie, dataHost));

    std::string closed = "<cross-domain-policy>";
    // 8000 levels that open and then close (about 56 KB), so the grant after them is again
    // directly below the root and counts.
    for (int i = 0; i < 8000; ++i) {
        closed += "<a>";
    }
    for (int i = 0; i < 8000; ++i) {
        closed += "</a>";
    }
    EXPECT_TRUE(crossDomainAllows(closed + anyone + "</cross-domain-policy>", movie, dataHost));

    std::string attributes = "<cross-domain-policy><allow-access-from domain=\"*\"";
    // Adds distinct names a0, a1, … (about 7,300 of them) until the tag reaches 64 KiB; the tag
    // stays open so the callers can end it.
    for (int i = 0; attributes.size() < size; ++i) {
        attributes += " a" + std::to_string(i) + "=''";
    }
    // Only distinct names, so the grant stands.
    EXPECT_TRUE(crossDomainAllows(attributes + "/></cross-domain-policy>", movie, dataHost));
    // a7 was already added when i was 7; the repeat makes the document malformed, as in
    // DuplicatedAttribute, so the grant is refused.
    EXPECT_FALSE(crossDomainAllows(attributes + " a7=''/></cross-domain-policy>", movie, dataHost));

    std::string comments = "<cross-domain-policy>";
    while (comments.size() < size) {
        // Each 16-byte piece starts a comment, an instruction, a CDATA section and a reference.
        // The first "<!--" never closes, so the result is false whatever follows.
        comments += "<!--<?<![CDATA[&";
    }
    EXPECT_FALSE(crossDomainAllows(comments, movie, dataHost));
}

// value is one X-Permitted-Cross-Domain-Policies header value. The rows expect forbids only when a
// comma-separated token, trimmed and in any case, is exactly "none" or "none-this-response";
// "nonesuch" and "" forbid nothing.
struct HeaderRow : test::NamedRow {
    const char* value;
    bool forbids;
};
class APolicyHeaderValue : public testing::TestWithParam<HeaderRow> {};

TEST_P(APolicyHeaderValue, ForbidsThePolicyOrNot) {
    const HeaderRow& r = GetParam();
    EXPECT_EQ(policyHeaderForbids(r.value), r.forbids);
}

INSTANTIATE_TEST_SUITE_P(
    Table, APolicyHeaderValue,
    testing::Values(HeaderRow{"None", "none", true},
                    HeaderRow{"NoneThisResponse", "none-this-response", true},
                    HeaderRow{"InCapitalsAndBlanks", " None-This-Response\t", true},
                    HeaderRow{"InAList", "master-only, none", true}, HeaderRow{"All", "all", false},
                    HeaderRow{"MasterOnly", "master-only", false},
                    HeaderRow{"ByContentType", "by-content-type,all", false},
                    HeaderRow{"ALongerWord", "nonesuch", false}, HeaderRow{"Empty", "", false}),
    [](const testing::TestParamInfo<HeaderRow>& info) { return std::string(info.param.name); });

// headerBlock is a whole answer head: status line, header lines and line ends, as
// policyHeadersForbid receives it.
struct HeaderBlockRow : test::NamedRow {
    std::string headerBlock;
    bool forbids;
};
class APolicyAnswer : public testing::TestWithParam<HeaderBlockRow> {};

// Any one forbidding line is enough: with "all" then "none" the answer forbids.
TEST_P(APolicyAnswer, ForbidsThePolicyByAnyOfItsLines) {
    const HeaderBlockRow& r = GetParam();
    EXPECT_EQ(policyHeadersForbid(r.headerBlock), r.forbids);
}

// The header lines behind the status line of a policy file's answer.
std::string answer(const std::string& lines) {
    // Appends the blank line that ends the head. With "" the block has no policy header at all,
    // which forbids nothing.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/x-cross-domain-policy\r\n" + lines + "\r\n";
}

// A line starting with a blank continues the header above it. "master-only,\r\n none" is therefore
// one value holding none, while the same continuation under X-Note is not read. The name inside
// another header's value does not count, and bare "\n" line ends are accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, APolicyAnswer,
    testing::Values(
        HeaderBlockRow{"NoSuchLine", answer(""), false},
        HeaderBlockRow{"None", answer("X-Permitted-Cross-Domain-Policies: none\r\n"), true},
        HeaderBlockRow{"NameInLowerCase",
                       answer("x-permitted-cross-domain-policies:none-this-response\r\n"), true},
        HeaderBlockRow{"All", answer("X-Permitted-Cross-Domain-Policies: all\r\n"), false},
        HeaderBlockRow{"TheSecondOfTwoLines",
                       answer("X-Permitted-Cross-Domain-Policies: all\r\n"
                              "X-Permitted-Cross-Domain-Policies: none\r\n"),
                       true},
        HeaderBlockRow{"AFoldedLine",
                       answer("X-Permitted-Cross-Domain-Policies: master-only,\r\n none\r\n"),
                       true},
        HeaderBlockRow{"TheNameInAnotherLinesValue",
                       answer("X-Note: X-Permitted-Cross-Domain-Policies: none\r\n"), false},
        HeaderBlockRow{"AFoldedLineOfAnotherHeader", answer("X-Note: a\r\n none\r\n"), false},
        HeaderBlockRow{"BareLineEnds", "HTTP/1.1 200 OK\nX-Permitted-Cross-Domain-Policies: none\n",
                       true}),
    [](const testing::TestParamInfo<HeaderBlockRow>& info) {
        // Each row's name becomes the test's suffix.
        return std::string(info.param.name);
    });

// The body is always policy(anyone), so each verdict rests only on the answer's head. A 404
// refuses even though its body grants.
TEST(CrossDomainPolicies, HonourTheHeaderOfThePolicysAnswerAndKeepTheVerdict) {
    struct {
        const char* why;
        std::string headerBlock;
        bool allowed;
    } rows[] = {
        {"no header", answer(""), true},
        {"all", answer("X-Permitted-Cross-Domain-Policies: all\r\n"), true},
        {"none", answer("X-Permitted-Cross-Domain-Policies: none\r\n"), false},
        {"none-this-response", answer("X-Permitted-Cross-Domain-Policies: None-This-Response\r\n"),
         false},
        {"not found", "HTTP/1.1 404 Not Found\r\n\r\n", false},
    };
    for (const auto& r : rows) {
        int fetches = 0;
        // The factory runs once per fetch and is counted. Each fake client carries the row's head
        // and the granting policy as its only body piece.
        CrossDomainPolicies policies({}, [&] {
            ++fetches;
            auto client = std::make_unique<test::FakeClient>();
            client->headerBlock = r.headerBlock;
            client->bodyPieces = {test::bytesOf(policy(anyone))};
            return client;
        });
        // Stays false throughout, so no fetch here is abandoned.
        const std::atomic<bool> cancel{false};
        EXPECT_EQ(policies.allows(dataHost, movie, cancel, {}), r.allowed) << r.why;
        // The same question again must get the same verdict from what was kept, refusals included,
        // without a second fetch.
        EXPECT_EQ(policies.allows(dataHost, movie, cancel, {}), r.allowed) << r.why;
        // One fetch for two questions, whether the verdict was a grant or a refusal.
        EXPECT_EQ(fetches, 1) << r.why;
    }
}

}  // namespace
}  // namespace kivo
