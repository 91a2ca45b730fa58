#include "engine/app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "test_support.h"

namespace kt1 {
namespace {

namespace fs = std::filesystem;

class SettingsFile : public ::testing::Test {
  protected:
    void SetUp() override { path = (dir / "kt1.ini").string(); }
    std::vector<uint8_t> read() {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    void write(const std::vector<uint8_t>& b) {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    test::TempFolder temp{"kt1-settings-"};
    fs::path dir = temp.path;
    std::string path;
};

TEST_F(SettingsFile, firstStartThenSaveWritesTheRecordByteForByte) {
    test::Rig rig;
    rig.analyser.loadSettings(path, 120, 240);
    const Settings& s = rig.analyser.settings();
    EXPECT_EQ(s.tcpPort(), 4000);
    EXPECT_EQ(s.serialPort(), 1);
    EXPECT_FALSE(s.kt2());
    EXPECT_EQ(s.serverAddress(), "127.0.0.1");
    rig.analyser.setWindowGeometry(100, 100, 900, 700);
    ASSERT_TRUE(rig.analyser.saveSettings(path));
    const auto b = read();
    ASSERT_EQ(b.size(), 52u);
    const std::vector<uint8_t> expectHead = {1, 0, 0, 0,    100, 0, 0, 0, 100, 0, 0, 0, 0x84,
                                             3, 0, 0, 0xBC, 2,   0, 0, 1, 0,   0, 0, 9};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 25), expectHead);
    EXPECT_EQ(std::string(b.begin() + 25, b.begin() + 34), "127.0.0.1");
    EXPECT_EQ(b[44], 0xA0);  // 4000 little-endian
    EXPECT_EQ(b[45], 0x0F);
    EXPECT_EQ(b[48], 0);
}

TEST_F(SettingsFile, emptyAddressAndZeroPortAreRepairedInMemoryOnly) {
    std::vector<uint8_t> rec(52, 0);
    rec[20] = 3;
    rec[41] = 0xAA;  // padding survives a round trip
    write(rec);
    test::Rig rig;
    rig.analyser.loadSettings(path, 0, 0);
    EXPECT_EQ(rig.analyser.settings().serverAddress(), "127.0.0.1");
    EXPECT_EQ(rig.analyser.settings().tcpPort(), 4000);
    EXPECT_EQ(rig.analyser.settings().serialPort(), 3);
    EXPECT_EQ(read(), rec);
    ASSERT_TRUE(rig.analyser.saveSettings(path));
    EXPECT_EQ(read()[41], 0xAA);
}

TEST_F(SettingsFile, shortFileFillsOnlyItsLeadingBytes) {
    write({2, 0, 0, 0, 7, 0, 0, 0});
    test::Rig rig;
    rig.analyser.loadSettings(path, 50, 60);
    EXPECT_EQ(rig.analyser.settings().formatNumber(), 2);
    EXPECT_EQ(rig.analyser.settings().top(), 7);
    EXPECT_EQ(rig.analyser.settings().left(), 60);
    EXPECT_EQ(rig.analyser.settings().serialPort(), 1);
}

TEST_F(SettingsFile, addressIsCutTo16Characters) {
    Settings s;
    s.setServerAddress("12345678901234567890");
    EXPECT_EQ(s.serverAddress(), "1234567890123456");
}

TEST_F(SettingsFile, unreadableAndUnwritableFilesAreReportedAndDefaultsStand) {
    if (::geteuid() == 0) {
        // root reads and writes anything; a folder in place of the file fails for everyone.
        fs::create_directories(path);
    } else {
        write(std::vector<uint8_t>(52, 0x55));
        fs::permissions(path, fs::perms::none);
    }
    test::Rig rig;
    rig.analyser.loadSettings(path, 5, 6);
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_NE(rig.host.messages[0].find("I/O error"), std::string::npos);
    EXPECT_EQ(rig.analyser.settings().serialPort(), 1);
    EXPECT_EQ(rig.analyser.settings().tcpPort(), 4000);
    EXPECT_FALSE(rig.analyser.saveSettings(path));
    EXPECT_EQ(rig.host.messages.size(), 2u);
}

TEST(SettingsName, cutAfterTheFirstDot) {
    EXPECT_EQ(settingsFileName("analyser.exe"), "analyser.ini");
    EXPECT_EQ(settingsFileName("my.tool.exe"), "my.ini");
    EXPECT_EQ(settingsFileName("kt1"), "kt1.ini");
}

}  // namespace
}  // namespace kt1
