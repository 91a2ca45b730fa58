#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/app/analyser.h"
#include "engine/base/shown_windows.h"
#include "engine/control/controller.h"
#include "engine/service/data_state.h"
#include "engine/service/dd35_state.h"
#include "engine/service/status_state.h"
#include "engine/service/xmega_state.h"
#include "test_support.h"

namespace kt1 {
namespace {

using Bytes = std::vector<uint8_t>;

struct RecordingOutput : ServiceOutput {
    std::vector<Bytes> frames;
    std::vector<std::string> messages;
    void sendFrame(const uint8_t* bytes, size_t n) override {
        frames.emplace_back(bytes, bytes + n);
    }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    Bytes last() const { return frames.empty() ? Bytes{} : frames.back(); }
};

// --- status window ---------------------------------------------------------------------------

TEST(StatusWindowControls, RequestCarriesTheMachineByteOfEachMcnItem) {
    const std::vector<uint8_t> expected = {0xFF, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    for (int item = 0; item < StatusWindow::kMcnItems; ++item) {
        StatusWindow w;
        RecordingOutput out;
        w.setMcn(item);
        EXPECT_FALSE(w.pollStep(out)) << "On starts dark";
        w.toggleReportPolling();
        EXPECT_TRUE(w.pollStep(out));
        EXPECT_EQ(out.last(), (Bytes{0x01, 0xB5, expected[static_cast<size_t>(item)]}))
            << StatusWindow::kMcnNames[item];
    }
}

TEST(StatusWindowControls, LabelSetsFollowGqqx) {
    struct Case {
        int byte, bit;
        std::string gq, zm;
    };
    const std::vector<Case> cases = {
        {1, 7, "DIRBIT", "nlockplayb"},
        {1, 6, "nlockbit", "nlockbit"},
        {1, 0, "EEBIT", "s1stpbit"},
        {2, 5, "GOBIT", "s2dirbit"},
        {2, 3, "NSTPBIT", "s2"},
        {2, 0, "", ""},
        {3, 4, "CGROUPBIT", "s3slewbit"},
        {3, 0, "RECEBIT", "s3"},
        {4, 7, "s4", "s4"},
        {4, 0, "EOTBIT", "s4"},
    };
    StatusWindow w;
    EXPECT_TRUE(w.gqqx());
    EXPECT_TRUE(w.mcnShown());
    for (const Case& c : cases) EXPECT_EQ(w.bitLabel(c.byte, c.bit), c.gq) << c.byte << c.bit;
    w.toggleGqqx();
    EXPECT_FALSE(w.mcnShown());
    for (const Case& c : cases) EXPECT_EQ(w.bitLabel(c.byte, c.bit), c.zm) << c.byte << c.bit;
}

// --- data window -----------------------------------------------------------------------------

Frame memory(std::initializer_list<uint8_t> data) {
    return Frame::make(static_cast<uint8_t>(0x10 | data.size()), 0xB4, data);
}

TEST(DataWindowControls, RequestStepTurns) {
    struct Case {
        const char* what;
        std::vector<int> enabled;  // slots enabled, each with address 0x1A2B + slot
        bool everyFrame;
        std::vector<Bytes> perTick;  // what each of the ticks sends (empty: nothing)
    };
    const std::vector<Case> cases = {
        {"slot 1 at 1A2B", {1}, true, {{}, {}, {}, {0x02, 0xB4, 0x1A, 0x2C}}},
        {"only slot 0: every turn",
         {0},
         true,
         {{0x02, 0xB4, 0x1A, 0x2B},
          {0x02, 0xB4, 0x1A, 0x2B},
          {0x02, 0xB4, 0x1A, 0x2B},
          {0x02, 0xB4, 0x1A, 0x2B}}},
        {"none enabled", {}, true, {{}, {}, {}, {}}},
        {"every second tick", {2}, false, {{}, {0x02, 0xB4, 0x1A, 0x2D}, {}, {}}},
    };
    for (const Case& c : cases) {
        DataWindow w;
        RecordingOutput out;
        for (int s : c.enabled) {
            w.setEnabled(s, true);
            char text[8];
            std::snprintf(text, sizeof text, "%X", 0x1A2B + s);
            w.setAddressText(s, text);
        }
        if (c.everyFrame) w.toggleEveryFrame();
        for (size_t tick = 0; tick < c.perTick.size(); ++tick) {
            out.frames.clear();
            const bool used = w.requestStep(out);
            EXPECT_EQ(used, !c.perTick[tick].empty()) << c.what << " tick " << tick;
            EXPECT_EQ(out.last(), c.perTick[tick]) << c.what << " tick " << tick;
        }
    }
}

TEST(DataWindowControls, SubstituteForSlotZeroShowsInSlotZero) {
    DataWindow w;
    RecordingOutput out;
    w.toggleEveryFrame();
    w.setEnabled(0, true);
    w.setAddressText(0, "40");
    ASSERT_TRUE(w.requestStep(out));  // slot 2's turn, slot 0's address
    EXPECT_EQ(w.currentSlot, 2);
    w.memoryReply(memory({0x99}));
    EXPECT_EQ(w.caption(0), "99");
    EXPECT_EQ(w.caption(2), "Progdata2");
}

TEST(DataWindowControls, EepromOnSlotThree) {
    DataWindow w;
    RecordingOutput out;
    w.toggleEveryFrame();
    w.setEnabled(3, true);
    w.setAddressText(3, "0010");
    w.eeprom = true;
    w.requestStep(out);
    w.requestStep(out);
    EXPECT_EQ(out.last(), (Bytes{0x02, 0xB7, 0x00, 0x10}));
    w.eepromReply(Frame::make(0x11, 0xB7, {0x5A}));
    EXPECT_EQ(w.caption(3), "5A");
}

TEST(DataWindowControls, RepliesByteCountAndHistory) {
    DataWindow w;
    w.replySlot = 1;
    w.setByteCountText("3");
    w.memoryReply(memory({0x12, 0x34, 0x56, 0x78}));
    EXPECT_EQ(w.caption(1), "12 34 56");
    w.setByteCountText("x");
    w.memoryReply(memory({0x12}));
    EXPECT_EQ(w.caption(1), "");
    w.resetByteCount();
    EXPECT_EQ(w.byteCount, 1);

    w.replySlot = 0;
    for (uint8_t v : {uint8_t{0x05}, uint8_t{0x05}, uint8_t{0x07}}) w.memoryReply(memory({v}));
    EXPECT_EQ(w.history(), "07, 05, ");
    for (int v = 0x10; v < 0x20; ++v) w.memoryReply(memory({static_cast<uint8_t>(v)}));
    // Each step cuts the previous history to 32 characters before the new value goes in front.
    EXPECT_EQ(w.history(), "1F, 1E, 1D, 1C, 1B, 1A, 19, 18, 17, ");
    w.clear();
    EXPECT_EQ(w.history(), "");
    EXPECT_EQ(w.caption(0), "");
}

TEST(DataWindowControls, AddressFieldAndWrite) {
    DataWindow w;
    RecordingOutput out;
    EXPECT_FALSE(w.address(0));
    w.setAddressText(0, "0040");
    EXPECT_EQ(w.address(0), 0x40u);
    w.writeData(out);
    EXPECT_TRUE(out.frames.empty()) << "Write before the data field was changed";
    w.setDataText("1FF");
    w.writeData(out);
    EXPECT_EQ(out.last(), (Bytes{0x03, 0xB6, 0xFF, 0x00, 0x40}));

    w.setAddressText(0, "");
    EXPECT_EQ(w.address(0), 0u);
    w.setAddressText(0, "zz");
    EXPECT_EQ(w.address(0), 0u);
    w.clearSlot(0);
    EXPECT_FALSE(w.address(0));
    EXPECT_EQ(w.addressText(0), "");
}

// --- XMega window ----------------------------------------------------------------------------

class XMegaWindowTest : public ::testing::Test {
  protected:
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("xmega_test_" + std::to_string(::getpid()) + ".map");
    void TearDown() override { std::filesystem::remove(path); }
    void write(const std::string& text) { std::ofstream(path) << text; }
};

TEST_F(XMegaWindowTest, MapLoaderAndLookup) {
    std::string map =
        "CSEG   main             00000100\n"
        "DSEG   s9rmba           000026da\n"
        "  DSEG allstat          0000251e\n"
        "DSEG   allstat2         00002520\n"
        "DSEG   verylongname_15  00003000\n"
        "DSEG   s9rmbc           00002800\n"
        "DSEG   vmcnrmb          0000264d\n";
    for (int i = 0; i < 2000; ++i) map += "DSEG   filler" + std::to_string(i) + "  00001000\n";
    map += "DSEG   lastone          00001234\n";
    write(map);
    XMegaWindow w(path.string());
    RecordingOutput out;
    ASSERT_TRUE(w.loadMap(out));
    EXPECT_EQ(w.symbols().size(), 2000u);
    EXPECT_EQ(w.symbols()[0].name, "s9rmba");
    EXPECT_EQ(w.symbols()[0].address, "26da");
    EXPECT_EQ(w.s9rmbaaddr(), "$26da");
    EXPECT_EQ(w.vmcn(), "$264d");

    struct Case {
        std::string typed, found;
    };
    const std::vector<Case> cases = {
        {"al", ""},
        {"all", "251e allstat"},
        {"allstat2", "2520 allstat2"},
        {"verylongname", "3000 verylongname"},
        {"verylongname_15", ""},
        {"lastone", ""},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        w.setEdit1(c.typed);
        EXPECT_EQ(w.absaddr(), c.found) << c.typed;
    }
    w.setBlock(2);
    EXPECT_EQ(w.s9rmbaaddr(), "$2800");
    w.setBlock(3);
    EXPECT_EQ(w.s9rmbaaddr(), "$");
}

TEST_F(XMegaWindowTest, ReadsAndCaption) {
    XMegaWindow w(path.string());
    RecordingOutput out;
    w.readParameter(out);
    EXPECT_EQ(out.last(), (Bytes{0x02, 0xBB, 0x26, 0xE2}));
    EXPECT_EQ(w.caption(), "Xmega $26E2");
    w.readAbsoluteAddress(out);
    EXPECT_EQ(out.last(), (Bytes{0x02, 0xBB, 0x25, 0x1E}));
    EXPECT_EQ(w.caption(), "Xmega $251E");

    w.rememberAbsolute(1);
    EXPECT_EQ(w.absRemembered(1), "$251e allstat");
    w.setS9param("56 tdata");
    w.rememberParam(2);
    w.readRemembered(2, out);
    EXPECT_EQ(out.last(), (Bytes{0x02, 0xBB, 0x27, 0x12}));
    w.setS9rmbaaddr("$1ffff");
    w.readParameter(out);
    EXPECT_EQ(w.caption(), "Xmega $20037");

    // Texts that give no number: a message, nothing sent.
    out.frames.clear();
    w.readRemembered(0, out);          // "Label1" has no offset
    w.readAbsoluteRemembered(0, out);  // "Label4"
    w.setS9rmbaaddr("$");
    w.readParameter(out);
    EXPECT_TRUE(out.frames.empty());
    EXPECT_EQ(out.messages, std::vector<std::string>(3, "not a valid number"));
}

TEST_F(XMegaWindowTest, MissingMapKeepsTable) {
    write("DSEG s9rmba 000026da\n");
    XMegaWindow w(path.string());
    RecordingOutput out;
    ASSERT_TRUE(w.loadMap(out));
    std::filesystem::remove(path);
    w.setS9rmbaaddr("$1234");
    EXPECT_FALSE(w.loadMap(out));
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0], path.string() + ": No such file or directory");
    EXPECT_EQ(w.symbols().size(), 1u);
    EXPECT_EQ(w.s9rmbaaddr(), "$1234");
}

TEST_F(XMegaWindowTest, AMapOverALimitIsRefusedNamingTheLimitAndTheTableStays) {
    const std::string lineLimit = std::to_string(XMegaWindow::kMaxMapLine) + " characters";
    const std::string sizeLimit = std::to_string(XMegaWindow::kMaxMapBytes) + " bytes";
    std::string overSize;  // lines that hold no symbol, until the file is over the size limit
    while (overSize.size() <= XMegaWindow::kMaxMapBytes) overSize += "CSEG   main   00000100\n";
    std::string fullEarly;  // the 2000 entries come before the size limit: the rest is not read
    for (int i = 0; i < 2000; ++i) fullEarly += "DSEG   s" + std::to_string(i) + "  00001000\n";
    fullEarly += overSize;
    struct Case {
        const char* what;
        std::string text;
        std::string path;     // empty: the text is written to the test's file
        std::string refused;  // the limit the message names; empty when the map is read
        size_t symbols;
    };
    const Case cases[] = {
        {"a line at the limit",
         "DSEG a 00001111\n" + std::string(XMegaWindow::kMaxMapLine, 'y') + "\nDSEG b 00002222", "",
         "", 2},
        {"a line over the limit",
         "DSEG a 00001111\n" + std::string(XMegaWindow::kMaxMapLine + 1, 'y') + "\n", "", lineLimit,
         1},
        {"no line end at all", std::string(1 << 20, 'x'), "", lineLimit, 1},
        {"a device that never ends", "", "/dev/zero", lineLimit, 1},
        {"over the size limit", overSize, "", sizeLimit, 1},
        {"2000 entries before the size limit", fullEarly, "", "", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("DSEG s9rmba 000026da\n");
        XMegaWindow w(path.string());
        RecordingOutput out;
        ASSERT_TRUE(w.loadMap(out));
        w.setS9rmbaaddr("$1234");
        if (c.path.empty()) write(c.text);
        w.setMapPath(c.path.empty() ? path.string() : c.path);
        EXPECT_EQ(w.loadMap(out), c.refused.empty());
        EXPECT_EQ(w.symbols().size(), c.symbols);
        if (c.refused.empty()) {
            EXPECT_TRUE(out.messages.empty());
            continue;
        }
        EXPECT_EQ(out.messages.size(), 1u);
        const std::string message = out.messages.empty() ? "" : out.messages[0];
        EXPECT_EQ(message.find(w.mapPath() + ": "), 0u) << message;
        EXPECT_NE(message.find(c.refused), std::string::npos) << message;
        EXPECT_EQ(w.s9rmbaaddr(), "$1234");
    }
}

// --- DD35 window -----------------------------------------------------------------------------

Frame clipReply(uint8_t cmd2, const char* id) {
    if (!id) return Frame::make(0x70, cmd2);
    return Frame::make(0x77, cmd2,
                       {uint8_t(id[0]), uint8_t(id[1]), uint8_t(id[2]), uint8_t(id[3]),
                        uint8_t(id[4]), uint8_t(id[5]), uint8_t(id[6])});
}

TEST(Dd35WindowTest, MakeClip) {
    struct Case {
        std::string number;
        int camera;
        Bytes sent;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"113", 2, {0x64, 0xA2, 0x31, 0x31, 0x33, 0x43}, "114"},
        {"7", 0, {0x64, 0xA2, 0x30, 0x30, 0x37, 0x41}, "8"},
        {"1234", 5, {0x64, 0xA2, 0x31, 0x32, 0x33, 0x46}, "1235"},
        {"12a", 0, {}, "12a"},
        {"$12", 0, {}, "$12"},
        {"", 0, {}, ""},
    };
    for (const Case& c : cases) {
        Dd35Window w;
        RecordingOutput out;
        w.RecClip = c.number;
        w.setCamera(c.camera);
        w.makeClip(out);
        EXPECT_EQ(out.last(), c.sent) << c.number;
        EXPECT_EQ(w.RecClip, c.after);
        EXPECT_EQ(out.messages.size(), c.sent.empty() ? 1u : 0u) << c.number;
    }
}

TEST(Dd35WindowTest, ListWalk) {
    Dd35Window w;
    EXPECT_EQ(w.listStep(), 0x82);
    EXPECT_EQ(w.listStep(), 0x83);
    EXPECT_TRUE(w.reply(clipReply(0x82, "001A 01")));
    w.reply(clipReply(0x82, "002B 01"));
    w.reply(clipReply(0x82, nullptr));
    EXPECT_EQ(w.pblist(), (std::vector<std::string>{"001A 01", "002B 01"}));
    EXPECT_EQ(w.listState(), 2);
    EXPECT_EQ(w.listStep(), 0x84);
    EXPECT_EQ(w.listStep(), 0x85);
    // A deleted clip leaves the list; one the list does not hold changes nothing.
    w.reply(clipReply(0x84, "001A 01"));
    w.reply(clipReply(0x84, "999Z 01"));
    EXPECT_EQ(w.pblist(), (std::vector<std::string>{"002B 01"}));
    EXPECT_EQ(w.listState(), 3);
    w.reply(clipReply(0x84, nullptr));
    EXPECT_EQ(w.listStep(), 0x86);
    w.reply(clipReply(0x86, "003C 01"));
    w.reply(clipReply(0x86, nullptr));
    EXPECT_EQ(w.pblist().back(), "003C 01");
    EXPECT_EQ(w.listStep(), 0x84);

    // The current clip: a change of its net bytes starts the list again.
    w.reply(clipReply(0x81, "003C 00"));
    EXPECT_EQ(w.curclip(), "003C 00");
    EXPECT_EQ(w.net(), "00");
    EXPECT_EQ(w.pblist().size(), 2u);
    w.reply(clipReply(0x81, "003C 07"));
    EXPECT_EQ(w.net(), "07");
    EXPECT_TRUE(w.pblist().empty());
    EXPECT_EQ(w.listStep(), 0x82);

    EXPECT_FALSE(w.reply(Frame::make(0x60, 0x82))) << "a command is no reply";
    EXPECT_FALSE(w.reply(clipReply(0x83, nullptr)));
}

TEST(Dd35WindowTest, RevisionMovesOnlyWhenSomethingShownChanges) {
    struct Step {
        uint8_t cmd2;
        const char* id;
        bool moves;
    };
    // One window through a walk: the list state is not shown, repeats change nothing.
    const std::vector<Step> steps = {
        {0x81, "001A 01", true}, {0x81, "001A 01", false}, {0x82, "001A 01", true},
        {0x82, nullptr, false},  {0x84, "999Z 01", false}, {0x84, nullptr, false},
        {0x86, "002B 01", true}, {0x86, nullptr, false},   {0x84, "001A 01", true},
        {0x81, "002B 01", true},
    };
    Dd35Window w;
    for (const Step& s : steps) {
        const uint64_t before = w.revision();
        w.reply(clipReply(s.cmd2, s.id));
        EXPECT_EQ(w.revision() != before, s.moves)
            << std::hex << int(s.cmd2) << " " << (s.id ? s.id : "end");
    }
    const uint64_t before = w.revision();
    w.select(0);
    EXPECT_NE(w.revision(), before);
    const uint64_t selected = w.revision();
    w.select(0);
    EXPECT_EQ(w.revision(), selected);
}

TEST(Dd35WindowTest, OpenAndStepThroughClips) {
    Dd35Window w;
    RecordingOutput out;
    w.openClip(out);
    w.previousClip(out);
    w.nextClip(out);
    EXPECT_TRUE(out.frames.empty()) << "empty list";
    w.reply(clipReply(0x82, " 12 \t  "));
    w.reply(clipReply(0x82, "002B 01"));
    w.openClip(out);
    w.previousClip(out);
    EXPECT_TRUE(out.frames.empty()) << "none selected";

    w.nextClip(out);  // none selected: the first
    EXPECT_EQ(out.last(), (Bytes{0x27, 0x82, '1', '2', ' ', ' ', ' ', ' ', ' '}));
    w.previousClip(out);  // on the first: the first again
    EXPECT_EQ(w.selected(), 0);
    w.nextClip(out);
    w.nextClip(out);  // on the last: the last again
    EXPECT_EQ(w.selected(), 1);
    EXPECT_EQ(out.last(), (Bytes{0x27, 0x82, '0', '0', '2', 'B', ' ', '0', '1'}));
    EXPECT_EQ(out.frames.size(), 4u);

    const uint8_t tc[4] = {0x24, 0x59, 0x59, 0x23};
    w.setIn(tc, out);
    EXPECT_EQ(out.last(), (Bytes{0x64, 0xA0, 0x24, 0x59, 0x59, 0x23}));
    w.gotoLive(out);
    EXPECT_EQ(out.last(), (Bytes{0x60, 0xA5}));
}

}  // namespace
}  // namespace kt1

