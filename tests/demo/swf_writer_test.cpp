// The SWF writer: movies read back field by field (header, tag list, shape
// outlines, actions), and the demo movie's seven-segment digits.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "demo/player_page.h"
#include "demo/swf_writer.h"

namespace kivo {
namespace {

// Reads what the writer writes: little-endian integers and MSB-first bit fields.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::uint32_t byte() {
        align();
        return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : (fail_ = true, 0);
    }
    std::uint32_t u16() { return byte() | byte() << 8; }
    std::uint32_t u32() { return u16() | u16() << 16; }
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
    std::int32_t signedBits(int count) {
        const std::uint32_t value = bits(count);
        return count > 0 && (value >> (count - 1)) ? static_cast<std::int32_t>(value) - (1 << count)
                                                   : static_cast<std::int32_t>(value);
    }
    void align() { bit_ = 0; }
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
    std::string cString() {
        std::string text;
        for (std::uint32_t c = byte(); c != 0 && !fail_; c = byte()) {
            text += static_cast<char>(c);
        }
        return text;
    }
    bool atEnd() const { return at_ == bytes_.size(); }
    bool failed() const { return fail_; }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    std::uint8_t current_ = 0;
    int bit_ = 0;
    bool fail_ = false;
};

struct Rect {
    int xMin, xMax, yMin, yMax;
    bool operator==(const Rect&) const = default;
};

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

Movie readMovie(const std::string& bytes) {
    Reader reader(bytes);
    Movie movie;
    EXPECT_EQ(reader.take(3), "FWS");
    movie.version = static_cast<int>(reader.byte());
    EXPECT_EQ(reader.u32(), bytes.size());
    movie.frame = readRect(reader);
    const std::uint32_t rate = reader.u16();
    EXPECT_EQ(rate & 0xff, 0u);
    movie.framesPerSecond = static_cast<int>(rate >> 8);
    movie.frameCount = static_cast<int>(reader.u16());
    while (!reader.atEnd() && !reader.failed()) {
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

std::vector<std::uint16_t> codes(const Movie& movie) {
    std::vector<std::uint16_t> out;
    for (const Tag& tag : movie.tags) {
        out.push_back(tag.code);
    }
    return out;
}

constexpr auto code(swf::TagCode c) {
    return static_cast<std::uint16_t>(c);
}

// The outlines of a DefineShape body, each as the rectangle it encloses (in
// twips), with the fill colour.
struct Shape {
    swf::Color fill;
    std::vector<Rect> outlines;
};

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
    const int fillBits = static_cast<int>(reader.bits(4));
    const int lineBits = static_cast<int>(reader.bits(4));
    EXPECT_EQ(lineBits, 0);
    int x = 0;
    int y = 0;
    Rect current{};
    bool open = false;
    while (!reader.failed()) {
        if (reader.bits(1) == 0) {  // style change or end
            const std::uint32_t flags = reader.bits(5);
            if (flags == 0) {
                break;
            }
            if (open) {
                shape.outlines.push_back(current);
            }
            EXPECT_EQ(flags, 0b00101u);  // fill style 1 and move to
            const int moveBits = static_cast<int>(reader.bits(5));
            x = reader.signedBits(moveBits);
            y = reader.signedBits(moveBits);
            EXPECT_EQ(reader.bits(fillBits), 1u);
            current = {x, x, y, y};
            open = true;
            continue;
        }
        EXPECT_EQ(reader.bits(1), 1u) << "only straight edges";
        const int bits = static_cast<int>(reader.bits(4)) + 2;
        EXPECT_EQ(reader.bits(1), 0u) << "only horizontal and vertical edges";
        const bool vertical = reader.bits(1) == 1;
        (vertical ? y : x) += reader.signedBits(bits);
        current = {std::min(current.xMin, x), std::max(current.xMax, x), std::min(current.yMin, y),
                   std::max(current.yMax, y)};
    }
    if (open) {
        shape.outlines.push_back(current);
        EXPECT_EQ(x, current.xMin);  // closed: back at the start
        EXPECT_EQ(y, current.yMin);
    }
    EXPECT_FALSE(reader.failed());
    return shape;
}

TEST(SwfWriter, HeaderAndTagsReadBack) {
    struct Case {
        const char* what;
        int width, height, fps, frames;
        int expectedWidth, expectedHeight, expectedFps, expectedFrames;
    };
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
        EXPECT_EQ(movie.frame, (Rect{0, c.expectedWidth * 20, 0, c.expectedHeight * 20}));
        EXPECT_EQ(movie.framesPerSecond, c.expectedFps);
        EXPECT_EQ(movie.frameCount, c.expectedFrames);
        ASSERT_GE(movie.tags.size(), 3u);
        EXPECT_EQ(movie.tags.front().code, code(swf::TagCode::fileAttributes));
        EXPECT_EQ(movie.tags[1].code, code(swf::TagCode::setBackgroundColor));
        EXPECT_EQ(movie.tags[1].body, std::string("\x01\x02\x03"));
        EXPECT_EQ(movie.tags.back().code, code(swf::TagCode::end));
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
        boxes.push_back({i * 7, 300 - i, 5, 1 + i * 3});
    }
    boxes.push_back({0, 0, 0, 10});       // empty: left out
    boxes.push_back({630, 470, 50, 50});  // past the stage: kept as it is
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
    ASSERT_EQ(shape.outlines.size(), 41u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(shape.outlines[i],
                  (Rect{i * 7 * 20, (i * 7 + 5) * 20, (300 - i) * 20, (300 - i + 1 + i * 3) * 20}));
    }
    EXPECT_EQ(shape.outlines[40], (Rect{630 * 20, 680 * 20, 470 * 20, 520 * 20}));
    // PlaceObject2: character on depth, both the shape's id.
    EXPECT_EQ(movie.tags[2].body, std::string("\x02\x01\x00\x01\x00", 5));
}

TEST(SwfWriter, ActionsReadBack) {
    swf::ActionList actions;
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

TEST(DemoMovie, SevenSegmentDigits) {
    struct Case {
        std::string text;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"8", 7}, {"1", 2}, {"731", 3 + 5 + 2},
        {"x", 1}, {"", 0},  {"1111111111111111", 2 * maxDigits},  // cut at maxDigits
    };
    const swf::Box area{48, 96, 384, 168};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto boxes = sevenSegmentBoxes(c.text, area);
        EXPECT_EQ(boxes.size(), c.boxes);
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
    ASSERT_EQ(shapes.size(), 2u);  // the frame, then the digits
    EXPECT_EQ(shapes[1].outlines.size(), 10u);
    EXPECT_EQ(shapes[1].fill.red, demoMovieDigits.red);
}

}  // namespace
}  // namespace kivo
