#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kt1 {

// One entry of a fixed vocabulary: a code and its text. `request` marks the request
// commands, which are counted and named but not shown as the last command.
struct CodeName {
    uint16_t code = 0;
    std::string_view text;
    bool request = false;
};

// A vocabulary indexed by code, built at compile time: one array access per lookup. A code
// listed twice, or one outside the key range, fails the build.
template <size_t N, size_t Keys = 256>
class NameTable {
  public:
    consteval explicit NameTable(const std::array<CodeName, N>& entries) : entries_(entries) {
        slot_.fill(kNone);
        for (size_t i = 0; i < N; ++i) {
            const uint16_t code = entries[i].code;
            if (code >= Keys) throw "code out of range";
            if (slot_[code] != kNone) throw "code listed twice";
            slot_[code] = static_cast<uint16_t>(i);
        }
    }

    // The entry for this code, or nullptr when the vocabulary does not list it.
    constexpr const CodeName* find(unsigned code) const {
        if (code >= Keys || slot_[code] == kNone) return nullptr;
        return &entries_[slot_[code]];
    }

    // The text for this code; empty when it is not listed.
    constexpr std::string_view text(unsigned code) const {
        const CodeName* e = find(code);
        return e ? e->text : std::string_view{};
    }

    static constexpr size_t size() { return N; }
    constexpr const std::array<CodeName, N>& entries() const { return entries_; }

  private:
    static constexpr uint16_t kNone = 0xFFFF;
    std::array<CodeName, N> entries_;
    std::array<uint16_t, Keys> slot_{};
};

// Makes `text` the name. Names are set for every frame into a string that has room already:
// clearing and appending copies just the bytes, where assign() goes the long way round.
inline void setName(std::string& name, std::string_view text) {
    name.clear();
    name.append(text.data(), text.size());
}

// Assigns the text of a listed code to `name` and returns its entry; leaves `name` as it was
// and returns nullptr for a code the vocabulary does not list.
template <size_t N, size_t Keys>
const CodeName* nameInto(const NameTable<N, Keys>& table, unsigned code, std::string& name) {
    const CodeName* e = table.find(code);
    if (e) setName(name, e->text);
    return e;
}

template <size_t Keys = 256, size_t N>
consteval NameTable<N, Keys> makeNameTable(const CodeName (&entries)[N]) {
    std::array<CodeName, N> a{};
    for (size_t i = 0; i < N; ++i) a[i] = entries[i];
    return NameTable<N, Keys>(a);
}

}  // namespace kt1
