#include "engine/session/session.h"

#include <algorithm>

#include "engine/health/line_health.h"

namespace kt1 {

// Everything goes to the platform, except that nothing reaches a link while a capture is
// replayed.
class Session::Gate final : public Host {
  public:
    explicit Gate(Session& s) : s_(s) {}

    void send(const uint8_t* bytes, size_t n) override {
        if (s_.replaying_) {
            ++s_.framesWithheld_;
            return;
        }
        s_.platform_.send(bytes, n);
    }
    bool linkChecked() const override { return s_.platform_.linkChecked(); }
    void setDtr(bool on) override {
        if (!s_.replaying_) s_.platform_.setDtr(on);
    }
    bool serialPortOpen() const override { return s_.platform_.serialPortOpen(); }
    void openInEditor(const std::string& path) override { s_.platform_.openInEditor(path); }
    void openDocument(const std::string& pathOrUrl) override {
        s_.platform_.openDocument(pathOrUrl);
    }
    void startProgram(const std::string& path, const std::string& workingFolder) override {
        s_.platform_.startProgram(path, workingFolder);
    }
    void showMessage(const std::string& text) override { s_.platform_.showMessage(text); }
    bool ask(const std::string& question) override { return s_.platform_.ask(question); }
    int64_t wallClockMs() const override { return s_.platform_.wallClockMs(); }
    ReadStamp readStamp() const override { return s_.platform_.readStamp(); }

