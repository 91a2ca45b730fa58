#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/app/settings.h"
#include "engine/base/frame.h"
#include "engine/base/host.h"
#include "engine/control/controller.h"
#include "engine/session/session.h"
#include "engine/tables/command_tables.h"
#include "engine/trace/trace_ring.h"
#include "gtest/gtest.h"

namespace kt1::test {

// A host with a settable clock that records what the engine asked of it.
class FakeHost : public Host {
  public:
    int64_t nowMs = (12LL * 3600 + 0 * 60 + 0) * 1000;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<std::string> messages;
    std::vector<std::string> edited;

    int64_t wallClockMs() const override { return nowMs; }
    void send(const uint8_t* bytes, size_t n) override { sent.emplace_back(bytes, bytes + n); }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void openInEditor(const std::string& path) override { edited.push_back(path); }
};

// Parses "20 01 21" into bytes.
inline std::vector<uint8_t> bytes(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size() + 1;) {
        while (i < hex.size() && hex[i] == ' ') ++i;
        if (i >= hex.size()) break;
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::vector<uint8_t> frameBytes(uint8_t c1, uint8_t c2,
                                       std::initializer_list<uint8_t> d = {}) {
    const Frame f = Frame::make(c1, c2, d);
    return {f.begin(), f.end()};
}

// A fresh folder per test, removed afterwards (its rights restored first).
class TempFolder {
  public:
    explicit TempFolder(const std::string& prefix) {
        path = std::filesystem::temp_directory_path() /
               (prefix + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

// A session on a fake host, with helpers to feed its analyser.
struct Rig {
    FakeHost host;
    Session session{host};
    Analyser& analyser = session.analyser();

    void feed(const std::vector<uint8_t>& b) { analyser.receive(b.data(), b.size()); }
    void feed(const std::string& hex) { feed(bytes(hex)); }
    void frame(uint8_t c1, uint8_t c2, std::initializer_list<uint8_t> d = {}) {
        feed(frameBytes(c1, c2, d));
    }
    std::vector<std::string> ring() const {
        std::vector<std::string> lines;
        for (int i = 0; i < analyser.traceRing().size(); ++i) {
            lines.emplace_back(analyser.traceRing().line(i));
        }
        return lines;
    }
    const std::string& g1(int r, int c) const { return analyser.tables().grid1().cell(r, c); }
    const std::string& g2(int r, int c) const { return analyser.tables().grid2().cell(r, c); }
    const std::string& g3(int r, int c) const { return analyser.tables().grid3().cell(r, c); }
};

}  // namespace kt1::test
