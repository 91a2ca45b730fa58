#include "engine/control/user_keys.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/base/hex.h"
#include "engine/files/own_file.h"

namespace kt1 {

namespace {

int digitValue(char c) {
    const int code = static_cast<unsigned char>(c);
    return code < 58 ? code - 48 : code - 55;
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string lengthPrefixed(const std::array<uint8_t, KeyRecord::kSize>& bytes, size_t offset,
                           size_t max) {
    const size_t n = std::min<size_t>(bytes[offset], max);
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset + 1), n);
}

void setLengthPrefixed(std::array<uint8_t, KeyRecord::kSize>& bytes, size_t offset, size_t max,
                       std::string_view text) {
    const size_t n = std::min(text.size(), max);
    bytes[offset] = static_cast<uint8_t>(n);
    std::memcpy(bytes.data() + offset + 1, text.data(), n);
}

struct File {
    std::FILE* f = nullptr;
    File(const std::string& path, FileAccess access) : f(openOwnFile(path, access)) {}
    ~File() {
        if (f) std::fclose(f);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

}  // namespace

uint8_t hex(std::string_view text) {
    if (text.empty()) return 0;
    const char a = text.size() >= 2 ? upper(text[0]) : '0';
    const char b = upper(text.size() >= 2 ? text[1] : text[0]);
    const int v = 16 * digitValue(a) + digitValue(b);
    return v < 0 || v > 255 ? 0 : static_cast<uint8_t>(v);
}

KeyRecord KeyRecord::defaults(int key) {
    KeyRecord r;
    const char label = static_cast<char>('A' + key);
    r.setLabel(std::string_view(&label, 1));
    return r;
}

std::string KeyRecord::label() const {
    return lengthPrefixed(bytes, 0, kLabelMax);
}

std::string KeyRecord::description() const {
    return lengthPrefixed(bytes, 6, kDescriptionMax);
}

void KeyRecord::setLabel(std::string_view text) {
    setLengthPrefixed(bytes, 0, kLabelMax, text);
}

void KeyRecord::setDescription(std::string_view text) {
    setLengthPrefixed(bytes, 6, kDescriptionMax, text);
}

// --- the keys ------------------------------------------------------------------------------

void UserKeys::fileError(const char* action) {
    const int error = errno;
    host_.showMessage(std::string("I/O error ") + action + " the key file " + path_ + ": " +
                      (error ? fileErrorReason(error) : "it holds fewer than four keys"));
}

bool UserKeys::createIfMissing() {
    errno = 0;
    File file(path_, FileAccess::CreateNew);
    // Whatever is there, a link too, is left alone: reading it says what is wrong with it.
    if (!file.f && errno == EEXIST) return true;
    bool ok = file.f != nullptr;
    for (int key = 0; ok && key < kKeys; ++key) {
        const KeyRecord r = KeyRecord::defaults(key);
        ok = std::fwrite(r.bytes.data(), 1, KeyRecord::kSize, file.f) == KeyRecord::kSize;
    }
    if (ok) ok = std::fflush(file.f) == 0;
    if (!ok) fileError("creating");
    return ok;
}

void UserKeys::activate() {
    if (createIfMissing()) setkey();
}

void UserKeys::setkey() {
    errno = 0;
    File file(path_, FileAccess::Read);
    if (!file.f) {
        fileError("reading");
        return;
    }
    for (int key = 0; key < kKeys; ++key) {
        KeyRecord r;
        errno = 0;
        if (std::fread(r.bytes.data(), 1, KeyRecord::kSize, file.f) != KeyRecord::kSize) {
            fileError("reading");
            break;
        }
        captions_[static_cast<size_t>(key)] = r.label();
        std::memcpy(frames_[static_cast<size_t>(key)].data(), r.frame(), KeyRecord::kFrameBytes);
    }
    ++revision_;
}

bool UserKeys::readRecord(int key, KeyRecord& record) {
    errno = 0;
    File file(path_, FileAccess::Read);
    KeyRecord r;
    if (!file.f || std::fseek(file.f, static_cast<long>(key * KeyRecord::kSize), SEEK_SET) != 0 ||
        std::fread(r.bytes.data(), 1, KeyRecord::kSize, file.f) != KeyRecord::kSize) {
        fileError("reading");
        return false;
    }
    record = r;
    return true;
}

bool UserKeys::writeRecord(int key, const KeyRecord& record) {
    if (!createIfMissing()) return false;
    errno = 0;
    File file(path_, FileAccess::Update);
    const bool ok =
        file.f && std::fseek(file.f, static_cast<long>(key * KeyRecord::kSize), SEEK_SET) == 0 &&
        std::fwrite(record.bytes.data(), 1, KeyRecord::kSize, file.f) == KeyRecord::kSize &&
        std::fflush(file.f) == 0;
    if (!ok) fileError("writing");
    return ok;
}

void UserKeys::sendOne(int key) {
    tx_.putBytes(frames_[static_cast<size_t>(key)].data(), KeyRecord::kFrameBytes);
    tx_.sendcmd();
}

void UserKeys::send(int key) {
    if (key < 0 || key >= kKeys) return;
    sendOne(key);
    if (!cmdx2_) return;
    // A goes on with B, which repeats itself; C goes on with D likewise.
    if (key == 0 || key == 2) {
        sendOne(key + 1);
        sendOne(key + 1);
    } else {
        sendOne(key);
    }
}

// --- the editor ----------------------------------------------------------------------------

bool KeyEditor::load() {
    return keys_.readRecord(CurrentKey_, record_);
}

std::string KeyEditor::cmd1Text() const {
    return hex2(record_.cmd1());
}

std::string KeyEditor::cmd2Text() const {
    return hex2(record_.cmd2());
}

std::string KeyEditor::dataText(int i) const {
    return hex2(record_.data(i));
}

void KeyEditor::updatekeydata(std::string_view label, std::string_view description,
                              std::string_view cmd1, std::string_view cmd2,
                              const std::array<std::string, kDataFields>& data) {
    record_.setLabel(label);
    record_.setDescription(description);
    record_.setCmd1(hex(cmd1));
    record_.setCmd2(hex(cmd2));
    for (int i = 0; i < kDataFields; ++i) record_.setData(i, hex(data[static_cast<size_t>(i)]));
}

void KeyEditor::save() {
    if (keys_.writeRecord(CurrentKey_, record_)) keys_.setkey();
}

}  // namespace kt1
