// The script data tag that opens an FLV file: onMetaData, an AMF0 ECMA
// array of the stream's facts (duration, width, height, codecs), which
// NetStream hands to the movie's onMetaData.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kivo::media::flv {

struct MetaField {
    std::string name;
    std::variant<double, bool> value;
};

// The tag's body: the string "onMetaData", then the array of fields. Names
// are cut to 65535 bytes, as AMF0's short strings are.
std::string metadataBody(const std::vector<MetaField>& fields);

}  // namespace kivo::media::flv
