#include "demo/swf_writer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace kivo::swf {
namespace {

constexpr int twipsPerPixel = 20;
constexpr std::uint8_t swfVersion = 8;

void appendU16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

void appendU32(std::string& out, std::uint32_t value) {
    appendU16(out, value & 0xffff);
    appendU16(out, value >> 16);
}

// Fields packed most significant bit first, as SWF records and rectangles are.
class BitWriter {
  public:
    void unsignedBits(std::uint32_t value, int count) {
        for (int bit = count - 1; bit >= 0; --bit) {
            current_ = static_cast<std::uint8_t>((current_ << 1) | ((value >> bit) & 1));
            if (++used_ == 8) {
                flush();
            }
        }
    }
    void signedBits(std::int32_t value, int count) {
        unsignedBits(static_cast<std::uint32_t>(value), count);
    }
    // Pads the last byte with zero bits and answers everything written.
    std::string take() {
        if (used_ > 0) {
            current_ = static_cast<std::uint8_t>(current_ << (8 - used_));
            flush();
        }
        return std::move(bytes_);
    }

  private:
    void flush() {
        bytes_ += static_cast<char>(current_);
        current_ = 0;
        used_ = 0;
    }
    std::string bytes_;
    std::uint8_t current_ = 0;
    int used_ = 0;
};

// Bits a signed field needs to hold value (sign bit included).
int signedWidth(std::int32_t value) {
    const auto magnitude = static_cast<std::uint32_t>(value < 0 ? ~value : value);
    return std::bit_width(magnitude) + 1;
}

std::string rect(int xMin, int xMax, int yMin, int yMax) {
    const int bits =
        std::max({signedWidth(xMin), signedWidth(xMax), signedWidth(yMin), signedWidth(yMax)});
    BitWriter writer;
    writer.unsignedBits(static_cast<std::uint32_t>(bits), 5);
    for (const int value : {xMin, xMax, yMin, yMax}) {
        writer.signedBits(value, bits);
    }
    return writer.take();
}

// A straight edge along one axis: delta in twips, vertical or horizontal.
void axisEdge(BitWriter& writer, int delta, bool vertical) {
    const int bits = std::max(signedWidth(delta), 2);
    writer.unsignedBits(1, 1);  // edge record
    writer.unsignedBits(1, 1);  // straight
    writer.unsignedBits(static_cast<std::uint32_t>(bits - 2), 4);
    writer.unsignedBits(0, 1);  // not a general line
    writer.unsignedBits(vertical ? 1 : 0, 1);
    writer.signedBits(delta, bits);
}

// Moves the pen to (x, y) and selects fill style 1 on the right-hand side,
// so that a clockwise outline is filled.
void moveTo(BitWriter& writer, int x, int y) {
    const int bits = std::max(signedWidth(x), signedWidth(y));
    writer.unsignedBits(0, 1);  // style change record
    writer.unsignedBits(0, 1);  // no new styles
    writer.unsignedBits(0, 1);  // line style unchanged
    writer.unsignedBits(1, 1);  // fill style 1
    writer.unsignedBits(0, 1);  // fill style 0 unchanged
    writer.unsignedBits(1, 1);  // move to
    writer.unsignedBits(static_cast<std::uint32_t>(bits), 5);
    writer.signedBits(x, bits);
    writer.signedBits(y, bits);
    writer.unsignedBits(1, 1);  // fill style index 1 (one fill bit)
}

int clampPixels(int value) {
    return std::clamp(value, 0, 8191);
}

}  // namespace

ActionList& ActionList::pushString(std::string_view text) {
    // A string ends at its first NUL; the length field holds 16 bits.
    text = text.substr(0, std::min(text.find('\0'), std::size_t{60000}));
    records_ += '\x96';
    appendU16(records_, static_cast<std::uint32_t>(text.size() + 2));
    records_ += '\0';  // type: string
    records_.append(text);
    records_ += '\0';
    return *this;
}

ActionList& ActionList::getVariable() {
    records_ += '\x1c';
    return *this;
}

