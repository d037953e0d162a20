#include "relay/answer_body.h"

namespace kivo {
namespace {

// A live stream has no length: it ends when the site ends it.
bool isLiveFlv(int status, std::optional<long long> length, std::string_view first) {
    return status == 200 && !length && first.starts_with(std::string_view("FLV\x01", 4));
}

}  // namespace

AnswerBody::AnswerBody(int status, std::optional<long long> length, std::string_view first,
                       bool streamRequest) {
    if (streamRequest && status == 200 && media::looksLikeMp4(first)) {
        remuxer_ = std::make_unique<media::Mp4ToFlv>();
    } else if (isLiveFlv(status, length, first)) {
        pacer_ = std::make_unique<media::flv::LivePacer>();
    }
}

void AnswerBody::push(std::string_view bytes, Clock::time_point now, std::vector<Piece>& out) {
    if (remuxer_) {
        remuxedBytes_.clear();
        remuxer_->push(bytes, remuxedBytes_);
        bytes = remuxedBytes_;
    }
    if (pacer_) {
        pacer_->push(bytes, now, out);
    } else if (!bytes.empty()) {
        out.push_back({std::string(bytes), now});
    }
}

}  // namespace kivo
