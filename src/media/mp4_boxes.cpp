/*
 * Reads box headers, walks sibling boxes as views into the caller's bytes, and reads big-endian
 * fields with bounds checks. ChildBoxes::next relies on readBoxHeader, and findChild and
 * requireChild are built on ChildBoxes. Every failure comes out as Malformed with a reason.
 */
#include "media/mp4_boxes.h"

namespace kivo::media::mp4 {

std::string fourCcText(std::uint32_t type) {
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>(type >> shift & 0xff);
        // Bytes outside printable ASCII become '?', so a reason names an odd type without putting
        // raw control bytes in the message.
        text.push_back(c >= 0x20 && c < 0x7f ? c : '?');
    }
    return text;
}

std::optional<BoxHeader> readBoxHeader(std::string_view bytes) {
    if (bytes.size() < 8) {
        return std::nullopt;
    }
    FieldReader fields(bytes, "a box header");
    BoxHeader header;
    const std::uint32_t size = fields.u32();
    header.type = fields.u32();
    // A size of 1 means a 64-bit size follows the type, giving a 16-byte header; until all 16
    // bytes are there, nullopt.
    if (size == 1) {
        if (bytes.size() < 16) {
            return std::nullopt;
        }
        header.headerBytes = 16;
        header.size = fields.u64();
    } else if (size != 0) {
        header.size = size;
    }
    // A size of 0 leaves size empty and skips this check. Otherwise 32-bit sizes 2 to 7, or 64-bit
    // sizes below 16, are refused.
    if (header.size && *header.size < header.headerBytes) {
        throw Malformed("the box " + fourCcText(header.type) + " is smaller than its header");
    }
    return header;
}

std::optional<Box> ChildBoxes::next() {
    if (bytes_.empty()) {
        return std::nullopt;
    }
    const std::optional<BoxHeader> header = readBoxHeader(bytes_);
    if (!header) {
        throw Malformed("a box header is cut off");
    }
    // A box without a size takes every remaining byte.
    const std::uint64_t size = header->size.value_or(bytes_.size());
    // Compared as 64-bit before the cast to size_t, so a huge 64-bit size cannot be truncated into
    // a small one.
    if (size > bytes_.size()) {
        throw Malformed("the box " + fourCcText(header->type) + " is larger than what holds it");
    }
    const auto whole = static_cast<std::size_t>(size);
    const Box box{header->type, bytes_.substr(header->headerBytes, whole - header->headerBytes)};
    bytes_.remove_prefix(whole);
    return box;
}

std::optional<std::string_view> findChild(std::string_view bytes, std::uint32_t type) {
    ChildBoxes children(bytes);
    while (const std::optional<Box> box = children.next()) {
        if (box->type == type) {
            return box->body;
        }
    }
    return std::nullopt;
}

std::string_view requireChild(std::string_view bytes, std::uint32_t type, std::string_view where) {
    if (const auto body = findChild(bytes, type)) {
        return *body;
    }
    throw Malformed("no " + fourCcText(type) + " in " + std::string(where));
}

void FieldReader::skip(std::size_t count) {
    bytes(count);
}

std::string_view FieldReader::bytes(std::size_t count) {
    if (count > bytes_.size()) {
        fail();
    }
    const std::string_view taken = bytes_.substr(0, count);
    bytes_.remove_prefix(count);
    return taken;
}

void FieldReader::requireEntries(std::uint64_t count, std::size_t entryBytes) {
    // Dividing instead of multiplying count * entryBytes means a huge claimed count cannot
    // overflow; entryBytes must not be 0.
    if (count > bytes_.size() / entryBytes) {
        throw Malformed(std::string(what_) + " claims more entries than it holds");
    }
}

std::uint64_t FieldReader::take(std::size_t count) {
    std::uint64_t value = 0;
    for (const char c : bytes(count)) {
        // Big-endian accumulation: bytes 01 02 give 0x0102.
        value = value << 8 | static_cast<unsigned char>(c);
    }
    return value;
}

void FieldReader::fail() const {
    throw Malformed(std::string(what_) + " is cut off");
}

}  // namespace kivo::media::mp4
