#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/base/frame.h"
#include "engine/service/service_output.h"

namespace kt1 {

// The DD35 clip window: the machine's current clip, the clip list walked step by step through
// the full, deleted and added lists, and the clip recorder's commands.
class Dd35Window {
  public:
    static constexpr int kClipIdLength = 7;
    static constexpr int kCameras = 6;  // "A" to "F"

    // --- replies 7X, handed over only while the window is shown ---
    // True when the frame was one of the four clip replies.
    bool reply(const Frame& frame);

    // --- the polling tick's turns (window shown) ---
    // The current-clip request 60 81.
    void currentClipRequest(ServiceOutput& out) const;
    // The list request of the current state (60 82 ... 60 87), and the state after it. The
    // return is the request's CMD-2.
    uint8_t listStep();

    // --- controls ---
    // "buildlist": an empty list, walked again from the start.
    void restartList();
    void gotoLive(ServiceOutput& out) const { sendBare(0xA5, out); }
    void markIn(ServiceOutput& out) const { sendBare(0xA0, out); }
    void markOut(ServiceOutput& out) const { sendBare(0xA1, out); }
    // "Set In" / "Set Out" with the locate timecode as frames, seconds, minutes, hours.
    void setIn(const uint8_t timecode[4], ServiceOutput& out) const;
    void setOut(const uint8_t timecode[4], ServiceOutput& out) const;
    void requestFirst(ServiceOutput& out) const { sendBare(0x82, out); }
    void requestNext(ServiceOutput& out) const { sendBare(0x83, out); }
    void firstDelete(ServiceOutput& out) const { sendBare(0x84, out); }
    void nextDelete(ServiceOutput& out) const { sendBare(0x85, out); }
    void firstAdd(ServiceOutput& out) const { sendBare(0x86, out); }
    void nextAdd(ServiceOutput& out) const { sendBare(0x87, out); }
    // "Make Clip": 64 A2 with the clip number's first 3 characters (leading zeros when it is
    // shorter) and the camera letter; the number then goes up by one. A number that is not
    // decimal is reported and nothing is sent.
    void makeClip(ServiceOutput& out);
    // "Open File" and a click on the list: 27 82 with the selected clip ID.
    void openClip(ServiceOutput& out) const;
    // "<< Clip", "Clip >>": the entry above or below, then Open File.
    void previousClip(ServiceOutput& out);
    void nextClip(ServiceOutput& out);

    // The clip number "Make Clip" sends next, as typed.
    const std::string& recClip() const { return RecClip_; }
    void setRecClip(std::string text) { RecClip_ = std::move(text); }
    int camera() const { return camera_; }
    void setCamera(int index) {
        if (index >= 0 && index < kCameras) camera_ = index;
    }
    // -1 for none.
    int selected() const { return selected_; }
    void select(int index) {
        const int s = index >= 0 && index < int(pblist_.size()) ? index : -1;
        if (s != selected_) ++revision_;
        selected_ = s;
    }

    const std::vector<std::string>& pblist() const { return pblist_; }
    int listState() const { return state_; }
    const std::string& curclip() const { return curclip_; }
    const std::string& net() const { return net_; }
    // Raised by every change of the list, the current clip or the selection.
    uint64_t revision() const { return revision_; }

  private:
    std::string RecClip_ = "113";
    void sendBare(uint8_t cmd2, ServiceOutput& out) const;
    void sendTimecode(uint8_t cmd2, const uint8_t timecode[4], ServiceOutput& out) const;
    static std::string clipId(const Frame& frame);

    std::vector<std::string> pblist_;
    int selected_ = -1;
    int state_ = 0;
    int camera_ = 0;
    std::string curclip_ = "curclip";
    std::string net_ = "00";
    uint64_t revision_ = 0;
};

}  // namespace kt1
