#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/read_stamp.h"

namespace kt1 {

// What the engine needs from the platform. The desktop implements it with Qt; tools and tests
// with plain files or fakes. Nothing in the engine touches a window; the only real clock it
// reads is in the default readStamp(), which a host with its own time overrides.
class Host {
  public:
    virtual ~Host() = default;

    // Sends one finished frame on the link whose Connection item is checked.
    virtual void send(const uint8_t* bytes, size_t n) {
        (void)bytes;
        (void)n;
    }
    // Whether a Connection item is checked, so that a frame from the host has a link to take.
    virtual bool linkChecked() const { return true; }
    virtual void setDtr(bool on) { (void)on; }
    virtual bool serialPortOpen() const { return false; }

    // Opens a text file in the platform's plain-text editor, without waiting.
    virtual void openInEditor(const std::string& path) { (void)path; }
    // Opens a document or web address with its default application.
    virtual void openDocument(const std::string& pathOrUrl) { (void)pathOrUrl; }
    // Starts a program detached, in the given working folder.
    virtual void startProgram(const std::string& path, const std::string& workingFolder) {
        (void)path;
        (void)workingFolder;
    }
    virtual void showMessage(const std::string& text) { (void)text; }
    // A yes/no question; true for yes.
    virtual bool ask(const std::string& question) {
        (void)question;
        return false;
    }

    // Local wall-clock time of day in milliseconds since midnight.
    virtual int64_t wallClockMs() const = 0;
    // The stamp of a read that returns now: the steady clock, the wall clock and the time of
    // day the traces show (wallClockMs, so a host with a fixed clock fixes them too).
    virtual ReadStamp readStamp() const {
        return ReadStamp{readStampMicros(), epochMicrosNow(), wallClockMs()};
    }
};

}  // namespace kt1
