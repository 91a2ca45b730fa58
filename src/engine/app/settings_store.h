#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/app/settings.h"
#include "engine/base/host.h"
#include "engine/protocol/dialect.h"

namespace kt1 {

// The program's settings: the record as stored, loaded at start and saved at the end, which
// the links, the windows and the session read. The decoder is given only what it needs of it
// (the dialect), through dialectChanged.
class SettingsStore {
  public:
    // Load and save failures are reported through `host`.
    explicit SettingsStore(Host& host) : host_(host) {}

    // Called with the dialect whenever the loaded or chosen one may have changed.
    void onDialectChanged(std::function<void(Dialect)> changed) {
        dialectChanged_ = std::move(changed);
    }

    // Start-up: defaults, the file if there is one, the two repairs. An unreadable file is
    // reported and the defaults stand.
    void load(const std::string& path, int32_t designedTop, int32_t designedLeft);
    // Writes the record; a failure is reported with the system's reason. False on failure.
    bool save(const std::string& path);
    // What went wrong at the last save that failed; empty after one that succeeded.
    const std::string& error() const { return error_; }

    const Settings& record() const { return settings_; }
    void setServerAddress(std::string_view address);
    void setTcpPort(int32_t port);
    // A link given for this run only: used now, the saved address and port stay as they were.
    void setRunLink(std::string_view address, int32_t port);
    void setSerialPort(int32_t port) { settings_.setSerialPort(port); }
    void setKt2(bool on) { settings_.setKt2(on); }
    // The dialect kt1 reads the link in.
    void setDialect(Dialect dialect);
    void setWindowGeometry(int32_t top, int32_t left, int32_t width, int32_t height) {
        settings_.setGeometry(top, left, width, height);
    }

  private:
    void tellDialect() const {
        if (dialectChanged_) dialectChanged_(settings_.dialect());
    }

    Host& host_;
    Settings settings_;
    std::string error_;
    std::function<void(Dialect)> dialectChanged_;
    // The saved server address and TCP port while a link given for the run replaces them.
    struct SavedLink {
        std::string address;
        int32_t port = 0;
    };
    std::optional<SavedLink> savedLink_;
};

}  // namespace kt1