ActionList& ActionList::stringAdd() {
    records_ += '\x21';
    return *this;
}

ActionList& ActionList::getUrl2(std::uint8_t flags) {
    records_ += '\x9a';
    appendU16(records_, 1);
    records_ += static_cast<char>(flags);
    return *this;
}

std::string ActionList::bytes() const {
    return records_ + '\0';
}

MovieWriter::MovieWriter(int width, int height, int framesPerSecond)
    : width_(std::clamp(width, 1, 8191)),
      height_(std::clamp(height, 1, 8191)),
      framesPerSecond_(std::clamp(framesPerSecond, 1, 255)) {
    std::string attributes;
    appendU32(attributes, 0x01);  // network access; ActionScript 1/2
    addTag(TagCode::fileAttributes, attributes);
}

void MovieWriter::addTag(TagCode code, std::string_view body) {
    const auto header = static_cast<std::uint32_t>(code) << 6;
    if (body.size() < 0x3f) {
        appendU16(tags_, header | static_cast<std::uint32_t>(body.size()));
    } else {
        appendU16(tags_, header | 0x3f);
        appendU32(tags_, static_cast<std::uint32_t>(body.size()));
    }
    tags_.append(body);
}

void MovieWriter::setBackground(Color color) {
    addTag(TagCode::setBackgroundColor,
           std::string{static_cast<char>(color.red), static_cast<char>(color.green),
                       static_cast<char>(color.blue)});
}

void MovieWriter::placeBoxes(Color color, std::span<const Box> boxes) {
    const std::uint16_t id = nextId_++;
    std::string shape;
    appendU16(shape, id);
    shape += rect(0, width_ * twipsPerPixel, 0, height_ * twipsPerPixel);
    shape += '\x01';  // one fill style
    shape += '\0';    // solid
    shape += static_cast<char>(color.red);
    shape += static_cast<char>(color.green);
    shape += static_cast<char>(color.blue);
    shape += '\0';    // no line styles
    shape += '\x10';  // one fill bit, no line bits
    BitWriter records;
    for (const Box& box : boxes) {
        const int left = clampPixels(box.left) * twipsPerPixel;
        const int top = clampPixels(box.top) * twipsPerPixel;
        const int width =
            (clampPixels(box.left + box.width) - clampPixels(box.left)) * twipsPerPixel;
        const int height =
            (clampPixels(box.top + box.height) - clampPixels(box.top)) * twipsPerPixel;
        if (width <= 0 || height <= 0) {
            continue;
        }
        moveTo(records, left, top);
        axisEdge(records, width, false);
        axisEdge(records, height, true);
        axisEdge(records, -width, false);
        axisEdge(records, -height, true);
    }
    records.unsignedBits(0, 6);  // end of shape
    shape += records.take();
    addTag(TagCode::defineShape, shape);

    std::string place;
    place += '\x02';       // has character
    appendU16(place, id);  // depth: one per shape, in order
    appendU16(place, id);
    addTag(TagCode::placeObject2, place);
}

void MovieWriter::doActions(const ActionList& actions) {
    addTag(TagCode::doAction, actions.bytes());
}

void MovieWriter::showFrame() {
    addTag(TagCode::showFrame, {});
    ++frames_;
}

std::string MovieWriter::finish() {
    if (frames_ == 0) {
        showFrame();
    }
    addTag(TagCode::end, {});
    std::string movie = "FWS";
    movie += static_cast<char>(swfVersion);
    appendU32(movie, 0);  // file length, set below
    movie += rect(0, width_ * twipsPerPixel, 0, height_ * twipsPerPixel);
    appendU16(movie, static_cast<std::uint32_t>(framesPerSecond_) << 8);
    appendU16(movie, static_cast<std::uint32_t>(frames_));
    movie += tags_;
    std::string length;
    appendU32(length, static_cast<std::uint32_t>(movie.size()));
    movie.replace(4, 4, length);
    return movie;
}

}  // namespace kivo::swf
