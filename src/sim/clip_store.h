#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kt1::sim {

// A clip ID: seven characters, the last two naming the recorder's network.
using ClipId = std::array<uint8_t, 7>;

ClipId clipIdFromText(const std::string& text);

// The clips of the simulated disk recorder and the three lists a controller walks: all
// clips, the ones deleted and the ones added since that list was last walked to its end.
class ClipStore {
  public:
    explicit ClipStore(std::string net = "01");

    // Makes a clip from three characters of clip number and a camera letter. A clip of the
    // same number and camera replaces the old one, which goes on the deleted list.
    ClipId make(const uint8_t* numberAndCamera, int64_t inFrame, int64_t outFrame);
    // The same as made at the recorder itself: the current clip stays.
    ClipId add(const uint8_t* numberAndCamera, int64_t lengthFrames);
    // Deletes the clip at this index of the full list (it goes on the deleted list); the
    // current clip is not deleted. False when there is no such clip or it is the current one.
    bool remove(size_t index);
    // Opens a clip for playback; false when there is none of that ID.
    bool open(const ClipId& id);

    const ClipId& current() const { return current_; }
    std::optional<int64_t> duration(const ClipId& id) const;

    // The list walks: first() restarts a list, next() steps on; an empty optional ends it.
    enum class List { All, Deleted, Added };
    std::optional<ClipId> first(List list);
    std::optional<ClipId> next(List list);

    size_t size() const { return clips_.size(); }

  private:
    struct Clip {
        ClipId id;
        int64_t duration;
    };
    std::vector<ClipId>& pending(List list);
    std::optional<ClipId> at(List list, size_t index);

    std::string net_;
    std::vector<Clip> clips_;
    std::vector<ClipId> deleted_;
    std::vector<ClipId> added_;
    std::array<size_t, 3> cursor_{};
    ClipId current_{};
};

}  // namespace kt1::sim
