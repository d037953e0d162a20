#include "demo/swf_writer.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <stdexcept>
#include <utility>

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

enum class Axis { horizontal, vertical };

// A straight edge along one axis: delta in twips.
void axisEdge(BitWriter& writer, int delta, Axis axis) {
    const int bits = std::max(signedWidth(delta), 2);
    writer.unsignedBits(1, 1);  // edge record
    writer.unsignedBits(1, 1);  // straight
    writer.unsignedBits(static_cast<std::uint32_t>(bits - 2), 4);
    writer.unsignedBits(0, 1);  // not a general line
    writer.unsignedBits(axis == Axis::vertical ? 1 : 0, 1);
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

// The part of [start, start + length) within 0..8191 pixels, as start and
// length (0 when nothing is left); computed wide, so that no sum overflows.
std::pair<int, int> clampSpan(int start, int length) {
    const auto from = std::clamp<long long>(start, 0, 8191);
    const auto to = std::clamp<long long>(static_cast<long long>(start) + length, 0, 8191);
    return {static_cast<int>(from), static_cast<int>(std::max(to - from, 0LL))};
}

// A MATRIX record that only moves, by (x, y) twips.
std::string translation(int x, int y) {
    const int bits = std::max(signedWidth(x), signedWidth(y));
    BitWriter writer;
    writer.unsignedBits(0, 1);  // no scale
    writer.unsignedBits(0, 1);  // no rotation
    writer.unsignedBits(static_cast<std::uint32_t>(bits), 5);
    writer.signedBits(x, bits);
    writer.signedBits(y, bits);
    return writer.take();
}

// Text for a record: up to its first NUL, at most 60000 bytes so that the
// record's 16-bit length holds it.
std::string_view recordText(std::string_view text) {
    return text.substr(0, std::min(text.find('\0'), std::size_t{60000}));
}

void appendPush(std::string& records, char type, std::string_view value) {
    records += '\x96';
    appendU16(records, static_cast<std::uint32_t>(value.size() + 1));
    records += type;
    records.append(value);
}

}  // namespace

ActionList& ActionList::pushString(std::string_view text) {
    std::string value(recordText(text));
    value += '\0';
    appendPush(records_, '\0', value);
    return *this;
}

ActionList& ActionList::pushInteger(std::int32_t value) {
    std::string bytes;
    appendU32(bytes, static_cast<std::uint32_t>(value));
    appendPush(records_, '\x07', bytes);
    return *this;
}

ActionList& ActionList::pushDouble(double value) {
    // Two little-endian halves, the high one first.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    std::string bytes;
    appendU32(bytes, static_cast<std::uint32_t>(bits >> 32));
    appendU32(bytes, static_cast<std::uint32_t>(bits));
    appendPush(records_, '\x06', bytes);
    return *this;
}

ActionList& ActionList::pushBoolean(bool value) {
    appendPush(records_, '\x05', std::string(1, value ? '\x01' : '\0'));
    return *this;
}

ActionList& ActionList::pushNull() {
    appendPush(records_, '\x02', {});
    return *this;
}

ActionList& ActionList::pushUndefined() {
    appendPush(records_, '\x03', {});
    return *this;
}

ActionList& ActionList::getVariable() {
    records_ += '\x1c';
    return *this;
}

ActionList& ActionList::setVariable() {
    records_ += '\x1d';
    return *this;
}

ActionList& ActionList::getMember() {
    records_ += '\x4e';
    return *this;
}

ActionList& ActionList::setMember() {
    records_ += '\x4f';
    return *this;
}

ActionList& ActionList::newObject() {
    records_ += '\x40';
    return *this;
}

ActionList& ActionList::callMethod() {
    records_ += '\x52';
    return *this;
}

ActionList& ActionList::callFunction() {
    records_ += '\x3d';
    return *this;
}

ActionList& ActionList::pop() {
    records_ += '\x17';
    return *this;
}

