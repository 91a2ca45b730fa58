#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "engine/capture/pcapng.h"
#include "test_support.h"

namespace kt1 {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A program folder whose files the program writes by itself.
struct FolderRig {
    test::TempFolder temp{"kt1-own-"};
    fs::path folder = temp.path;
    test::Rig rig;
    FolderRig() {
        rig.session.setProgramFolder(folder.string() + "/");
        fs::create_directories(folder / "temp");
    }
    // The one message the step reported, or "" when it reported none or several.
    std::string onlyMessage() const {
        return rig.host.messages.size() == 1 ? rig.host.messages[0] : std::string();
    }
};

TEST(OwnFiles, aLinkInTheirPlaceIsNeitherFollowedNorReplacedAndTheMessageSaysSo) {
    struct Case {
        const char* what;
        const char* name;  // in the program folder
        // Does what writes the file; returns what was reported.
        std::function<std::string(FolderRig&, const std::string& path)> step;
    };
    const Case cases[] = {
        {"command trace", "temp/tracecmd.txt",
         [](FolderRig& r, const std::string&) {
             r.rig.analyser.tcmd();
             EXPECT_FALSE(r.rig.analyser.commandTraceOn());
             return r.onlyMessage();
         }},
        {"Trace All dump", "temp/traceall.txt",
         [](FolderRig& r, const std::string&) {
             r.rig.analyser.tall();
             r.rig.analyser.tall();
             EXPECT_TRUE(r.rig.host.edited.empty());
             return r.onlyMessage();
         }},
        {"key file when the panel becomes active", "keydef",
         [](FolderRig& r, const std::string&) {
             r.rig.session.controlCommands().reloadUserKeys();
             return r.onlyMessage();
         }},
        {"key file saved by the key editor", "keydef",
         [](FolderRig& r, const std::string&) {
             r.rig.session.controlCommands().saveEditedKey();
             return r.onlyMessage();
         }},
        {"settings saved", "kt1.ini",
         [](FolderRig& r, const std::string& path) {
             EXPECT_FALSE(r.rig.session.settings().save(path));
             return r.onlyMessage();
         }},
    };
    for (const Case& c : cases) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (dangling ? ", dangling link" : ", link to a file"));
            FolderRig r;
            const fs::path target = r.folder / "elsewhere";
            if (!dangling) std::ofstream(target) << "precious";
            const fs::path path = r.folder / c.name;
            fs::create_symlink(target, path);

            const std::string message = c.step(r, path.string());
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_NE(message.find("symbolic link"), std::string::npos) << message;
            if (dangling) {
                EXPECT_FALSE(fs::exists(target)) << "created at the link's target";
            } else {
                EXPECT_EQ(contents(target), "precious");
            }
            EXPECT_TRUE(fs::is_symlink(path));
        }
    }
}

// Paths the user names (kt1dump --trace-all, a recording) are taken as named: a link there is
// the user's own, such as /dev/stdout.
TEST(OwnFiles, aPathTheUserNamedIsWrittenThroughItsLink) {
    FolderRig r;
    const fs::path target = r.folder / "elsewhere";
    const fs::path traceLink = r.folder / "mine.txt";
    const fs::path captureLink = r.folder / "mine.pcapng";
    fs::create_symlink(target, traceLink);
    r.rig.analyser.setTraceCmdPath(traceLink.string());
    r.rig.analyser.tcmd();
    EXPECT_TRUE(r.rig.analyser.commandTraceOn());
    r.rig.analyser.tcmd();
    EXPECT_TRUE(r.rig.host.messages.empty());
    EXPECT_NE(contents(target).find("Command/Status"), std::string::npos);

    fs::create_symlink(r.folder / "capture", captureLink);
    CaptureWriter writer;
    std::string error;
    EXPECT_TRUE(writer.open(captureLink.string(), "x", error)) << error;
    writer.close();
    EXPECT_TRUE(fs::exists(r.folder / "capture"));
}

// The settings and the key file are fixed records: whatever follows them is never read, so a
// file of any length costs the same and needs no limit of its own.
TEST(OwnFiles, recordFilesAreReadOnlyAsFarAsTheirRecordsHoweverLongTheFileIs) {
    FolderRig r;
    const fs::path settings = r.folder / "kt1.ini";
    const fs::path keys = r.folder / "keydef";
    std::ofstream(settings, std::ios::binary) << std::string(20, '\0') << '\x07';
    std::ofstream(keys, std::ios::binary) << '\x02' << "K1";
    for (const fs::path& p : {settings, keys}) fs::resize_file(p, uintmax_t{1} << 30);  // sparse

    r.rig.session.settings().load(settings.string(), 0, 0);
    EXPECT_EQ(r.rig.session.settings().record().serialPort(), 7);
    r.rig.session.controlCommands().reloadUserKeys();
    EXPECT_EQ(r.rig.session.controller().keys().caption(0), "K1");
    EXPECT_EQ(r.rig.session.controller().keys().caption(1), "");
    EXPECT_TRUE(r.rig.host.messages.empty());
}

}  // namespace
}  // namespace kt1