namespace kt1 {
namespace {

TEST(ServiceWindowsOnTheFramePath, ClipRepliesReachTheClipWindowOnlyWhileShown) {
    test::Rig rig;
    const std::vector<uint8_t> clip =
        test::frameBytes(0x77, 0x82, {'0', '0', '1', 'A', ' ', '0', '1'});
    rig.analyser.receive(clip.data(), clip.size());
    EXPECT_TRUE(rig.session.services().dd35().pblist().empty());
    rig.analyser.setShown(ShownWindows::View::Dd35, true);
    rig.analyser.receive(clip.data(), clip.size());
    EXPECT_EQ(rig.session.services().dd35().pblist().size(), 1u);
}

TEST(ServiceWindowsOnTheFramePath, FramesGoOutWithTheirChecksum) {
    test::Rig rig;
    rig.session.services().xmega().readParameter(rig.session.services().output());
    ASSERT_EQ(rig.host.sent.size(), 1u);
    EXPECT_EQ(rig.host.sent[0], test::bytes("02 BB 26 E2 C5"));
}

}  // namespace
}  // namespace kt1

namespace kt1 {
namespace {

struct OpenPortHost : test::FakeHost {
    bool serialPortOpen() const override { return true; }
};

// The polling tick's service stages on the whole analyser: status window first, then the data
// window, then (with the panel shown) the clip window's two phases of the general polling.
TEST(ServiceWindowsOnTheTick, StagesTwoThreeAndEight) {
    OpenPortHost host;
    Session session(host);
    Analyser& a = session.analyser();
    ServiceWindows& w = session.services();
    auto lastSent = [&] { return host.sent.empty() ? std::vector<uint8_t>{} : host.sent.back(); };

    w.status().toggleReportPolling();
    session.pollTick();
    EXPECT_TRUE(host.sent.empty()) << "status window hidden";
    a.setShown(ShownWindows::View::StatusWindow, true);
    w.status().setMcn(6);
    session.pollTick();
    EXPECT_EQ(lastSent(), test::bytes("01 B5 05 BB"));
    w.status().toggleReportPolling();

    a.setShown(ShownWindows::View::DataWindow, true);
    w.data().toggleRun();
    w.data().toggleEveryFrame();
    w.data().setEnabled(2, true);
    w.data().setAddressText(2, "0100");
    host.sent.clear();
    session.pollTick();  // slot 2's turn
    EXPECT_EQ(lastSent(), test::bytes("02 B4 01 00 B7"));
    w.data().toggleRun();

    session.controlCommands().setMachineControlShown(true);
    a.setShown(ShownWindows::View::Dd35, true);
    host.sent.clear();
    for (int tick = 0; tick < 8; ++tick) session.pollTick();
    const auto sentHas = [&](const std::string& hex) {
        return std::find(host.sent.begin(), host.sent.end(), test::bytes(hex)) != host.sent.end();
    };
    EXPECT_TRUE(sentHas("60 81 E1"));
    EXPECT_TRUE(sentHas("60 82 E2"));
    EXPECT_EQ(w.dd35().listState(), 1);
}

}  // namespace
}  // namespace kt1
