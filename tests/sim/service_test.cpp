// The interface's service messages: the combined report for every machine byte, memory and
// EEPROM over their whole address space, XMega reads of the map's symbols, and a clip store
// that changes while a controller watches it.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace kt1::sim {
namespace {

Frame reply(Machine& m, std::vector<uint8_t> bytes) {
    Frame f;
    for (size_t i = 0; i < bytes.size(); ++i) f.bytes[i] = bytes[i];
    f.bytes[bytes.size()] = checksum(bytes.data(), bytes.size());
    f.length = static_cast<int>(bytes.size()) + 1;
    return m.command(f);
}

TEST(ServiceMessages, CombinedReportAnswersEveryMachineByte) {
    Machine m{MachineConfig{}};
    for (int mcn = 0; mcn < 256; ++mcn) {
        const Frame r = reply(m, {0x01, 0xB5, static_cast<uint8_t>(mcn)});
        ASSERT_EQ(r.length, 15) << mcn;
        ASSERT_EQ(r.bytes[0], 0x1C);
        const bool ours = mcn == 0xFF || mcn == 0x00 || mcn == 0x01;
        // Ours: position 01:00:00:00 and the type; the others report "No Coms" (code 7).
        EXPECT_EQ(r.bytes[5], ours ? 0x01 : 0x00) << mcn;
        EXPECT_EQ(r.bytes[8] & 0x07, ours ? 0x00 : 0x07) << mcn;
        EXPECT_EQ(r.bytes[12], ours ? 0x21 : 0x00) << mcn;
    }
}

TEST(ServiceMessages, MemoryIsWrittenAndReadOverTheWholeAddressSpace) {
    Machine m{MachineConfig{}};
    // Outside the live variables every address keeps what was written, first to last.
    for (int a = 0; a < 0x10000; a += 0x0FFF) {
        const auto hi = static_cast<uint8_t>(a >> 8), lo = static_cast<uint8_t>(a);
        if (a >= 0x2500 && a < 0x2900) continue;  // the live blocks
        const auto v = static_cast<uint8_t>(a * 7 + 1);
        EXPECT_EQ(reply(m, {0x03, 0xB6, v, hi, lo}).bytes[0], 0x10) << a;
        const Frame r = reply(m, {0x02, 0xB4, hi, lo});
        ASSERT_EQ(r.length, 7);
        EXPECT_EQ(r.bytes[2], v) << a;
    }
    // A read at the top wraps to the bottom.
    reply(m, {0x03, 0xB6, 0x5A, 0x00, 0x00});
    EXPECT_EQ(reply(m, {0x02, 0xB4, 0xFF, 0xFF}).bytes[3], 0x5A);
    // The live variables are the machine's, whatever was written there.
    reply(m, {0x03, 0xB6, 0x99, 0x26, 0xE2});
    EXPECT_EQ(reply(m, {0x02, 0xB4, 0x26, 0xE2}).bytes[2], 25);  // s9frm
    // The other machines' blocks say nothing answers there.
    EXPECT_EQ(reply(m, {0x02, 0xB4, 0x27, 0x20}).bytes[2], 0x07);  // s9rmbb + 6: s9stat2
}

TEST(ServiceMessages, EepromIsReadEverywhereAndWrittenThroughItsImage) {
    Machine m{MachineConfig{}};
    const std::string identity = "KT-1 SIM 0001";
    for (size_t i = 0; i < identity.size(); ++i) {
        EXPECT_EQ(reply(m, {0x02, 0xB7, 0x00, static_cast<uint8_t>(i)}).bytes[2],
                  static_cast<uint8_t>(identity[i]));
    }
    EXPECT_EQ(reply(m, {0x02, 0xB7, 0x0F, 0xFF}).bytes[2], 0xFF);
    EXPECT_EQ(reply(m, {0x02, 0xB7, 0x10, 0x00}).bytes[2], 'K');  // the address wraps
    // eepimage mirrors the first bytes; writing there writes the EEPROM.
    EXPECT_EQ(reply(m, {0x02, 0xB4, 0x30, 0x00}).bytes[2], 'K');
    EXPECT_EQ(reply(m, {0x03, 0xB6, 0x42, 0x30, 0x20}).bytes[0], 0x10);
    EXPECT_EQ(reply(m, {0x02, 0xB7, 0x00, 0x20}).bytes[2], 0x42);
    EXPECT_EQ(reply(m, {0x03, 0xB6, 0x43, 0x31, 0x00}).bytes[0], 0x10);  // past the image
    EXPECT_EQ(reply(m, {0x02, 0xB7, 0x01, 0x00}).bytes[2], 0xFF);
}

TEST(ServiceMessages, XmegaReadsEverySymbolOfTheMap) {
    Machine m{MachineConfig{}};
    std::ostringstream map;
    writeSymbolMap(map);
    std::istringstream lines(map.str());
    std::string kind, name, value;
    int symbols = 0;
    while (lines >> kind >> name >> value) {
        const auto address = static_cast<uint16_t>(std::stoul(value.substr(4), nullptr, 16));
        const Frame r = reply(
            m, {0x02, 0xBB, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
        ASSERT_EQ(r.length, 9) << name;
        EXPECT_EQ(r.bytes[0], 0x16);
        EXPECT_EQ((r.bytes[2] << 8) | r.bytes[3], address) << name;
        ++symbols;
    }
    EXPECT_EQ(symbols, static_cast<int>(kMemorySymbols.size()));
    // s9rmba + 0: the position, 01:00:00:00.
    const Frame r = reply(m, {0x02, 0xBB, 0x26, 0xDA});
    EXPECT_EQ(r.bytes[7], 0x01);
}

// Walks a list to its end: the clip IDs in it.
std::vector<std::string> walk(Machine& m, uint8_t first) {
    std::vector<std::string> ids;
    for (Frame r = reply(m, {0x60, first}); r.length > 3;
         r = reply(m, {0x60, static_cast<uint8_t>(first + 1)})) {
        ids.emplace_back(reinterpret_cast<const char*>(&r.bytes[2]), 7);
        if (ids.size() > 100) break;
    }
    return ids;
}

TEST(ServiceMessages, ClipStoreChangesWhileWatchedWhenAskedAndOnlyThen) {
    MachineConfig still;
    Machine quiet{still};
    quiet.advanceTo(600'000'000);
    EXPECT_EQ(walk(quiet, 0x82).size(), 3u);
    EXPECT_TRUE(walk(quiet, 0x86).empty());

    MachineConfig churn;
    churn.clipChurnUs = 2'000'000;
    churn.seed = 9;
    Machine a{churn}, b{churn};
    std::set<std::string> seen;
    for (const auto& id : walk(a, 0x82)) seen.insert(id);
    int added = 0, deleted = 0;
    for (int step = 1; step <= 60; ++step) {
        a.advanceTo(step * 1'000'000);
        for (const auto& id : walk(a, 0x84)) {
            EXPECT_EQ(seen.erase(id), 1u) << id;  // only clips it had
            ++deleted;
        }
        for (const auto& id : walk(a, 0x86)) {
            seen.insert(id);
            ++added;
        }
        // A watcher that keeps up with the lists has the full list.
        const auto all = walk(a, 0x82);
        EXPECT_EQ(std::set<std::string>(all.begin(), all.end()), seen) << step;
        EXPECT_GE(all.size(), 3u);
        // The current clip stays the one opened.
        EXPECT_EQ(reply(a, {0x60, 0x81}).bytes[2], '1');
    }
    EXPECT_GT(added, 5);
    EXPECT_GT(deleted, 2);
    // The same seed, the same changes.
    b.advanceTo(60'000'000);
    EXPECT_EQ(walk(b, 0x82), walk(a, 0x82));
}

}  // namespace
}  // namespace kt1::sim
