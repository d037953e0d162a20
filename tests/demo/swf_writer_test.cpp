// The SWF writer: movies read back field by field (header, tag list, shape
// outlines, video objects, actions), action bytes as the format fixes them,
// and the demo movie: its seven-segment digits and its live stream.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/player_page.h"
#include "demo/swf_writer.h"
#include "media/live_room_stream.h"

namespace kivo {
namespace {

// Reads what the writer writes: little-endian integers and MSB-first bit fields.
class Reader {
  public:
    // The reader only views the bytes through a string_view, so the caller's buffer must outlive
    // it; every Reader made here reads a string or a piece taken from one that is still alive.
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    // Reading a whole byte first drops any bits left in a partly read byte, as the format restarts
    // byte fields on a byte boundary; past the end it sets the failure flag and returns 0, so
    // loops that stop on 0 also stop on truncated input.
    std::uint32_t byte() {
        align();
        return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : (fail_ = true, 0);
    }
    std::uint32_t u16() { return byte() | byte() << 8; }
    std::uint32_t u32() { return u16() | u16() << 16; }
    // Bits come most significant first; bit_ counts how many unread bits remain in current_, and a
    // new byte is fetched only when it reaches zero, so consecutive bit fields may share a byte.
    std::uint32_t bits(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            if (bit_ == 0) {
                current_ = at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++])
                                               : (fail_ = true, 0);
                bit_ = 8;
            }
            value = value << 1 | ((current_ >> --bit_) & 1);
        }
        return value;
    }
    // Sign-extends a two's-complement field of count bits: with count 5, the bits 11110 read as
    // 30, the top bit is set, and 30 - 32 gives -2.
    std::int32_t signedBits(int count) {
        const std::uint32_t value = bits(count);
        return count > 0 && (value >> (count - 1)) ? static_cast<std::int32_t>(value) - (1 << count)
                                                   : static_cast<std::int32_t>(value);
    }
    void align() { bit_ = 0; }
    // Asking for more than remains marks the read failed and returns only what is left, so a tag
    // length that overruns the movie is caught by failed() rather than by reading out of range.
    std::string_view take(std::size_t count) {
        align();
        if (count > bytes_.size() - at_) {
            fail_ = true;
            count = bytes_.size() - at_;
        }
        const auto piece = bytes_.substr(at_, count);
        at_ += count;
        return piece;
    }
    // Collects characters up to the terminating 0, which is consumed but not kept; a missing
    // terminator ends the string at the end of the input with the failure flag set.
    std::string cString() {
        std::string text;
        for (std::uint32_t c = byte(); c != 0 && !fail_; c = byte()) {
            text += static_cast<char>(c);
        }
        return text;
    }
    // True only when every byte has been consumed, which the tests use to prove that a record held
    // nothing beyond the fields they expect.
    bool atEnd() const { return at_ == bytes_.size(); }
    bool failed() const { return fail_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    std::uint8_t current_ = 0;
    // Number of unread bits in current_; 0 means the next bit read starts a fresh byte.
    int bit_ = 0;
    bool fail_ = false;
};

// Coordinates as the file stores them, in twips (twenty per pixel), so a 320-pixel stage reads
// back with xMax 6400.
struct Rect {
    int xMin, xMax, yMin, yMax;
    bool operator==(const Rect&) const = default;
};

// A rectangle stores one 5-bit width shared by its four signed fields, then pads to the next byte;
// the align() matters because the next field in both the header and a shape is byte-aligned.
Rect readRect(Reader& reader) {
    const int bits = static_cast<int>(reader.bits(5));
    Rect r{};
    r.xMin = reader.signedBits(bits);
    r.xMax = reader.signedBits(bits);
    r.yMin = reader.signedBits(bits);
    r.yMax = reader.signedBits(bits);
    reader.align();
    return r;
}

struct Tag {
    std::uint16_t code;
    std::string body;
};

struct Movie {
    int version = 0;
    Rect frame{};
    int framesPerSecond = 0;
    int frameCount = 0;
    std::vector<Tag> tags;
};

// Parses the uncompressed header, then splits the rest into tags without interpreting them,
// checking along the way that the stored file length equals the real size.
Movie readMovie(const std::string& bytes) {
    Reader reader(bytes);
    Movie movie;
    EXPECT_EQ(reader.take(3), "FWS");
    movie.version = static_cast<int>(reader.byte());
    EXPECT_EQ(reader.u32(), bytes.size());
    movie.frame = readRect(reader);
    // The rate is 8.8 fixed point: the low byte is the fraction and must be zero, the high byte is
    // whole frames per second.
    const std::uint32_t rate = reader.u16();
    EXPECT_EQ(rate & 0xff, 0u);
    movie.framesPerSecond = static_cast<int>(rate >> 8);
    movie.frameCount = static_cast<int>(reader.u16());
    // Stopping on failure as well as on the end keeps a truncated length from looping; the failure
    // is then reported once below.
    while (!reader.atEnd() && !reader.failed()) {
        // A tag header packs the code in its top ten bits and the length in its low six, so code 9
        // with a 3-byte body is 9 << 6 | 3 = 579; a length field of 0x3f means a 32-bit length
        // follows instead.
        const std::uint32_t header = reader.u16();
        std::uint32_t length = header & 0x3f;
        if (length == 0x3f) {
            length = reader.u32();
        }
        movie.tags.push_back(
            {static_cast<std::uint16_t>(header >> 6), std::string(reader.take(length))});
    }
    EXPECT_FALSE(reader.failed()) << "the movie ends inside a tag";
    return movie;
}

