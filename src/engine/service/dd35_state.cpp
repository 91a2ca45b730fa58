#include "engine/service/dd35_state.h"

#include <algorithm>

namespace kt1 {
namespace {

constexpr uint8_t kCurrentClip = 0x81;
constexpr uint8_t kFullList = 0x82;
constexpr uint8_t kDeletedList = 0x84;
constexpr uint8_t kAddedList = 0x86;
constexpr uint8_t kOpenFile = 0x82;
constexpr uint8_t kMakeClip = 0xA2;

// The request each list state sends, and the state after it.
constexpr uint8_t kStateRequest[] = {0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
constexpr int kStateAfter[] = {1, 1, 3, 3, 5, 5};

}  // namespace

std::string Dd35Window::clipId(const Frame& frame) {
    std::string id;
    for (int i = 0; i < kClipIdLength; ++i) id.push_back(static_cast<char>(frame.data(i)));
    return id;
}

bool Dd35Window::reply(const Frame& frame) {
    if ((frame.cmd1() & 0xF0) != 0x70) return false;
    const bool withData = frame.dataCount() > 0;
    // The list state is not shown: only the clips, the current clip and the net count.
    bool changed = false;
    switch (frame.cmd2()) {
        case kCurrentClip: {
            const std::string net{static_cast<char>(frame.data(5)),
                                  static_cast<char>(frame.data(6))};
            if (net != net_) {
                net_ = net;
                pblist_.clear();
                selected_ = -1;
                state_ = 0;
                changed = true;
            }
            std::string id = clipId(frame);
            if (id != curclip_) {
                curclip_.swap(id);
                changed = true;
            }
            break;
        }
        case kFullList:
        case kAddedList:
            if (withData) {
                pblist_.push_back(clipId(frame));
                changed = true;
            } else {
                state_ = 2;
            }
            break;
        case kDeletedList:
            if (withData) {
                // A deleted clip leaves the list, so that it is not opened any more.
                const auto it = std::find(pblist_.begin(), pblist_.end(), clipId(frame));
                if (it != pblist_.end()) {
                    const int at = static_cast<int>(it - pblist_.begin());
                    pblist_.erase(it);
                    if (selected_ == at) {
                        selected_ = -1;
                    } else if (selected_ > at) {
                        --selected_;
                    }
                    changed = true;
                }
            } else {
                state_ = 4;
            }
            break;
        default:
            return false;
    }
    if (changed) ++revision_;
    return true;
}

void Dd35Window::currentClipRequest(ServiceOutput& out) const {
    sendBare(kCurrentClip, out);
}

uint8_t Dd35Window::listStep() {
    const int s = std::clamp(state_, 0, 5);
    state_ = kStateAfter[s];
    return kStateRequest[s];
}

void Dd35Window::restartList() {
    pblist_.clear();
    selected_ = -1;
    state_ = 0;
    ++revision_;
}

void Dd35Window::sendBare(uint8_t cmd2, ServiceOutput& out) const {
    const uint8_t frame[] = {0x60, cmd2};
    out.sendFrame(frame, sizeof frame);
}

void Dd35Window::sendTimecode(uint8_t cmd2, const uint8_t timecode[4], ServiceOutput& out) const {
    const uint8_t frame[] = {0x64, cmd2, timecode[0], timecode[1], timecode[2], timecode[3]};
    out.sendFrame(frame, sizeof frame);
}

void Dd35Window::setIn(const uint8_t timecode[4], ServiceOutput& out) const {
    sendTimecode(0xA0, timecode, out);
}

void Dd35Window::setOut(const uint8_t timecode[4], ServiceOutput& out) const {
    sendTimecode(0xA1, timecode, out);
}

void Dd35Window::makeClip(ServiceOutput& out) {
    const std::string_view text = trimmed(RecClip_);
    const bool decimal = !text.empty() && text.front() != '$';
    const std::optional<uint32_t> number = decimal ? parseTypedNumber(text) : std::nullopt;
    if (!number) {
        out.showMessage(std::string(kNotANumber));
        return;
    }
    std::string digits(text.substr(0, 3));
    if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
    const uint8_t frame[] = {0x64,
                             kMakeClip,
                             static_cast<uint8_t>(digits[0]),
                             static_cast<uint8_t>(digits[1]),
                             static_cast<uint8_t>(digits[2]),
                             static_cast<uint8_t>('A' + camera_)};
    RecClip_ = std::to_string(static_cast<uint64_t>(*number) + 1);
    out.sendFrame(frame, sizeof frame);
}

void Dd35Window::openClip(ServiceOutput& out) const {
    if (selected_ < 0 || selected_ >= static_cast<int>(pblist_.size())) return;
    std::string id(trimmed(pblist_[static_cast<size_t>(selected_)]).substr(0, kClipIdLength));
    id.resize(kClipIdLength, ' ');
    uint8_t frame[2 + kClipIdLength] = {0x27, kOpenFile};
    std::copy(id.begin(), id.end(), frame + 2);
    out.sendFrame(frame, sizeof frame);
}

void Dd35Window::previousClip(ServiceOutput& out) {
    if (selected_ < 0) return;
    if (selected_ > 0) --selected_;
    ++revision_;
    openClip(out);
}

void Dd35Window::nextClip(ServiceOutput& out) {
    if (pblist_.empty()) return;
    if (selected_ < 0) {
        selected_ = 0;
    } else if (selected_ + 1 < static_cast<int>(pblist_.size())) {
        ++selected_;
    }
    ++revision_;
    openClip(out);
}

}  // namespace kt1
