/*
 * Serialises onMetaData as AMF0: a string marker and the name, an ECMA array marker with a 32-bit
 * count, then each field as a short-string name followed by a number or a boolean, closed by an
 * empty name and the object-end marker.
 */
#include "media/flv_metadata.h"

#include <bit>
#include <cstdint>

namespace kivo::media::flv {
namespace {

// AMF0 markers.
constexpr char amfNumber = 0x00;
constexpr char amfBoolean = 0x01;
constexpr char amfString = 0x02;
constexpr char amfEcmaArray = 0x08;
constexpr char amfObjectEnd = 0x09;

// Writes the low `bytes` bytes of value, most significant first; for example 9 in 4 bytes gives 00
// 00 00 09.
void appendBigEndian(std::string& out, std::uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>(value >> shift & 0xff));
    }
}

// A string without its marker, as property names are written.
void appendShortString(std::string& out, std::string_view text) {
    text = text.substr(0, 0xffff);
    appendBigEndian(out, text.size(), 2);
    out.append(text);
}

}  // namespace

std::string metadataBody(const std::vector<MetaField>& fields) {
    std::string out;
    out.push_back(amfString);
    appendShortString(out, "onMetaData");
    out.push_back(amfEcmaArray);
    appendBigEndian(out, fields.size(), 4);
    for (const MetaField& field : fields) {
        appendShortString(out, field.name);
        if (const double* number = std::get_if<double>(&field.value)) {
            out.push_back(amfNumber);
            // The double's IEEE 754 bit pattern is written big-endian, as AMF0 numbers are.
            appendBigEndian(out, std::bit_cast<std::uint64_t>(*number), 8);
        } else {
            out.push_back(amfBoolean);
            out.push_back(std::get<bool>(field.value) ? 1 : 0);
        }
    }
    // An empty name followed by marker 0x09 ends the array.
    appendShortString(out, "");
    out.push_back(amfObjectEnd);
    return out;
}

}  // namespace kivo::media::flv
