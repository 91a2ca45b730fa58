#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kt1 {

// What a link's bytes are before the frame assembler sees them. A device server may wrap each
// stretch of the line in a 12-byte header (the envelope); a video server may speak VDCP on the
// same port. The sorter takes envelopes off and cuts VDCP messages out, so that neither is
// read as 9-pin frames that were never sent; the rest goes on to the assembler as it came.
class StreamSorter {
  public:
    enum class Envelope : uint8_t { None, Ip, Auto };
    // Why bytes went to neither the assembler nor a VDCP message.
    enum class Unfit : uint8_t { Envelope, Vdcp, Extended };

    // `after`: how many bytes of the read being fed came after the last of these (bytes held
    // from an earlier read count as the read's next ones), so that each keeps its time.
    class Sink {
      public:
        virtual ~Sink() = default;
        virtual void nineBytes(const uint8_t* bytes, size_t n, size_t after) = 0;
        // A whole VDCP message: STX, count, command bytes and checksum; or an Ack (04) or a
        // Nak (05 and its status byte).
        virtual void vdcpMessage(const uint8_t* bytes, size_t n, size_t after) = 0;
        // The first byte of a VDCP message longer than one byte has come: its time is the
        // message's first.
        virtual void vdcpBegins(size_t after) { (void)after; }
        // The stream turned to VDCP: what the assembler holds (the start of a broken frame)
        // will never complete, and is to be taken or skipped now.
        virtual void nineAbandoned() {}
        virtual void unfitBytes(const uint8_t* bytes, size_t n, size_t after, Unfit why) = 0;
    };

    // The header: "s9p ", its own length and the length of what it carries, both 32-bit big
    // endian.
    static constexpr size_t kHeaderSize = 12;
    static constexpr uint32_t kMaxCarried = 4096;
    // An envelope may carry one extended frame: CMD-1 with F as its count, CMD-2, a 16-bit big
    // endian count, the data and the checksum of all before it. One of up to 15 data bytes goes
    // on as the core frame it stands for; a longer one has no core form and is unfit.
    static constexpr size_t kExtendedOverhead = 5;

    void setEnvelope(Envelope envelope);
    Envelope envelope() const { return envelope_; }
    // Off, every byte goes to the assembler: kt1's own links, which the user names.
    void setVdcpRecognition(bool on);
    bool vdcp() const { return vdcpState_ == VdcpState::Vdcp; }
    // An envelope was found (with Auto: the stream is enveloped).
    bool enveloped() const { return envelope_ == Envelope::Ip; }

    // How often the stream went from 9-pin framing to VDCP or back after its start.
    uint64_t switches() const { return switches_; }

    // Every byte goes to the assembler as it comes: no envelope, and no VDCP looked for.
    bool passThrough() const { return envelope_ == Envelope::None && vdcpState_ == VdcpState::Off; }

    void feed(const uint8_t* bytes, size_t n, Sink& sink);
    // The end of the input: bytes held for a decision go where they would have gone.
    void finish(Sink& sink);
    void reset();

  private:
    enum class VdcpState : uint8_t { Undecided, Nine, Vdcp, Off };
    void unwrap(const uint8_t* bytes, size_t n, Sink& sink);
    void carried(Sink& sink);
    void sortVdcp(const uint8_t* bytes, size_t n, Sink& sink);
    void sortNine(const uint8_t* bytes, size_t n, Sink& sink);
    void decide(Sink& sink, bool atEnd);
    void vdcpByte(uint8_t byte, Sink& sink);
    // Bytes of the read after `end` when it points into the read; else after what the sorter
    // has taken of the read so far.
    size_t after(const uint8_t* end) const;

    const uint8_t* readBegin_ = nullptr;
    const uint8_t* readEnd_ = nullptr;
    const uint8_t* taken_ = nullptr;

    Envelope envelope_ = Envelope::None;
    std::vector<uint8_t> header_;
    uint32_t carried_ = 0;  // bytes still to come of the current envelope
    bool payloadStart_ = false;
    std::vector<uint8_t> payload_;  // an envelope's bytes held whole: it may be an extended frame
    bool holdPayload_ = false;

    VdcpState vdcpState_ = VdcpState::Undecided;
    bool vdcpOn_ = true;
    std::vector<uint8_t> held_;     // the stream's first bytes, until they tell which it is
    std::vector<uint8_t> message_;  // the VDCP message being cut
    // Where 9-pin frames start, so that a VDCP message there is seen: the frame's length and
    // how much of it came.
    size_t nineLength_ = 0;
    size_t nineAt_ = 0;
    bool stxChecked_ = false;     // the next byte is an STX already found not to start VDCP
    std::vector<uint8_t> probe_;  // bytes of a VDCP stream that may be a 9-pin frame
    uint64_t switches_ = 0;
    bool started_ = false;  // the stream's first decision was taken
};

}  // namespace kt1
