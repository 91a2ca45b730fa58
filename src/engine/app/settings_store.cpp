#include "engine/app/settings_store.h"

namespace kt1 {

void SettingsStore::load(const std::string& path, int32_t designedTop, int32_t designedLeft) {
    settings_.defaultconfig(designedTop, designedLeft);
    std::string error;
    if (LoadConfig(settings_, path, error) == LoadResult::Unreadable) {
        host_.showMessage("I/O error reading the settings file " + path + ": " + error +
                          ". Starting with the default settings.");
    }
    settings_.repair();
    tellDialect();
}

bool SettingsStore::save(const std::string& path) {
    // A link given for the run is saved as the address and port it replaced.
    Settings kept = settings_;
    if (savedLink_) {
        kept.setServerAddress(savedLink_->address);
        kept.setTcpPort(savedLink_->port);
    }
    std::string error;
    error_.clear();
    if (SaveConfig(kept, path, error)) return true;
    error_ = "I/O error writing the settings file " + path + ": " + error;
    host_.showMessage(error_);
    return false;
}

void SettingsStore::setServerAddress(std::string_view address) {
    settings_.setServerAddress(address);
    savedLink_.reset();
}

void SettingsStore::setTcpPort(int32_t port) {
    settings_.setTcpPort(port);
    savedLink_.reset();
}

void SettingsStore::setRunLink(std::string_view address, int32_t port) {
    if (!savedLink_) savedLink_ = SavedLink{settings_.serverAddress(), settings_.tcpPort()};
    settings_.setServerAddress(address);
    if (port != 0) settings_.setTcpPort(port);
}

void SettingsStore::setDialect(Dialect dialect) {
    settings_.setDialect(dialect);
    tellDialect();
}

}  // namespace kt1
