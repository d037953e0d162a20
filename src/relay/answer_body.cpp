#include "relay/answer_body.h"

namespace kivo {
namespace {

// A live stream has no length: it ends when the site ends it.
bool isLiveFlv(int status, std::optional<long long> length, std::string_view first) {
    return status == 200 && !length && first.starts_with(std::string_view("FLV\x01", 4));
}

}  // namespace

AnswerBody::AnswerBody(int status, std::optional<long long> length, std::string_view first) {
    // Repairing changes the body's length: an FLV whose length the page
    // was told goes on as it came.
    if (isLiveFlv(status, length, first)) {
        audioRepair_ = std::make_unique<media::flv::AudioRepair>();
        pacer_ = std::make_unique<media::flv::LivePacer>();
    }
}

void AnswerBody::push(std::string_view bytes, Clock::time_point now, std::vector<Piece>& out) {
    if (audioRepair_) {
        repaired_.clear();
        audioRepair_->push(bytes, repaired_);
        bytes = repaired_;
    }
    if (pacer_) {
        pacer_->push(bytes, now, out);
    } else if (!bytes.empty()) {
        out.push_back({std::string(bytes), now});
    }
}

}  // namespace kivo
