#include "sim/clip_store.h"

#include <algorithm>
#include <cstddef>

namespace kt1::sim {

ClipId clipIdFromText(const std::string& text) {
    ClipId id;
    id.fill(' ');
    for (size_t i = 0; i < id.size() && i < text.size(); ++i) id[i] = static_cast<uint8_t>(text[i]);
    return id;
}

ClipStore::ClipStore(std::string net) : net_(std::move(net)) {
    // A recorder is never delivered empty: three clips from earlier sessions.
    for (const char* name : {"101A ", "102B ", "110C "}) {
        clips_.push_back({clipIdFromText(std::string(name) + net_), 250});
    }
    current_ = clips_.front().id;
}

ClipId ClipStore::make(const uint8_t* numberAndCamera, int64_t inFrame, int64_t outFrame) {
    current_ = add(numberAndCamera, outFrame > inFrame ? outFrame - inFrame : 0);
    return current_;
}

ClipId ClipStore::add(const uint8_t* numberAndCamera, int64_t lengthFrames) {
    std::string name(reinterpret_cast<const char*>(numberAndCamera), 4);
    const ClipId id = clipIdFromText(name + " " + net_);
    auto old =
        std::find_if(clips_.begin(), clips_.end(), [&](const Clip& c) { return c.id == id; });
    if (old != clips_.end()) {
        deleted_.push_back(old->id);
        clips_.erase(old);
    }
    clips_.push_back({id, lengthFrames});
    added_.push_back(id);
    return id;
}

bool ClipStore::remove(size_t index) {
    if (index >= clips_.size() || clips_[index].id == current_) return false;
    deleted_.push_back(clips_[index].id);
    clips_.erase(clips_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

bool ClipStore::open(const ClipId& id) {
    const bool found =
        std::any_of(clips_.begin(), clips_.end(), [&](const Clip& c) { return c.id == id; });
    if (found) current_ = id;
    return found;
}

std::optional<int64_t> ClipStore::duration(const ClipId& id) const {
    for (const Clip& c : clips_) {
        if (c.id == id) return c.duration;
    }
    return std::nullopt;
}

std::vector<ClipId>& ClipStore::pending(List list) {
    return list == List::Deleted ? deleted_ : added_;
}

std::optional<ClipId> ClipStore::at(List list, size_t index) {
    if (list == List::All) {
        if (index < clips_.size()) return clips_[index].id;
        return std::nullopt;
    }
    auto& ids = pending(list);
    if (index < ids.size()) return ids[index];
    // Walked to its end: the controller has seen these, so the list starts afresh.
    ids.clear();
    return std::nullopt;
}

std::optional<ClipId> ClipStore::first(List list) {
    cursor_[static_cast<size_t>(list)] = 0;
    return next(list);
}

std::optional<ClipId> ClipStore::next(List list) {
    size_t& cursor = cursor_[static_cast<size_t>(list)];
    auto id = at(list, cursor);
    cursor = id ? cursor + 1 : 0;
    return id;
}

}  // namespace kt1::sim
