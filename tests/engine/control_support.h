#pragma once

#include <string>
#include <vector>

#include "engine/base/hex.h"
#include "engine/control/controller.h"
#include "test_support.h"

namespace kt1::test {

// The analyser as controller mode sees it, as plain fields.
class FakeControlContext : public ControlContext {
  public:
    bool linkIsChecked = true;
    bool portOpen = true;
    bool awaiting = false;
    int wait = 0;
    int armType = 1;
    std::string position = " 01:00:00:00*";
    bool drop = false;
    int statusRequests = 0;

    bool linkChecked() const override { return linkIsChecked; }
    bool serialPortOpen() const override { return portOpen; }
    bool awaitingReply() const override { return awaiting; }
    int replyWait() const override { return wait; }
    void replyWaitTick() override { --wait; }
    int trackArmType() const override { return armType; }
    void setTrackArmType(int value) override { armType = value; }
    const std::string& positionText() const override { return position; }
    bool dropFrame() const override { return drop; }
    void statusRequested() override { ++statusRequests; }
};

// Controller mode on a fake host and context; `sent` lists every frame as "20 01 21".
struct ControlRig {
    FakeHost host;
    FakeControlContext context;
    FrameModes modes;
    TransmitBuffer tx{host, context};
    Controller control{tx, context, host, modes};

    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (const auto& frame : host.sent) {
            std::string text;
            for (uint8_t b : frame) {
                if (!text.empty()) text += ' ';
                text += hex2(b);
            }
            out.push_back(text);
        }
        return out;
    }
    // Frames sent since the last call.
    std::vector<std::string> take() {
        std::vector<std::string> out = sent();
        host.sent.clear();
        return out;
    }
    // One tick; what it sent, joined by " | " ("" for nothing).
    std::string tick() {
        control.pollTick();
        std::string joined;
        for (const std::string& f : take()) joined += (joined.empty() ? "" : " | ") + f;
        return joined;
    }
};

}  // namespace kt1::test