// The tag codes in file order, for comparing a whole movie's layout in one assertion.
std::vector<std::uint16_t> codes(const Movie& movie) {
    std::vector<std::uint16_t> out;
    for (const Tag& tag : movie.tags) {
        out.push_back(tag.code);
    }
    return out;
}

// Turns the writer's enum into the raw number the reader produces.
constexpr auto code(swf::TagCode c) {
    return static_cast<std::uint16_t>(c);
}

// The outlines of a DefineShape body, each as the rectangle it encloses (in
// twips), with the fill colour.
struct Shape {
    swf::Color fill;
    std::vector<Rect> outlines;
};

// Walks the shape records, turning each move-to into the start of a new outline and growing that
// outline's bounding box with every edge, so a box drawn as four edges reads back as the rectangle
// it covers.
Shape readShape(const std::string& body) {
    Reader reader(body);
    reader.u16();  // id
    readRect(reader);
    Shape shape;
    EXPECT_EQ(reader.byte(), 1u);  // one fill style
    EXPECT_EQ(reader.byte(), 0u);  // solid
    shape.fill = {static_cast<std::uint8_t>(reader.byte()),
                  static_cast<std::uint8_t>(reader.byte()),
                  static_cast<std::uint8_t>(reader.byte())};
    EXPECT_EQ(reader.byte(), 0u);  // no line styles
    // These widths size the fill and line style indexes inside later style-change records; the
    // fill index read below uses fillBits.
    const int fillBits = static_cast<int>(reader.bits(4));
    const int lineBits = static_cast<int>(reader.bits(4));
    EXPECT_EQ(lineBits, 0);
    int x = 0;
    int y = 0;
    Rect current{};
    bool open = false;
    // A record starting with 0 is a style change or, if all five flags are 0, the end of the
    // shape; a record starting with 1 is an edge.
    while (!reader.failed()) {
        if (reader.bits(1) == 0) {  // style change or end
            const std::uint32_t flags = reader.bits(5);
            if (flags == 0) {
                break;
            }
            // A new move-to closes the previous outline, so outlines come out in the order they
            // were drawn.
            if (open) {
                shape.outlines.push_back(current);
            }
            EXPECT_EQ(flags, 0b00101u);  // fill style 1 and move to
            const int moveBits = static_cast<int>(reader.bits(5));
            x = reader.signedBits(moveBits);
            y = reader.signedBits(moveBits);
            EXPECT_EQ(reader.bits(fillBits), 1u);
            // Each outline starts as a single point at the move-to position and widens as edges
            // are added.
            current = {x, x, y, y};
            open = true;
            continue;
        }
        EXPECT_EQ(reader.bits(1), 1u) << "only straight edges";
        // The stored value is the field width minus two, so 4 here means 6-bit deltas.
        const int bits = static_cast<int>(reader.bits(4)) + 2;
        EXPECT_EQ(reader.bits(1), 0u) << "only horizontal and vertical edges";
        const bool vertical = reader.bits(1) == 1;
        (vertical ? y : x) += reader.signedBits(bits);
        current = {std::min(current.xMin, x), std::max(current.xMax, x), std::min(current.yMin, y),
                   std::max(current.yMax, y)};
    }
    // Only the last outline is checked for closing; the check compares with the box's minimum, so
    // it assumes each outline starts at its top-left corner.
    if (open) {
        shape.outlines.push_back(current);
        EXPECT_EQ(x, current.xMin);  // closed: back at the start
        EXPECT_EQ(y, current.yMin);
    }
    EXPECT_FALSE(reader.failed());
    return shape;
}

// What a run of actions amounts to, as ActionScript statements
// ("ns = new NetStream(nc)", "nc.connect(null)"), from a stack of values
// kept as source text (strings in double quotes); values still on the stack
// at the end make a last line "left: ...". Branches are not followed.
class Decompiler {
  public:
    // Reads records until the 0 byte that ends the list; each record's value is cut out into its
    // own Reader, so a step cannot read into the next record and any bytes it leaves unread are
    // reported.
    std::vector<std::string> run(std::string_view actions) {
        Reader reader(actions);
        for (std::uint32_t action = reader.byte(); action != 0 && !reader.failed();
             action = reader.byte()) {
            // Action codes of 0x80 and above carry a 16-bit value length; lower codes are a single
            // byte with no value.
            const std::uint32_t length = action >= 0x80 ? reader.u16() : 0;
            Reader body(reader.take(length));
            step(action, body);
            EXPECT_TRUE(body.atEnd()) << "action " << action << " longer than its value";
        }
        EXPECT_TRUE(reader.atEnd()) << "bytes after the end of the actions";
        EXPECT_FALSE(reader.failed()) << "the actions end inside a record";
        if (!stack_.empty()) {
            statements_.push_back("left: " + join(stack_));
        }
        return statements_;
    }