ActionList& ActionList::logicalNot() {
    records_ += '\x12';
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

ActionList& ActionList::stop() {
    records_ += '\x07';
    return *this;
}

ActionList& ActionList::getPath(std::string_view dottedPath) {
    bool first = true;
    for (;;) {
        const auto dot = dottedPath.find('.');
        pushString(dottedPath.substr(0, dot));
        if (first) {
            getVariable();
        } else {
            getMember();
        }
        first = false;
        if (dot == std::string_view::npos) {
            return *this;
        }
        dottedPath.remove_prefix(dot + 1);
    }
}

ActionList& ActionList::playStream(std::string_view videoName) {
    // The address stays below the statements before the play call, each of
    // which leaves the stack as it found it; it becomes play's argument.
    pushString("nc").pushInteger(0).pushString("NetConnection").newObject().setVariable();
    pushNull().pushInteger(1).getPath("nc").pushString("connect").callMethod().pop();
    pushString("ns").getPath("nc").pushInteger(1).pushString("NetStream").newObject().setVariable();
    getPath("ns").pushInteger(1).getPath(videoName).pushString("attachVideo").callMethod().pop();
    return pushInteger(1).getPath("ns").pushString("play").callMethod().pop();
}

ActionList::Label ActionList::newLabel() {
    labels_.push_back(unbound);
    return Label(labels_.size() - 1);
}

std::size_t ActionList::checked(Label label) const {
    if (label.index_ >= labels_.size()) {
        throw std::logic_error("swf: a label of another action list");
    }
    return label.index_;
}

ActionList& ActionList::bind(Label label) {
    std::size_t& at = labels_[checked(label)];
    if (at != unbound) {
        throw std::logic_error("swf: a label placed twice");
    }
    at = records_.size();
    return *this;
}

ActionList& ActionList::branch(char code, Label label) {
    const std::size_t index = checked(label);
    records_ += code;
    appendU16(records_, 2);
    branches_.push_back({records_.size(), index});
    appendU16(records_, 0);  // set by bytes()
    return *this;
}

ActionList& ActionList::jump(Label label) {
    return branch('\x99', label);
}

ActionList& ActionList::branchIfTrue(Label label) {
    return branch('\x9d', label);
}

std::string ActionList::bytes() const {
    std::string out = records_ + '\0';
    for (const Branch& branch : branches_) {
        const std::size_t target = labels_[branch.label];
        if (target == unbound) {
            throw std::logic_error("swf: a branch to a label never placed");
        }
        // Offsets count from the end of the branch action.
        const auto offset =
            static_cast<long long>(target) - static_cast<long long>(branch.offsetAt + 2);
        if (offset < -32768 || offset > 32767) {
            throw std::length_error("swf: a branch farther than 32 KiB");
        }
        std::string field;
        appendU16(field, static_cast<std::uint32_t>(offset) & 0xffff);
        out.replace(branch.offsetAt, 2, field);
    }
    return out;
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
        const auto [left, width] = clampSpan(box.left, box.width);
        const auto [top, height] = clampSpan(box.top, box.height);
        if (width == 0 || height == 0) {
            continue;
        }
        moveTo(records, left * twipsPerPixel, top * twipsPerPixel);
        axisEdge(records, width * twipsPerPixel, Axis::horizontal);
        axisEdge(records, height * twipsPerPixel, Axis::vertical);
        axisEdge(records, -width * twipsPerPixel, Axis::horizontal);
        axisEdge(records, -height * twipsPerPixel, Axis::vertical);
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

void MovieWriter::placeVideo(std::string_view instanceName, Box area) {
    const std::uint16_t id = nextId_++;
    const auto [left, width] = clampSpan(area.left, area.width);
    const auto [top, height] = clampSpan(area.top, area.height);
    std::string video;
    appendU16(video, id);
    appendU16(video, 0);  // no frames of its own: they come from a stream
    appendU16(video, static_cast<std::uint32_t>(width));
    appendU16(video, static_cast<std::uint32_t>(height));
    video += '\x01';  // smoothing on, deblocking as the stream says
    video += static_cast<char>(sorensonH263);
    addTag(TagCode::defineVideoStream, video);

    std::string place;
    place += '\x26';       // has name, matrix and character
    appendU16(place, id);  // depth: one per object, in order
    appendU16(place, id);
    place += translation(left * twipsPerPixel, top * twipsPerPixel);
    place.append(recordText(instanceName));
    place += '\0';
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
    appendU16(movie, static_cast<std::uint32_t>(std::min(frames_, 0xffff)));
    movie += tags_;
    std::string length;
    appendU32(length, static_cast<std::uint32_t>(movie.size()));
    movie.replace(4, 4, length);
    return movie;
}

}  // namespace kivo::swf