  private:
    Session& s_;
};

Session::Session(Host& platform)
    : platform_(platform),
      gate_(std::make_unique<Gate>(*this)),
      analyser_(*gate_, shown_),
      settings_(*gate_),
      tx_(*gate_, analyser_.controlContext()),
      controller_(tx_, analyser_.controlContext(), *gate_, shown_),
      services_(analyser_.shownWindows(), *this),
      interface_(*this, false),
      tap_(*this, true),
      recordedFrames_([this](const CaptureBlock& b) {
          // A capture replayed meanwhile is not what the link carried.
          if (replaying_) return;
          if (b.hasTime) return recorder_.writeFrame(b);
          CaptureBlock timed = b;
          timed.timeUs = platform_.readStamp().epochMicros;
          recorder_.writeFrame(timed);
      }) {
    analyser_.setTransmitter(&tx_);
    controller_.polling().setSeams(&services_);
    analyser_.addListener(services_);
    settings_.onDialectChanged([this](Dialect d) { analyser_.setDialect(d); });
}

Session::~Session() {
    controller_.polling().setSeams(nullptr);
    stopRecording();
}

ReadStamp Session::stampNow() const {
    return platform_.readStamp();
}

// --- intake ----------------------------------------------------------------------------------

void Session::interfaceRead(const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                            bool parityMarked) {
    if (parityMarked) {
        interface_.read(0, bytes, n, stamp, true);
    } else {
        live(bytes, n, stamp);
    }
}

void Session::networkRead(LinkType link, const uint8_t* bytes, size_t n, const ReadStamp& stamp) {
    live(bytes, n, stamp, &network_[link == LinkType::Udp ? 1 : 0]);
}

void Session::tapRead(int side, const uint8_t* bytes, size_t n, const ReadStamp& stamp,
                      bool parityMarked, bool moreInRound) {
    tap_.read(side, bytes, n, stamp, parityMarked, moreInRound);
}

void Session::endOfInput() {
    tap_.finish();
    analyser_.finish();
}

void Session::draw() {
    analyser_.draw(replaying_ ? kNoStamp : platform_.readStamp().steadyMicros);
}

void Session::intake(const uint8_t* bytes, size_t n, const ReadStamp& stamp, int64_t after) {
    live(bytes, n, stamp, nullptr, after);
}

void Session::intakeError(uint8_t byte, LineError error) {
    analyser_.lineError(byte, error);
}

void Session::live(const uint8_t* bytes, size_t n, const ReadStamp& stamp, FrameAssembler* link,
                   int64_t after) {
    if (recorder_.isOpen() && n > 0) {
        // A tap's frame handed on from the middle of a read is recorded at its own last byte.
        const int64_t epoch = (stamp.epochMicros != kNoStamp ? stamp.epochMicros
                                                             : platform_.readStamp().epochMicros) -
                              charactersMicros(after);
        recorder_.write(epoch, bytes, n);
    }
    feed(bytes, n, stamp, link, after);
}

void Session::feed(const uint8_t* bytes, size_t n, ReadStamp stamp, FrameAssembler* link,
                   int64_t after) {
    if (fixedMsOfDay_) {
        stamp.msOfDay = *fixedMsOfDay_;
        stamp.fixedTimeOfDay = true;
    }
    if (link) {
        analyser_.receive(bytes, n, stamp, *link, after);
    } else {
        analyser_.receive(bytes, n, stamp, after);
    }
}

// --- recording -------------------------------------------------------------------------------

bool Session::startRecording(const std::string& path, const std::string& linkName,
                             std::string& error, RingPolicy ring) {
    stopRecording();
    if (!recorder_.open(path, linkName, error, ring, true)) return false;
    // The header is on disk before the first read arrives.
    recorder_.flush();
    recordedFrames_.setDeadlineMicros(analyser_.exchanges().deadlineMicros());
    recordedFrames_.numberAfter(analyser_.framesHandled());
    analyser_.addListener(recordedFrames_);
    return true;
}

void Session::stopRecording() {
    if (!recorder_.isOpen()) return;
    // The command still waiting and the bytes still skipped end the file.
    recordedFrames_.finish();
    analyser_.removeListener(recordedFrames_);
    recorder_.close();
}

bool Session::flushRecording(std::string& error) {
    if (!recorder_.isOpen()) return true;
    if (recorder_.flush()) return true;
    error = "cannot write " + recorder_.path() + ": " + recorder_.failureReason();
    stopRecording();
    return false;
}

// --- replay ----------------------------------------------------------------------------------

void Session::beginReplay(std::string_view linkName) {
    replaying_ = true;
    replayPrecision_ = recordedPrecision(linkName);
    carry_.clear();
}

void Session::replayBlock(const CaptureBlock& block, size_t chunk) {
    ReadStamp stamp;
    if (block.hasTime) {
        stamp.steadyMicros = block.timeUs;
        stamp.epochMicros = block.timeUs;
        stamp.msOfDay = localMsOfDay(block.timeUs);
        stamp.precision = replayPrecision_;
    }
    const uint8_t* bytes = block.bytes.data();
    size_t n = block.bytes.size();
    if (chunk && !block.hasTime) {
        // Raw bytes in pieces of exactly `chunk` across blocks.
        carry_.insert(carry_.end(), bytes, bytes + n);
        const size_t whole = carry_.size() / chunk * chunk;
        for (size_t at = 0; at < whole; at += chunk) feed(carry_.data() + at, chunk, stamp);
        carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(whole));
        return;
    }
    // A block fed in pieces is still one read: each piece knows how much of it follows.
    for (size_t at = 0; at < n; at += chunk ? chunk : n) {
        const size_t piece = chunk ? std::min(chunk, n - at) : n;
        feed(bytes + at, piece, stamp, nullptr, static_cast<int64_t>(n - at - piece));
    }
}

void Session::endReplay() {
    if (!carry_.empty()) {
        const std::vector<uint8_t> rest = std::move(carry_);
        carry_.clear();
        feed(rest.data(), rest.size(), ReadStamp{});
    }
    replaying_ = false;
}

// --- polling ---------------------------------------------------------------------------------

void Session::pollTick() {
    if (replaying_) return;
    controller_.pollTick();
}

void Session::sendFrame(const uint8_t* bytes, size_t n) {
    if (n < 2 || n > static_cast<size_t>(kMaxFrameLength - 1)) return;
    tx_.putBytes(bytes, n);
    tx_.sendcmd();
}

void Session::setProgramFolder(const std::string& folder) {
    analyser_.setProgramFolder(folder);
    controller_.keys().setPath(folder + "keydef");
}

}  // namespace kt1