  private:
    static std::string join(const std::vector<std::string>& values) {
        std::string out;
        for (const std::string& value : values) {
            out += (out.empty() ? "" : ", ") + value;
        }
        return out;
    }
    // A quoted string as a name; anything else stays an expression.
    static std::string name(const std::string& value) {
        return value.size() >= 2 && value.front() == '"' ? value.substr(1, value.size() - 2)
                                                         : "[" + value + "]";
    }
    // An empty stack is reported as a failure but yields "?" so the run goes on and shows what
    // came before.
    std::string pop() {
        if (stack_.empty()) {
            ADD_FAILURE() << "stack underflow after: " << join(statements_);
            return "?";
        }
        std::string value = std::move(stack_.back());
        stack_.pop_back();
        return value;
    }
    // The count, then that many arguments, the first on top.
    std::string arguments() {
        const std::string count = pop();
        const auto wanted = std::strtoul(count.c_str(), nullptr, 10);
        if (wanted > stack_.size()) {
            ADD_FAILURE() << "a call of " << count << " arguments on a stack of " << stack_.size();
        }
        std::vector<std::string> values;
        // Popping in a loop puts the top value first: with x, true, 1.5, undefined pushed in
        // reverse, the call reads ("x", true, 1.5, undefined).
        while (values.size() < wanted && !stack_.empty()) {
            values.push_back(pop());
        }
        return "(" + join(values) + ")";
    }
    // Dispatches on the push record's type byte, using the same type numbers the byte-level test
    // below checks for each push method.
    static std::string pushed(Reader& body) {
        switch (body.byte()) {
            case 0:
                return '"' + body.cString() + '"';
            case 2:
                return "null";
            case 3:
                return "undefined";
            case 5:
                return body.byte() != 0 ? "true" : "false";
            case 6: {
                const std::uint64_t high = body.u32();
                std::ostringstream text;
                // The high half was read first and the low half second, then both are put together
                // and reinterpreted as a double; default stream formatting prints 1.5 as 1.5.
                text << std::bit_cast<double>(high << 32 | body.u32());
                return text.str();
            }
            case 7:
                return std::to_string(static_cast<std::int32_t>(body.u32()));
            default:
                ADD_FAILURE() << "unexpected push type";
                return "?";
        }
    }
    // Codes match what ActionBytesAreThoseTheFormatFixes shows each ActionList method writing, and
    // each case pops in the order the writer pushes: value on top, then name or member, then
    // object.
    void step(std::uint32_t action, Reader& body) {
        switch (action) {
            case 0x96:
                stack_.push_back(pushed(body));
                break;
            case 0x1c:
                stack_.push_back(name(pop()));
                break;
            case 0x1d: {
                const std::string value = pop();
                // setVariable keeps the stack's top as the value and the item beneath it as the
                // variable's name.
                statements_.push_back(name(pop()) + " = " + value);
                break;
            }
            case 0x4e: {
                const std::string member = name(pop());
                // The member name is on top and the object beneath it, giving object.member as a
                // new expression.
                stack_.push_back(pop() + "." + member);
                break;
            }
            case 0x4f: {
                const std::string value = pop();
                const std::string member = name(pop());
                statements_.push_back(pop() + "." + member + " = " + value);
                break;
            }
            case 0x40: {
                const std::string type = name(pop());
                // After the type name come the count and the arguments, read by arguments().
                stack_.push_back("new " + type + arguments());
                break;
            }
            case 0x52: {
                const std::string method = name(pop());
                const std::string object = pop();
                stack_.push_back(object + "." + method + arguments());
                break;
            }
            case 0x3d: {
                const std::string function = name(pop());
                stack_.push_back(function + arguments());
                break;
            }
            case 0x17:
                // A pop turns a discarded value into a statement line, which is how a call whose
                // result is dropped shows up as its own line.
                statements_.push_back(pop());
                break;
            case 0x12:
                stack_.push_back("!" + pop());
                break;
            case 0x21: {
                const std::string right = pop();
                // The right operand is on top, so pushing "a" then "b" reads as a + b.
                stack_.push_back(pop() + " + " + right);
                break;
            }
            case 0x9a: {
                // The value byte holds the flags; the target is on top of the stack and the URL
                // beneath it.
                const std::string flags = std::to_string(body.byte());
                const std::string target = pop();
                statements_.push_back("getUrl2(" + pop() + ", " + target + ", " + flags + ")");
                break;
            }
            case 0x07:
                statements_.push_back("stop()");
                break;
            default:
                ADD_FAILURE() << "unexpected action " << action;
        }
    }

    std::vector<std::string> stack_;
    std::vector<std::string> statements_;
};

std::vector<std::string> decompile(const swf::ActionList& actions) {
    return Decompiler().run(actions.bytes());
}

// A PlaceObject2 body as the writer makes it for a video: name, matrix
// (translation only) and character.
struct Placement {
    std::uint32_t flags = 0;
    std::uint32_t depth = 0;
    std::uint32_t id = 0;
    int x = 0;
    int y = 0;
    std::string name;
};

// Reads the fields in the order the writer lays them out; the matrix fields are bit-packed after
// the two 16-bit numbers, and cString() realigns to a byte before the name.
Placement readPlacement(const std::string& body) {
    Reader reader(body);
    Placement place;
    place.flags = reader.byte();
    place.depth = reader.u16();
    place.id = reader.u16();
    EXPECT_EQ(reader.bits(1), 0u) << "no scale";
    EXPECT_EQ(reader.bits(1), 0u) << "no rotation";
    const int bits = static_cast<int>(reader.bits(5));
    place.x = reader.signedBits(bits);
    place.y = reader.signedBits(bits);
    place.name = reader.cString();
    EXPECT_TRUE(reader.atEnd());
    EXPECT_FALSE(reader.failed());
    return place;
}

