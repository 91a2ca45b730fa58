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
    rig.session.settings().load(path, 120, 240);
    const Settings& s = rig.session.settings().record();
    EXPECT_EQ(s.tcpPort(), 4000);
    EXPECT_EQ(s.serialPort(), 1);
    EXPECT_FALSE(s.kt2());
    EXPECT_EQ(s.serverAddress(), "127.0.0.1");
    rig.session.settings().setWindowGeometry(100, 100, 900, 700);
    ASSERT_TRUE(rig.session.settings().save(path));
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
    rig.session.settings().load(path, 0, 0);
    EXPECT_EQ(rig.session.settings().record().serverAddress(), "127.0.0.1");
    EXPECT_EQ(rig.session.settings().record().tcpPort(), 4000);
    EXPECT_EQ(rig.session.settings().record().serialPort(), 3);
    EXPECT_EQ(read(), rec);
    ASSERT_TRUE(rig.session.settings().save(path));
    EXPECT_EQ(read()[41], 0xAA);
}

TEST_F(SettingsFile, shortFileFillsOnlyItsLeadingBytes) {
    write({2, 0, 0, 0, 7, 0, 0, 0});
    test::Rig rig;
    rig.session.settings().load(path, 50, 60);
    EXPECT_EQ(rig.session.settings().record().formatNumber(), 2);
    EXPECT_EQ(rig.session.settings().record().top(), 7);
    EXPECT_EQ(rig.session.settings().record().left(), 60);
    EXPECT_EQ(rig.session.settings().record().serialPort(), 1);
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
    rig.session.settings().load(path, 5, 6);
    ASSERT_EQ(rig.host.messages.size(), 1u);
    EXPECT_NE(rig.host.messages[0].find("I/O error"), std::string::npos);
    EXPECT_EQ(rig.session.settings().record().serialPort(), 1);
    EXPECT_EQ(rig.session.settings().record().tcpPort(), 4000);
    EXPECT_FALSE(rig.session.settings().save(path));
    EXPECT_EQ(rig.host.messages.size(), 2u);
}

TEST_F(SettingsFile, theSessionsAnalyserReadsTheDialectKeptAndARunLinkIsNotSaved) {
    {
        test::Rig rig;
        SettingsStore& store = rig.session.settings();
        store.load(path, 0, 0);
        store.setDialect(Dialect::Odetics);
        EXPECT_EQ(rig.analyser.dialect(), Dialect::Odetics);
        store.setServerAddress("10.0.0.2");
        store.setRunLink("127.0.0.5", 5001);
        EXPECT_EQ(store.record().serverAddress(), "127.0.0.5");
        ASSERT_TRUE(store.save(path));
    }
    test::Rig rig;
    ASSERT_EQ(rig.analyser.dialect(), Dialect::Sony);
    rig.session.settings().load(path, 0, 0);
    EXPECT_EQ(rig.analyser.dialect(), Dialect::Odetics);
    EXPECT_EQ(rig.session.settings().record().serverAddress(), "10.0.0.2");
    EXPECT_EQ(rig.session.settings().record().tcpPort(), 4000);
}

TEST(SettingsName, cutAfterTheFirstDot) {
    EXPECT_EQ(settingsFileName("analyser.exe"), "analyser.ini");
    EXPECT_EQ(settingsFileName("my.tool.exe"), "my.ini");
    EXPECT_EQ(settingsFileName("kt1"), "kt1.ini");
}

}  // namespace
}  // namespace kt1
