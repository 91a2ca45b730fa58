#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/host.h"
#include "engine/link/transmit_buffer.h"

namespace kt1 {

// A byte typed as two characters: upper-cased, each character worth its code minus 48 below
// "9"+1 and minus 55 otherwise, so "7f" is 0x7F; a result outside 0..255 ("G0", "zz") is 0.
// A single character counts as the low digit ("5" is 0x05); an empty text is 0.
uint8_t hex(std::string_view text);

// One user key as the key file keeps it: 55 bytes, a label of up to 5 and a description of up
// to 30 characters (each a length byte and its characters), then the frame without checksum:
// CMD-1, CMD-2, fifteen data bytes and a spare byte that is kept as read.
struct KeyRecord {
    static constexpr size_t kSize = 55;
    static constexpr size_t kLabelMax = 5;
    static constexpr size_t kDescriptionMax = 30;
    static constexpr size_t kFrameOffset = 37;
    static constexpr size_t kFrameBytes = 18;

    std::array<uint8_t, kSize> bytes{};

    // The record a new file holds for key 0 to 3: label "A" to "D", everything else zero.
    static KeyRecord defaults(int key);

    std::string label() const;
    std::string description() const;
    // Stored cut to their field's size.
    void setLabel(std::string_view text);
    void setDescription(std::string_view text);

    const uint8_t* frame() const { return bytes.data() + kFrameOffset; }
    uint8_t cmd1() const { return bytes[kFrameOffset]; }
    uint8_t cmd2() const { return bytes[kFrameOffset + 1]; }
    uint8_t data(int i) const { return bytes[kFrameOffset + 2 + static_cast<size_t>(i)]; }
    void setCmd1(uint8_t b) { bytes[kFrameOffset] = b; }
    void setCmd2(uint8_t b) { bytes[kFrameOffset + 1] = b; }
    void setData(int i, uint8_t b) { bytes[kFrameOffset + 2 + static_cast<size_t>(i)] = b; }
};

// The four user keys "A" to "D": their captions and frames from the key file `keydef`, and
// sending them alone or, with "cmdx2", in the pairs A→B,B and C→D,D. File errors are shown
// through the host with the system's reason; the program goes on.
class UserKeys {
  public:
    static constexpr int kKeys = 4;

    UserKeys(TransmitBuffer& tx, Host& host) : tx_(tx), host_(host) {}

    // The key file's path (ProgramFolder + "keydef").
    void setPath(std::string path) { path_ = std::move(path); }
    const std::string& path() const { return path_; }

    // The panel became the active window: the file is created with the four default records
    // when it is missing, then the keys are read.
    void activate();
    // Reads records 0 to 3 into the captions and frames. A short or unreadable file is
    // reported; keys read before the failing record keep their new values.
    void setkey();

    // Sends key 0 (A) to 3 (D), then its "cmdx2" partners.
    void send(int key);

    bool cmdx2() const { return cmdx2_; }
    void setCmdx2(bool on) { cmdx2_ = on; }
    const std::string& caption(int key) const { return captions_[static_cast<size_t>(key)]; }
    // Bumped whenever the captions or frames were read again.
    uint64_t revision() const { return revision_; }

    // File access for the key editor, each reporting its failure through the host.
    bool createIfMissing();
    bool readRecord(int key, KeyRecord& record);
    bool writeRecord(int key, const KeyRecord& record);

  private:
    void sendOne(int key);
    void fileError(const char* action);

    TransmitBuffer& tx_;
    Host& host_;
    std::string path_ = "keydef";
    bool cmdx2_ = false;
    std::array<std::string, kKeys> captions_{"A", "B", "C", "D"};
    std::array<std::array<uint8_t, KeyRecord::kFrameBytes>, kKeys> frames_{};
    uint64_t revision_ = 0;
};

// The "Define Key" window's model: the record of key CurrentKey being edited.
class KeyEditor {
  public:
    static constexpr int kDataFields = 15;

    explicit KeyEditor(UserKeys& keys) : keys_(keys) {}

    // The key being edited.
    int currentKey() const { return CurrentKey_; }
    void chooseKey(int key) { CurrentKey_ = key; }

    // The window became active: the record is read again from the file (edits not yet saved
    // are dropped). False when the file could not be read (reported).
    bool load();
    // The edited record's fields as the window shows them: two upper-case hex digits each.
    std::string cmd1Text() const;
    std::string cmd2Text() const;
    std::string dataText(int i) const;
    const KeyRecord& record() const { return record_; }

    // How many data fields the window shows for this CMD-1 text.
    static int shownDataFields(std::string_view cmd1) { return hex(cmd1) & 0x0F; }

    // The window's fields into the record: texts cut to their sizes, bytes through hex, every
    // data field whether shown or not; the spare byte stays.
    void updatekeydata(std::string_view label, std::string_view description, std::string_view cmd1,
                       std::string_view cmd2, const std::array<std::string, kDataFields>& data);
    // Closing the window: the record goes back to its place in the file and the keys are read
    // again, so the new caption and frame take effect at once.
    void save();

  private:
    int CurrentKey_ = 0;
    UserKeys& keys_;
    KeyRecord record_ = KeyRecord::defaults(0);
};

}  // namespace kt1
