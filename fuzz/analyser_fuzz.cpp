// The whole engine on arbitrary input, a fresh analyser per input. The first bytes choose the
// options the programs can set: how the bytes are cut into batches, the traces and the
// trigger, the windows whose presence changes the frame path, the data window's request and a
// settings record to load. The rest are link bytes; a 0xFF byte at a batch start, when chosen,
// presses "c&Lear". With batch sizes from the input, the batches are stamped reads of a
// parity-marking serial receiver (or of a tap's two, bit 7 of the trigger length), the
// control byte also giving the time since the last read and the side. The link's dialect comes
// with the settings record; an input that starts with an envelope's header is unwrapped, one
// that starts with a VDCP message is read as VDCP.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/app/analyser.h"
#include "engine/app/settings.h"
#include "engine/base/hex.h"
#include "engine/session/session.h"
#include "engine/session/state_json.h"
#include "fuzz_support.h"

namespace {

using namespace kt1;

// The option header; inputs shorter than it run with every option off.
struct Options {
    uint8_t chunking = 0;  // 0: one batch; 1-254: batches of that size; 255: batch sizes
                           // taken from the input, one byte before each batch
    uint8_t flags = 0;
    uint8_t trigger[3] = {};  // CMD-1, CMD-2, length
    uint8_t dataWindow = 0;
};
constexpr size_t kHeader = 6;

enum Flag : uint8_t {
    kTraceAll = 0x01,
    kCommandTrace = 0x02,
    kTrigger = 0x04,
    kMachineControl = 0x08,
    kDd35 = 0x10,
    kAcia = 0x20,
    kClearKey = 0x40,
    kSettings = 0x80,  // the bytes after the header start with a settings record
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Options o;
    size_t at = 0;
    if (size >= kHeader) {
        o = {data[0], data[1], {data[2], data[3], data[4]}, data[5]};
        at = kHeader;
    }
    fuzz::FuzzHost host;
    Session session(host);
    Analyser& analyser = session.analyser();
    const std::string& folder = fuzz::scratchFolder();
    session.setProgramFolder(folder);

    if (o.flags & kSettings) {
        const size_t n = std::min(Settings::kSize, size - at);
        session.settings().load(fuzz::writeScratch("kt1.ini", data + at, n), 0, 0);
        at += n;
        if (!session.settings().save(folder + "kt1.ini")) __builtin_trap();
    }
    analyser.setEnvelope(StreamSorter::Envelope::Auto);
    analyser.setMode(FrameModes::Mode::Driving, o.flags & kMachineControl);
    analyser.setMode(FrameModes::Mode::Dd35Clips, o.flags & kDd35);
    analyser.setMode(FrameModes::Mode::SkippedByteCount, o.flags & kAcia);
    // What the data window asked last: the slot a memory reply fills and how many bytes.
    DataWindow& dataWindow = session.services().data();
    dataWindow.setAskedSlot((o.dataWindow >> 4) - 1);
    // Any count but 1 to 4 shows nothing, as the list's text that is not one does.
    dataWindow.setByteCountText(std::to_string(o.dataWindow & 0x0F));
    if (o.flags & kTrigger) {
        // The dialog's length field holds up to three digits; other text is reported.
        analyser.setTriggerFields(hex2(o.trigger[0]), hex2(o.trigger[1]),
                                  std::to_string(o.trigger[2] % 128));
        analyser.setTrigger();
    }
    if (o.flags & kTraceAll) analyser.tall();
    if (o.flags & kCommandTrace) analyser.tcmd();

    const bool tap = (o.trigger[2] & 0x80) != 0;
    int64_t stamp = 0;
    while (at < size) {
        size_t n = size - at;
        int side = -1;
        if (o.chunking == 255) {
            const uint8_t control = data[at++];
            if (control == 0xFF && (o.flags & kClearKey)) analyser.clearAll();
            n = control % 64 + 1;
            side = control >> 7;
            stamp += (control & 0x7F) * 250;
        } else if (o.chunking != 0) {
            n = o.chunking;
        }
        if (n > size - at) n = size - at;
        if (side >= 0) {
            const ReadStamp read{stamp, kNoStamp, kNoStamp};
            if (tap) {
                session.tapRead(side, data + at, n, read, true, false);
            } else {
                session.interfaceRead(data + at, n, read, true);
            }
        } else {
            analyser.receive(data + at, n);
        }
        at += n;
    }
    if (analyser.traceAllOn()) analyser.tall();
    if (analyser.commandTraceOn()) analyser.tcmd();
    session.endOfInput();
    (void)stateJson(session);
    return 0;
}