TEST(SwfWriter, HeaderAndTagsReadBack) {
    struct Case {
        const char* what;
        int width, height, fps, frames;
        int expectedWidth, expectedHeight, expectedFps, expectedFrames;
    };
    // Clamping: width 100000 becomes 8191 and height -5 becomes 1 pixel, a rate of 1000 becomes
    // 255, the most the rate's whole-number byte holds, and a movie with no frame shown still gets
    // one.
    const Case cases[] = {
        {"plain", 320, 240, 12, 2, 320, 240, 12, 2},
        {"no frame shown gets one", 1, 1, 1, 0, 1, 1, 1, 1},
        {"sizes and rate clamped", 100000, -5, 1000, 1, 8191, 1, 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swf::MovieWriter writer(c.width, c.height, c.fps);
        writer.setBackground({1, 2, 3});
        for (int i = 0; i < c.frames; ++i) {
            writer.showFrame();
        }
        const Movie movie = readMovie(writer.finish());
        EXPECT_EQ(movie.version, 8);
        // Pixels times 20: 320 by 240 reads back as 6400 by 4800 twips.
        EXPECT_EQ(movie.frame, (Rect{0, c.expectedWidth * 20, 0, c.expectedHeight * 20}));
        EXPECT_EQ(movie.framesPerSecond, c.expectedFps);
        EXPECT_EQ(movie.frameCount, c.expectedFrames);
        ASSERT_GE(movie.tags.size(), 3u);
        EXPECT_EQ(movie.tags.front().code, code(swf::TagCode::fileAttributes));
        EXPECT_EQ(movie.tags[1].code, code(swf::TagCode::setBackgroundColor));
        EXPECT_EQ(movie.tags[1].body, std::string("\x01\x02\x03"));
        EXPECT_EQ(movie.tags.back().code, code(swf::TagCode::end));
        // Counting showFrame tags checks that the header's frame count matches the frames actually
        // in the body.
        int shown = 0;
        for (const Tag& tag : movie.tags) {
            shown += tag.code == code(swf::TagCode::showFrame) ? 1 : 0;
        }
        EXPECT_EQ(shown, c.expectedFrames);
    }
}

TEST(SwfWriter, BoxesBecomeClosedOutlines) {
    // Many boxes make the shape tag longer than the short tag form holds.
    std::vector<swf::Box> boxes;
    for (int i = 0; i < 40; ++i) {
        // Box fields are left, top, width, height, so box i covers x from 7i to 7i + 5 and y from
        // 300 - i down 1 + 3i pixels; for i = 2 that is x 14..19 and y 298..305.
        boxes.push_back({i * 7, 300 - i, 5, 1 + i * 3});
    }
    boxes.push_back({0, 0, 0, 10});                   // empty: left out
    boxes.push_back({630, 470, 50, 50});              // past the stage: kept as it is
    boxes.push_back({8000, 8100, INT_MAX, INT_MAX});  // cut at 8191 without overflow
    swf::MovieWriter writer(640, 480, 4);
    writer.placeBoxes({9, 8, 7}, boxes);
    const Movie movie = readMovie(writer.finish());
    ASSERT_EQ(codes(movie), (std::vector<std::uint16_t>{
                                code(swf::TagCode::fileAttributes), code(swf::TagCode::defineShape),
                                code(swf::TagCode::placeObject2), code(swf::TagCode::showFrame),
                                code(swf::TagCode::end)}));
    const Shape shape = readShape(movie.tags[1].body);
    EXPECT_EQ(shape.fill.red, 9);
    EXPECT_EQ(shape.fill.blue, 7);
    // Forty-three boxes were given and the empty one is dropped, leaving 42 outlines in the order
    // given.
    ASSERT_EQ(shape.outlines.size(), 42u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(shape.outlines[i],
                  (Rect{i * 7 * 20, (i * 7 + 5) * 20, (300 - i) * 20, (300 - i + 1 + i * 3) * 20}));
    }
    EXPECT_EQ(shape.outlines[40], (Rect{630 * 20, 680 * 20, 470 * 20, 520 * 20}));
    // The huge width and height are limited to the 8191-pixel coordinate ceiling, so the outline
    // spans 8000..8191 by 8100..8191 pixels, or up to 163820 twips.
    EXPECT_EQ(shape.outlines[41], (Rect{8000 * 20, 8191 * 20, 8100 * 20, 8191 * 20}));
    // PlaceObject2: character on depth, both the shape's id.
    EXPECT_EQ(movie.tags[2].body, std::string("\x02\x01\x00\x01\x00", 5));
}

TEST(SwfWriter, ActionsReadBack) {
    swf::ActionList actions;
    // Builds one statement: a URL made of a fixed prefix and the variable's value, then a call
    // with the loading flag.
    actions.pushString("vars.txt?topSid=")
        .pushString("topSid")
        .getVariable()
        .stringAdd()
        .pushString(std::string("cut\0here", 8))
        .getUrl2(swf::loadVariablesIntoTarget);
    swf::MovieWriter writer(10, 10, 1);
    writer.doActions(actions);
    const Movie movie = readMovie(writer.finish());
    ASSERT_EQ(movie.tags[1].code, code(swf::TagCode::doAction));
    Reader reader(movie.tags[1].body);
    std::vector<std::string> seen;
    for (std::uint32_t action = reader.byte(); action != 0 && !reader.failed();
         action = reader.byte()) {
        const std::uint32_t length = action >= 0x80 ? reader.u16() : 0;
        Reader body(reader.take(length));
        switch (action) {
            case 0x96:
                EXPECT_EQ(body.byte(), 0u);
                // The NUL inside the third string ends the pushed text, so it reads back as "cut".
                seen.push_back("push " + body.cString());
                EXPECT_TRUE(body.atEnd());
                break;
            case 0x1c:
                seen.emplace_back("getVariable");
                break;
            case 0x21:
                seen.emplace_back("stringAdd");
                break;
            case 0x9a:
                seen.push_back("getUrl2 " + std::to_string(body.byte()));
                break;
            default:
                ADD_FAILURE() << "unexpected action " << action;
        }
    }
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(seen, (std::vector<std::string>{"push vars.txt?topSid=", "push topSid", "getVariable",
                                              "stringAdd", "push cut", "getUrl2 192"}));
}

// Bytes of one action list, without the end-of-actions byte.
std::string recordsOf(const swf::ActionList& actions) {
    // Every finished list ends with the 0 byte that closes it; dropping it leaves just the records
    // to compare.
    std::string bytes = actions.bytes();
    EXPECT_EQ(bytes.back(), '\0');
    bytes.pop_back();
    return bytes;
}

TEST(SwfWriter, ActionBytesAreThoseTheFormatFixes) {
    using Build = void (*)(swf::ActionList&);
    struct Case {
        const char* what;
        Build build;
        std::string bytes;
    };
    const Case cases[] = {
        {"string", [](swf::ActionList& a) { a.pushString("ab"); },
         std::string("\x96\x04\x00\x00"
                     "ab\0",
                     7)},
        {"string ends at NUL", [](swf::ActionList& a) { a.pushString(std::string("a\0b", 3)); },
         std::string("\x96\x03\x00\x00"
                     "a\0",
                     6)},
        {"empty string", [](swf::ActionList& a) { a.pushString(""); },
         std::string("\x96\x02\x00\x00\x00", 5)},
        {"integer", [](swf::ActionList& a) { a.pushInteger(0x12345678); },
         std::string("\x96\x05\x00\x07\x78\x56\x34\x12", 8)},
        {"negative integer", [](swf::ActionList& a) { a.pushInteger(-2); },
         std::string("\x96\x05\x00\x07\xfe\xff\xff\xff", 8)},
        // Doubles: two little-endian 32-bit halves, the high one first.
        {"double 1", [](swf::ActionList& a) { a.pushDouble(1.0); },
         std::string("\x96\x09\x00\x06\x00\x00\xf0\x3f\x00\x00\x00\x00", 12)},
        {"double 0.1", [](swf::ActionList& a) { a.pushDouble(0.1); },
         std::string("\x96\x09\x00\x06\x99\x99\xb9\x3f\x9a\x99\x99\x99", 12)},
        {"true", [](swf::ActionList& a) { a.pushBoolean(true); },
         std::string("\x96\x02\x00\x05\x01", 5)},
        {"false", [](swf::ActionList& a) { a.pushBoolean(false); },
         std::string("\x96\x02\x00\x05\x00", 5)},
        {"null", [](swf::ActionList& a) { a.pushNull(); }, std::string("\x96\x01\x00\x02", 4)},
        {"undefined", [](swf::ActionList& a) { a.pushUndefined(); },
         std::string("\x96\x01\x00\x03", 4)},
        {"getVariable", [](swf::ActionList& a) { a.getVariable(); }, "\x1c"},
        {"setVariable", [](swf::ActionList& a) { a.setVariable(); }, "\x1d"},
        {"getMember", [](swf::ActionList& a) { a.getMember(); }, "\x4e"},
        {"setMember", [](swf::ActionList& a) { a.setMember(); }, "\x4f"},
        {"newObject", [](swf::ActionList& a) { a.newObject(); }, "\x40"},
        {"callMethod", [](swf::ActionList& a) { a.callMethod(); }, "\x52"},
        {"callFunction", [](swf::ActionList& a) { a.callFunction(); }, "\x3d"},
        {"pop", [](swf::ActionList& a) { a.pop(); }, "\x17"},
        {"not", [](swf::ActionList& a) { a.logicalNot(); }, "\x12"},
        {"stringAdd", [](swf::ActionList& a) { a.stringAdd(); }, "\x21"},
        {"stop", [](swf::ActionList& a) { a.stop(); }, "\x07"},
        {"getUrl2", [](swf::ActionList& a) { a.getUrl2(swf::loadVariablesIntoTarget); },
         std::string("\x9a\x01\x00\xc0", 4)},
        // Branch offsets count from the end of the branch.
        {"if over one action",
         [](swf::ActionList& a) {
             // The label is created unbound, used by a branch before its position is known, then
             // bound after the pop, so the offset is filled in when the bytes are made.
             const auto over = a.newLabel();
             a.branchIfTrue(over).pop().bind(over);
         },
         std::string("\x9d\x02\x00\x01\x00\x17", 6)},
        {"jump to the end",
         [](swf::ActionList& a) {
             const auto end = a.newLabel();
             a.jump(end).bind(end);
         },
         std::string("\x99\x02\x00\x00\x00", 5)},
        {"jump back",
         [](swf::ActionList& a) {
             // Binding before use makes the jump go backwards, giving a negative offset.
             const auto top = a.newLabel();
             a.bind(top).pop().jump(top);
         },
         std::string("\x17\x99\x02\x00\xfa\xff", 6)},
        {"two branches, one label",
         [](swf::ActionList& a) {
             // Both branches name the same label, so both offsets are resolved to the one position
             // at the end.
             const auto end = a.newLabel();
             a.branchIfTrue(end).stop().jump(end).pop().bind(end);
         },
         std::string("\x9d\x02\x00\x07\x00\x07\x99\x02\x00\x01\x00\x17", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swf::ActionList actions;
        c.build(actions);
        // Byte-for-byte comparison, since these records are what a player reads.
        EXPECT_EQ(recordsOf(actions), c.bytes);
    }
}

TEST(SwfWriter, LongStringsAreCutToWhatTheirRecordHolds) {
    swf::ActionList actions;
    // A push record's value holds a type byte, the text and its NUL, so the 60002-byte value
    // leaves 60000 characters of the 70000 given.
    actions.pushString(std::string(70000, 'x'));
    const std::string bytes = recordsOf(actions);
    ASSERT_EQ(bytes.size(), 3u + 60002u);
    EXPECT_EQ(static_cast<std::uint8_t>(bytes[1]) | static_cast<std::uint8_t>(bytes[2]) << 8,
              60002);
    EXPECT_EQ(bytes.back(), '\0');
}

TEST(SwfWriter, BranchesThatCannotBeWrittenAreRefused) {
    // A string of n bytes takes a record of n + 5.
    const auto over = [](std::size_t length) {
        swf::ActionList actions;
        const auto end = actions.newLabel();
        actions.jump(end).pushString(std::string(length, 'x')).bind(end);
        return actions;
    };
    const std::string farthest = over(32762).bytes();
    EXPECT_EQ(farthest.substr(3, 2), "\xff\x7f");
    // The check happens when the bytes are made, not when the jump is added.
    EXPECT_THROW((void)over(32763).bytes(), std::length_error);

    swf::ActionList unplaced;
    // A label never bound cannot be resolved, so making the bytes throws.
    unplaced.jump(unplaced.newLabel());
    EXPECT_THROW((void)unplaced.bytes(), std::logic_error);

    swf::ActionList twice;
    const auto label = twice.newLabel();
    twice.bind(label);
    // Binding a label twice is refused at once, because it would give one label two positions.
    EXPECT_THROW(twice.bind(label), std::logic_error);

    swf::ActionList other;
    const auto foreign = other.newLabel();
    (void)other.newLabel();
    swf::ActionList one;
    (void)one.newLabel();
    // The third label made by other has no counterpart in one, which has made only one label, so
    // using it is refused.
    EXPECT_THROW(one.jump(other.newLabel()), std::logic_error);
    EXPECT_NO_THROW(one.jump(foreign));  // the same index: cannot be told apart
}

TEST(SwfWriter, ActionsMakeTheStatementsOfAStream) {
    swf::ActionList actions;
    // playStream sets up the connection and stream objects, attaches the stream to the named video
    // and plays the string pushed just before it.
    actions.pushString("a.flv").playStream("screen").stop();
    EXPECT_EQ(decompile(actions), (std::vector<std::string>{
                                      "nc = new NetConnection()",
                                      "nc.connect(null)",
                                      "ns = new NetStream(nc)",
                                      "screen.attachVideo(ns)",
                                      R"(ns.play("a.flv"))",
                                      "stop()",
                                  }));

    swf::ActionList call;
    // The last argument is pushed first, then the count, then the object from getPath and the
    // method name, matching the order callMethod pops them.
    call.pushUndefined()
        .pushDouble(1.5)
        .pushBoolean(true)
        .pushString("x")
        .pushInteger(4)
        .getPath("flash.external.ExternalInterface")
        .pushString("call")
        .callMethod()
        .pop()
        .getPath("o")
        .pushString("m")
        .pushInteger(-7)
        .setMember()
        .pushInteger(0)
        .pushString("f")
        .callFunction()
        .getPath("a")
        .logicalNot();
    // The pop after the call makes its line; the function call with a count of 0 and the negation
    // are never consumed, so they remain on the stack and show as the last line.
    EXPECT_EQ(decompile(call),
              (std::vector<std::string>{
                  R"(flash.external.ExternalInterface.call("x", true, 1.5, undefined))",
                  "o.m = -7",
                  "left: f(), !a",
              }));
}

TEST(SwfWriter, VideoObjectsReadBack) {
    struct Case {
        const char* what;
        std::string name;
        swf::Box area;
        int x, y, width, height;
        std::string expectedName;
    };
    // Areas are clipped to the stage: {-10, -20, 100, 50} loses the 10 and 20 pixels before the
    // origin, leaving 90 by 30 at 0,0; a huge size stops at 8191, leaving 191 by 91; a negative
    // width gives a 0 by 0 video.
    const Case cases[] = {
        {"on the stage", "screen", {10, 20, 300, 200}, 10, 20, 300, 200, "screen"},
        {"cut at the origin", "v", {-10, -20, 100, 50}, 0, 0, 90, 30, "v"},
        {"cut at 8191 without overflow",
         "v",
         {8000, 8100, INT_MAX, INT_MAX},
         8000,
         8100,
         191,
         91,
         "v"},
        {"empty", "v", {5, 5, -3, 0}, 5, 5, 0, 0, "v"},
        {"name ends at NUL", std::string("ab\0c", 4), {0, 0, 1, 1}, 0, 0, 1, 1, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        swf::MovieWriter writer(640, 480, 12);
        const swf::Box box{0, 0, 10, 10};
        // A box is placed first so the video gets the next character id and depth, which the
        // checks below rely on.
        writer.placeBoxes({1, 2, 3}, std::span(&box, 1));
        writer.placeVideo(c.name, c.area);
        const Movie movie = readMovie(writer.finish());
        ASSERT_EQ(codes(movie),
                  (std::vector<std::uint16_t>{
                      code(swf::TagCode::fileAttributes), code(swf::TagCode::defineShape),
                      code(swf::TagCode::placeObject2), code(swf::TagCode::defineVideoStream),
                      code(swf::TagCode::placeObject2), code(swf::TagCode::showFrame),
                      code(swf::TagCode::end)}));
        // Id 2, no frames of its own, size, smoothing, Sorenson H.263.
        Reader video(movie.tags[3].body);
        // Id 2 because the box's shape took id 1.
        EXPECT_EQ(video.u16(), 2u);
        EXPECT_EQ(video.u16(), 0u);
        EXPECT_EQ(video.u16(), static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(video.u16(), static_cast<std::uint32_t>(c.height));
        EXPECT_EQ(video.byte(), 0x01u);
        EXPECT_EQ(video.byte(), 2u);
        EXPECT_TRUE(video.atEnd());
        // In front of the box, at the area's corner, named.
        const Placement place = readPlacement(movie.tags[4].body);
        EXPECT_EQ(place.flags, 0x26u);
        // Depth 2 puts the video in front of the box on depth 1.
        EXPECT_EQ(place.depth, 2u);
        EXPECT_EQ(place.id, 2u);
        EXPECT_EQ(place.x, c.x * 20);
        EXPECT_EQ(place.y, c.y * 20);
        EXPECT_EQ(place.name, c.expectedName);
    }
}

TEST(DemoMovie, SevenSegmentDigits) {
    struct Case {
        std::string text;
        std::size_t boxes;
    };
    // Seven segments light for 8 and two for 1, so "731" needs 3 + 5 + 2 boxes; a character that
    // is not a digit gives one box, and sixteen ones stop at maxDigits digits.
    const Case cases[] = {
        {"8", 7}, {"1", 2}, {"731", 3 + 5 + 2},
        {"x", 1}, {"", 0},  {"1111111111111111", 2 * maxDigits},  // cut at maxDigits
    };
    const swf::Box area{48, 96, 384, 168};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto boxes = sevenSegmentBoxes(c.text, area);
        EXPECT_EQ(boxes.size(), c.boxes);
        // Every box has a positive size and lies wholly inside the area it was asked to fill.
        for (const swf::Box& box : boxes) {
            EXPECT_GT(box.width, 0);
            EXPECT_GT(box.height, 0);
            EXPECT_GE(box.left, area.left);
            EXPECT_GE(box.top, area.top);
            EXPECT_LE(box.left + box.width, area.left + area.width);
            EXPECT_LE(box.top + box.height, area.top + area.height);
        }
    }
}

TEST(DemoMovie, ShowsTheRoomOnItsBackground) {
    const Movie movie = readMovie(demoPlayerMovie("731"));
    EXPECT_EQ(movie.frame, (Rect{0, demoMovieWidth * 20, 0, demoMovieHeight * 20}));
    ASSERT_GE(movie.tags.size(), 2u);
    EXPECT_EQ(movie.tags[1].code, code(swf::TagCode::setBackgroundColor));
    EXPECT_EQ(movie.tags[1].body,
              (std::string{char(demoMovieBackground.red), char(demoMovieBackground.green),
                           char(demoMovieBackground.blue)}));
    std::vector<Shape> shapes;
    for (const Tag& tag : movie.tags) {
        if (tag.code == code(swf::TagCode::defineShape)) {
            shapes.push_back(readShape(tag.body));
        }
    }
    // The frame shape comes first and the digits second.
    ASSERT_EQ(shapes.size(), 2u);  // the frame, then the digits
    // Ten outlines are the 3 + 5 + 2 segments of "731".
    EXPECT_EQ(shapes[1].outlines.size(), 10u);
    EXPECT_EQ(shapes[1].fill.red, demoMovieDigits.red);
}

TEST(DemoMovie, FitInsideKeepsTheShapeAndCentres) {
    struct Case {
        const char* name;
        int width;
        int height;
        swf::Box area;
        swf::Box fitted;
    };
    // Worked cases: 4:3 in 448 by 288 is limited by height, giving 384 wide and (448 - 384) / 2 =
    // 32 more on the left, so left 48; 16:9 in 480 by 360 is 270 high, top (360 - 270) / 2 = 45;
    // 1:2 in 100 by 100 is 50 wide at left 25; an empty shape or area gives a zero-size box at the
    // area's corner.
    const Case cases[] = {
        {"4:3 in a wider area: pillarboxed", 4, 3, {16, 56, 448, 288}, {48, 56, 384, 288}},
        {"16:9 in a 4:3 area: letterboxed", 16, 9, {0, 0, 480, 360}, {0, 45, 480, 270}},
        {"the same shape fills the area", 320, 240, {10, 20, 160, 120}, {10, 20, 160, 120}},
        {"a tall shape", 1, 2, {0, 0, 100, 100}, {25, 0, 50, 100}},
        {"an empty shape", 0, 9, {5, 6, 100, 100}, {5, 6, 0, 0}},
        {"an empty area", 16, 9, {5, 6, 0, 100}, {5, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const swf::Box got = fitInside(c.width, c.height, c.area);
        EXPECT_EQ((std::array{got.left, got.top, got.width, got.height}),
                  (std::array{c.fitted.left, c.fitted.top, c.fitted.width, c.fitted.height}));
    }
}

// The stream in its own shape, the number above it, neither hiding the other.
TEST(DemoMovie, ShowsTheStreamInItsShapeBesideTheNumber) {
    const swf::Box video = demoVideoArea();
    // The video keeps the live stream's proportions to within 0.01, so the picture is not
    // stretched.
    EXPECT_NEAR(static_cast<double>(video.width) / video.height,
                static_cast<double>(media::liveWidth) / media::liveHeight, 0.01);
    EXPECT_GE(video.left, 0);
    EXPECT_GE(video.top, 0);
    EXPECT_LE(video.left + video.width, demoMovieWidth);
    EXPECT_LE(video.top + video.height, demoMovieHeight);
    // The video must cover at least half the movie's stage.
    EXPECT_GE(video.width * video.height, demoMovieWidth * demoMovieHeight / 2);
    // Twelve digits is the longest room number a stream is made for, so it is the widest the
    // number gets.
    const auto digits = sevenSegmentBoxes("123456789012", demoNumberArea());
    ASSERT_FALSE(digits.empty());
    for (const swf::Box& d : digits) {
        // Two boxes do not overlap when one lies wholly above, below, left or right of the other.
        const bool apart = d.top + d.height <= video.top || d.top >= video.top + video.height ||
                           d.left + d.width <= video.left || d.left >= video.left + video.width;
        EXPECT_TRUE(apart) << "a digit at " << d.left << "," << d.top << " under the video";
    }
}

TEST(DemoMovie, PlaysTheRoomsStreamBesideItsNumber) {
    struct Case {
        std::string topSid;
        bool stream;
    };
    // Only 1 to 12 decimal digits get a stream; empty, 13 digits, a letter, a sign, a trailing
    // space, a path or an embedded NUL each get a movie with no video and no actions.
    const Case cases[] = {
        {"731", true},
        {"123456789012", true},
        {"0", true},
        {"", false},
        {"1234567890123", false},  // longer than a room number
        {"7a1", false},
        {"-1", false},
        {"1 ", false},
        {"../x", false},
        {std::string("7\0", 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topSid);
        const Movie movie = readMovie(demoPlayerMovie(c.topSid));
        // Every movie, with or without a stream, is one frame long.
        EXPECT_EQ(movie.frameCount, 1);
        std::vector<const Tag*> videos;
        std::vector<const Tag*> places;
        std::vector<const Tag*> actions;
        for (const Tag& tag : movie.tags) {
            if (tag.code == code(swf::TagCode::defineVideoStream)) {
                videos.push_back(&tag);
            } else if (tag.code == code(swf::TagCode::placeObject2)) {
                places.push_back(&tag);
            } else if (tag.code == code(swf::TagCode::doAction)) {
                actions.push_back(&tag);
            }
        }
        if (!c.stream) {
            EXPECT_TRUE(videos.empty());
            EXPECT_TRUE(actions.empty());
            continue;
        }
        ASSERT_EQ(videos.size(), 1u);
        // Three placements: the frame, the digits and the video, the video last and on depth 3.
        ASSERT_EQ(places.size(), 3u);  // frame, digits, video
        Reader video(videos[0]->body);
        video.u16();
        video.u16();
        const swf::Box area = demoVideoArea();
        EXPECT_EQ(video.u16(), static_cast<std::uint32_t>(area.width));
        EXPECT_EQ(video.u16(), static_cast<std::uint32_t>(area.height));
        const Placement place = readPlacement(places[2]->body);
        EXPECT_EQ(place.depth, 3u);
        EXPECT_EQ(place.x, area.left * 20);
        EXPECT_EQ(place.y, area.top * 20);
        ASSERT_EQ(actions.size(), 1u);
        // The script attaches the stream to the placed video by its placement name and plays the
        // room's live path, the same path demoLiveStreamPath returns.
        EXPECT_EQ(Decompiler().run(actions[0]->body), (std::vector<std::string>{
                                                          "nc = new NetConnection()",
                                                          "nc.connect(null)",
                                                          "ns = new NetStream(nc)",
                                                          place.name + ".attachVideo(ns)",
                                                          "ns.play(\"/live/" + c.topSid + ".flv\")",
                                                          "stop()",
                                                      }));
        EXPECT_EQ(demoLiveStreamPath(c.topSid), "/live/" + c.topSid + ".flv");
    }
}

}  // namespace
}  // namespace kivo
