#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "control_support.h"

namespace kt1::test {
namespace {

std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct KeysRig : ControlRig {
    TempFolder folder{"kt1-keys-"};
    std::filesystem::path file = folder.path / "keydef";
    KeysRig() { control.keys().setPath(file.string()); }
    UserKeys& keys() { return control.keys(); }
    KeyEditor& editor() { return control.editor(); }

    // Defines key 0..3 through the editor, as the Define Key window does on closing.
    void define(int key, const char* label, const char* cmd1, const char* cmd2,
                std::array<std::string, 15> data = {}) {
        editor().chooseKey(key);
        ASSERT_TRUE(editor().load());
        for (std::string& d : data) {
            if (d.empty()) d = "00";
        }
        editor().updatekeydata(label, "", cmd1, cmd2, data);
        editor().save();
    }
};

TEST(UserKeys, hexReadsTwoCharactersAndGivesZeroOutsideAByte) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {{"7f", 0x7F}, {"7F", 0x7F}, {"00", 0},    {"FF", 0xFF},
                          {"G0", 0},    {"zz", 0},    {"1g", 0x20}, {" 5", 0},
                          {"5", 0x05},  {"", 0},      {"A", 0x0A},  {"12x", 0x12}};
    for (const Case& c : cases) EXPECT_EQ(hex(c.text), c.value) << '"' << c.text << '"';
}

TEST(UserKeys, aMissingFileIsCreatedWithFourDefaultKeys) {
    KeysRig rig;
    rig.keys().activate();
    const std::vector<uint8_t> bytes = fileBytes(rig.file);
    ASSERT_EQ(bytes.size(), 220u);
    for (int key = 0; key < 4; ++key) {
        EXPECT_EQ(bytes[static_cast<size_t>(key) * 55], 1);
        EXPECT_EQ(bytes[static_cast<size_t>(key) * 55 + 1], 'A' + key);
        EXPECT_EQ(rig.keys().caption(key), std::string(1, static_cast<char>('A' + key)));
    }
    rig.keys().send(0);
    EXPECT_EQ(rig.take(), std::vector<std::string>{"00 00 00"});
    rig.keys().activate();  // an existing file is left alone
    EXPECT_EQ(fileBytes(rig.file), bytes);
}

TEST(UserKeys, editorRoundTripThroughTheFile) {
    KeysRig rig;
    rig.keys().activate();
    std::array<std::string, 15> data{"01", "02", "03", "04", "05", "06"};
    data[11] = "AB";
    rig.define(1, "LONGLABEL", "24", "31", data);
    const std::vector<uint8_t> bytes = fileBytes(rig.file);
    ASSERT_EQ(bytes.size(), 220u);
    const size_t b = 55;
    EXPECT_EQ(bytes[b + 50], 0xAB);  // data field 11 lands at offset 50 of its record
    EXPECT_EQ(bytes[b + 49], 0x00);
    EXPECT_EQ(bytes[b + 51], 0x00);
    EXPECT_EQ(rig.keys().caption(1), "LONGL");  // cut to five
    rig.keys().send(1);
    // Only the four data bytes CMD-1 promises go out.
    EXPECT_EQ(rig.take(), std::vector<std::string>{"24 31 01 02 03 04 5F"});

    rig.define(2, "Play", "20", "01");
    rig.keys().send(2);
    EXPECT_EQ(rig.take(), std::vector<std::string>{"20 01 21"});

    // The editor shows what the file holds and how many data fields CMD-1 asks for.
    rig.editor().chooseKey(1);
    ASSERT_TRUE(rig.editor().load());
    EXPECT_EQ(rig.editor().cmd1Text(), "24");
    EXPECT_EQ(rig.editor().dataText(11), "AB");
    EXPECT_EQ(rig.editor().record().label(), "LONGL");
    EXPECT_EQ(KeyEditor::shownDataFields("2F"), 15);
    EXPECT_EQ(KeyEditor::shownDataFields("20"), 0);
}

TEST(UserKeys, theSpareByteIsWrittenBackAsRead) {
    KeysRig rig;
    rig.keys().activate();
    {
        std::fstream f(rig.file, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(55 * 3 + 54);
        f.put(static_cast<char>(0x5A));
    }
    rig.define(3, "D", "20", "00");
    EXPECT_EQ(fileBytes(rig.file)[55 * 3 + 54], 0x5A);
}

TEST(UserKeys, cmdx2SendsInPairs) {
    KeysRig rig;
    rig.keys().activate();
    const char* cmd2[] = {"0A", "0B", "0C", "0D"};
    for (int k = 0; k < 4; ++k) rig.define(k, "K", "00", cmd2[k]);
    rig.keys().setCmdx2(true);
    struct Case {
        int key;
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {0, {"00 0A 0A", "00 0B 0B", "00 0B 0B"}},
        {1, {"00 0B 0B", "00 0B 0B"}},
        {2, {"00 0C 0C", "00 0D 0D", "00 0D 0D"}},
        {3, {"00 0D 0D", "00 0D 0D"}},
    };
    for (const Case& c : cases) {
        rig.keys().send(c.key);
        EXPECT_EQ(rig.take(), c.sent) << c.key;
    }
}

TEST(UserKeys, keySequenceSendsAToDOnePerTickOrAllAtOnce) {
    KeysRig rig;
    rig.keys().activate();
    const char* cmd2[] = {"0A", "0B", "0C", "0D"};
    for (int k = 0; k < 4; ++k) rig.define(k, "K", "00", cmd2[k]);
    rig.control.setMachineControlShown(true);
    rig.control.polling().seqPress(false);
    std::vector<std::string> ticks;
    for (int i = 0; i < 6; ++i) ticks.push_back(rig.tick());
    EXPECT_EQ(ticks, (std::vector<std::string>{"00 0A 0A", "00 0B 0B", "00 0C 0C", "00 0D 0D", "",
                                               "61 0C 01 6E"}));
    rig.control.polling().seqPress(true);
    EXPECT_EQ(rig.tick(), "00 0A 0A | 00 0B 0B | 00 0C 0C | 00 0D 0D");
    EXPECT_EQ(rig.control.polling().KeySequenceStep(), 0);
}

TEST(UserKeys, fileErrorsAreReportedAndTheKeysReadSoFarKept) {
    KeysRig rig;
    rig.keys().activate();
    rig.define(0, "Play", "20", "01");
    rig.define(1, "Stop", "20", "00");
    std::filesystem::resize_file(rig.file, 55 + 30);  // key B cut short
    rig.define(0, "Rec", "20", "02");                 // key A written, then the keys read again
    EXPECT_EQ(rig.keys().caption(0), "Rec");
    EXPECT_EQ(rig.keys().caption(1), "Stop");  // kept from before
    ASSERT_FALSE(rig.host.messages.empty());
    EXPECT_NE(rig.host.messages.back().find("keydef"), std::string::npos);

    rig.host.messages.clear();
    std::filesystem::remove(rig.file);
    std::filesystem::create_directory(rig.file);  // a folder where the file should be
    rig.keys().activate();
    rig.editor().chooseKey(2);
    EXPECT_FALSE(rig.editor().load());
    EXPECT_EQ(rig.host.messages.size(), 2u);
    EXPECT_EQ(rig.keys().caption(0), "Rec");
}

}  // namespace
}  // namespace kt1::test
