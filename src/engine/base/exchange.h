#pragma once

#include <cstdint>

#include "engine/base/codes.h"
#include "engine/base/frame.h"
#include "engine/base/frame_event.h"

namespace kt1 {

// What a request asked for, beyond its CMD-1 and CMD-2: the time source of a current time
// sense (61 0C's data byte) and the first address and count of a status sense (61 20's data
// byte, high and low nibble). Requests that ask the same thing share a row of the timing.
// A VDCP command is its CMD-1 and CMD-2 with Detail::Vdcp, so it never shares a 9-pin row.
struct Request {
    enum class Detail : uint8_t { None, Source, Range, Vdcp };
    uint8_t cmd1 = 0;
    uint8_t cmd2 = 0;
    Detail detail = Detail::None;
    uint8_t source = 0;  // Detail::Source
    uint8_t start = 0;   // Detail::Range
    uint8_t count = 0;

    static Request of(const Frame& command) {
        Request r;
        r.cmd1 = command.cmd1();
        r.cmd2 = command.cmd2();
        if (command.group() != group::kSenseRequest || command.dataCount() < 1) return r;
        if (command.cmd2() == cmd2::kCurrentTimeSense) {
            r.detail = Detail::Source;
            r.source = command.data(0);
        } else if (command.cmd2() == cmd2::kStatusSense) {
            r.detail = Detail::Range;
            r.start = command.data(0) >> 4;
            r.count = command.data(0) & 0x0F;
        }
        return r;
    }
    static Request ofVdcp(uint8_t cmd1, uint8_t cmd2) {
        Request r;
        r.cmd1 = cmd1;
        r.cmd2 = cmd2;
        r.detail = Detail::Vdcp;
        return r;
    }
    bool operator==(const Request&) const = default;
};

// One command and what answered it on the wire.
struct Exchange {
    enum class Outcome : uint8_t {
        Reply,  // a reply other than Ack or Nak
        Ack,
        Nak,
        NoReply,  // nothing answered it within the time-out (or before the next command)
    };

    // A VDCP exchange holds of each message only its CMD-1 and CMD-2 (a Nak: 05 and its
    // status), and numbers its messages apart from the frames; what reads frames skips it.
    bool vdcp = false;
    Frame command;
    uint64_t commandNumber = 0;
    ByteTime commandFirst;
    ByteTime commandLast;
    // The command's longest silence between two of its bytes.
    int64_t commandGapMicros = 0;
    Request request;

    Outcome outcome = Outcome::NoReply;
    Frame answer;  // empty for NoReply
    uint64_t answerNumber = 0;
    ByteTime answerFirst;
    ByteTime answerLast;
    int64_t answerGapMicros = 0;

    // The reply time: from the command's last byte to the answer's first. kNoStamp when
    // either was not timed, or for NoReply.
    int64_t replyMicros = kNoStamp;
    // How far the reply time can be off either way (the looser of the two bounds);
    // kUnknownUncertainty when a path gives none.
    int64_t uncertaintyMicros = 0;
    // Judged against the deadline: the bounds allow a verdict (or the user asked for one).
    bool judged = false;
    // Later than the deadline beyond what the times can be off by.
    bool late = false;
    // For NoReply: from the command's last byte to the next command's first (kNoStamp when
    // the input ended or the time-out passed first).
    int64_t nextCommandMicros = kNoStamp;

    bool answered() const { return outcome != Outcome::NoReply; }
    // The Nak's reason byte; 0 unless a Nak.
    uint8_t nakReason() const {
        return outcome != Outcome::Nak ? 0 : vdcp ? answer.cmd2() : answer.data(0);
    }
};

}  // namespace kt1
