#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "allocation_watch.h"
#include "engine/capture/capture_ring.h"
#include "engine/capture/frame_blocks.h"
#include "engine/capture/pcapng.h"
#include "engine/session/session.h"
#include "gtest/gtest.h"
#include "test_support.h"

namespace kt1 {
namespace {

using test::TempFolder;

struct Written {
    int64_t timeUs;
    std::vector<uint8_t> bytes;
    Direction direction;
    bool skipped;
};

const std::vector<Written> kBlocks = {
    {1'765'800'000'123'456, {0x20, 0x01, 0x21}, Direction::Outbound, false},
    {1'765'800'000'223'457, {0x10, 0x01, 0x11}, Direction::Inbound, false},
    {1'765'800'001'000'000, {0x20, 0x01, 0x22, 0x00, 0x74}, Direction::Unknown, true},
    {1'765'800'002'000'001, {0x74, 0x04, 0x00, 0x00, 0x00, 0x01, 0x79}, Direction::Unknown, false},
};

std::vector<uint8_t> encode(ByteOrder order, const std::string& link) {
    PcapngEncoder encoder(order);
    std::vector<uint8_t> out;
    encoder.section(out, link);
    for (const Written& w : kBlocks) {
        encoder.packet(out, w.timeUs, w.bytes.data(), w.bytes.size(), w.direction, w.skipped);
    }
    return out;
}

struct ReadBack {
    CaptureReader::Format format{};
    std::string link;
    std::vector<CaptureBlock> blocks;
    bool truncated = false;
    std::string error;
};

ReadBack readBytes(const std::vector<uint8_t>& data) {
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data.data()), data.size(), "rb");
    if (data.empty()) f = std::fopen("/dev/null", "rb");
    ReadBack r;
    CaptureReader reader(f);
    CaptureBlock b;
    while (reader.next(b)) r.blocks.push_back(b);
    r.format = reader.format();
    r.link = reader.linkName();
    r.truncated = reader.truncated();
    r.error = reader.error();
    std::fclose(f);
    return r;
}

void expectBlocks(const ReadBack& r, size_t count) {
    ASSERT_EQ(r.blocks.size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(r.blocks[i].hasTime);
        EXPECT_EQ(r.blocks[i].timeUs, kBlocks[i].timeUs);
        EXPECT_EQ(r.blocks[i].bytes, kBlocks[i].bytes);
        EXPECT_EQ(r.blocks[i].direction, kBlocks[i].direction);
        EXPECT_EQ(r.blocks[i].skipped, kBlocks[i].skipped);
    }
}

TEST(CapturePcapng, bothByteOrdersReadBackEveryBlockWithTimeDirectionAndLink) {
    for (ByteOrder order : {ByteOrder::Little, ByteOrder::Big}) {
        SCOPED_TRACE(order == ByteOrder::Little ? "little" : "big");
        const ReadBack r = readBytes(encode(order, "tcp 127.0.0.1:4000"));
        EXPECT_EQ(r.format, CaptureReader::Format::Pcapng);
        EXPECT_EQ(r.link, "tcp 127.0.0.1:4000");
        EXPECT_FALSE(r.truncated);
        EXPECT_EQ(r.error, "");
        expectBlocks(r, kBlocks.size());
    }
}

TEST(CapturePcapng, cutAnywhereReadsUpToTheLastWholeBlock) {
    const std::vector<uint8_t> whole = encode(ByteOrder::Little, "/dev/ttyUSB0");
    // Where each packet block ends, from the last one backwards.
    std::vector<size_t> ends;
    {
        PcapngEncoder e;
        std::vector<uint8_t> out;
        e.section(out, "/dev/ttyUSB0");
        for (const Written& w : kBlocks) {
            e.packet(out, w.timeUs, w.bytes.data(), w.bytes.size(), w.direction, w.skipped);
            ends.push_back(out.size());
        }
    }
    for (size_t cut = ends[0] - 1; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        const ReadBack r = readBytes(part);
        size_t complete = 0;
        while (complete < ends.size() && ends[complete] <= cut) ++complete;
        expectBlocks(r, complete);
        EXPECT_EQ(r.truncated, std::find(ends.begin(), ends.end(), cut) == ends.end());
        EXPECT_EQ(r.error, "");
    }
}

TEST(CapturePcapng, aFileThatIsNotPcapngReadsAsRawBytesWithoutTimes) {
    for (const std::vector<uint8_t>& raw : std::vector<std::vector<uint8_t>>{
             {0x20, 0x01, 0x21, 0x10, 0x01, 0x11}, {0x0A, 0x0D}, {}}) {
        const ReadBack r = readBytes(raw);
        EXPECT_EQ(r.format, CaptureReader::Format::Raw);
        std::vector<uint8_t> all;
        for (const CaptureBlock& b : r.blocks) {
            EXPECT_FALSE(b.hasTime);
            all.insert(all.end(), b.bytes.begin(), b.bytes.end());
        }
        EXPECT_EQ(all, raw);
    }
}

TEST(CapturePcapng, damagedLengthsStopWithAMessageKeepingWhatCameBefore) {
    std::vector<uint8_t> data = encode(ByteOrder::Little, "x");
    // The second packet block's leading length made odd: a damaged block, not a short one.
    PcapngEncoder e;
    std::vector<uint8_t> head;
    e.section(head, "x");
    e.packet(head, kBlocks[0].timeUs, kBlocks[0].bytes.data(), kBlocks[0].bytes.size(),
             kBlocks[0].direction);
    data[head.size() + 4] ^= 0x02;
    const ReadBack r = readBytes(data);
    expectBlocks(r, 1);
    EXPECT_NE(r.error, "");
}

TEST(CapturePcapng, aBlockIsAllocatedOnlyAsFarAsItsBytesAreThereFromAFileAPipeOrMemory) {
    PcapngEncoder e;
    std::vector<uint8_t> lying;  // a packet block that claims 16 MiB and holds 100 bytes
    e.section(lying, "x");
    const uint8_t claim[] = {6, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0x00};
    lying.insert(lying.end(), std::begin(claim), std::end(claim));
    lying.resize(lying.size() + 100);
    std::vector<uint8_t> large;  // a true block larger than a read step
    e.section(large, "x");
    std::vector<uint8_t> bytes(200'000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    e.packet(large, 5, bytes.data(), bytes.size());

    TempFolder dir("kt1-pcapng-");
    const std::string path = (dir.path / "capture.pcapng").string();
    enum class Source { File, Pipe, Memory };
    struct Case {
        const char* what;
        const std::vector<uint8_t>& data;
        bool truncated;
        size_t blocks;
    };
    const Case cases[] = {{"claims 16 MiB, holds 100 bytes", lying, true, 0},
                          {"200000 bytes in one block", large, false, 1}};
    for (const Case& c : cases) {
        for (const Source source : {Source::File, Source::Pipe, Source::Memory}) {
            SCOPED_TRACE(std::string(c.what) + " from source " +
                         std::to_string(static_cast<int>(source)));
            std::FILE* in = nullptr;
            std::thread writer;
            if (source == Source::File) {
                std::ofstream(path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(c.data.data()),
                           static_cast<std::streamsize>(c.data.size()));
                in = std::fopen(path.c_str(), "rb");
            } else if (source == Source::Pipe) {
                int fds[2];
                ASSERT_EQ(::pipe(fds), 0);
                writer = std::thread([&c, fd = fds[1]] {
                    for (size_t at = 0; at < c.data.size();) {
                        const ssize_t n = ::write(fd, c.data.data() + at, c.data.size() - at);
                        if (n <= 0) break;
                        at += static_cast<size_t>(n);
                    }
                    ::close(fd);
                });
                in = fdopen(fds[0], "rb");
            } else {
                in = fmemopen(const_cast<uint8_t*>(c.data.data()), c.data.size(), "rb");
            }
            ASSERT_NE(in, nullptr);
            test::watchAllocations(true);
            CaptureReader reader(in);
            CaptureBlock b;
            std::vector<CaptureBlock> got;
            while (reader.next(b)) got.push_back(b);
            test::watchAllocations(false);
            std::fclose(in);
            if (writer.joinable()) writer.join();
            EXPECT_EQ(reader.truncated(), c.truncated);
            EXPECT_EQ(reader.error(), "");
            ASSERT_EQ(got.size(), c.blocks);
            if (c.blocks) {
                EXPECT_EQ(got[0].bytes, bytes);
            } else {
                EXPECT_LT(test::largestAllocation(), size_t{1} << 20);
            }
        }
    }
}

TEST(CapturePcapng, writerFileReadsBackAndOtherLinkTypesAreLeftOut) {
    TempFolder dir("kt1-pcapng-");
    const std::string path = (dir.path / "rec.pcapng").string();
    CaptureWriter w;
    std::string error;
    ASSERT_TRUE(w.open(path, "udp 127.0.0.1:4000", error)) << error;
    for (const Written& b : kBlocks) {
        w.write(b.timeUs, b.bytes.data(), b.bytes.size(), b.direction, b.skipped);
    }
    EXPECT_TRUE(w.flush());
    w.close();

    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    // A second interface of another link type (Ethernet) with one packet of its own.
    const uint8_t idb[] = {1, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0};
    const uint8_t epb[] = {6, 0, 0, 0, 36, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0,  0, 0, 0,
                           0, 0, 4, 0, 0,  0, 4, 0, 0, 0, 1, 2, 3, 4, 36, 0, 0, 0};
    data.insert(data.end(), std::begin(idb), std::end(idb));
    data.insert(data.end(), std::begin(epb), std::end(epb));
    const ReadBack r = readBytes(data);
    EXPECT_EQ(r.link, "udp 127.0.0.1:4000");
    expectBlocks(r, kBlocks.size());

    EXPECT_FALSE(w.open((dir.path / "no" / "such.pcapng").string(), "x", error));
    EXPECT_NE(error.find("no/such.pcapng"), std::string::npos);
}

// The comments of a little-endian file's packets on interface `id`, in file order.
std::vector<std::string> commentsOn(const std::vector<uint8_t>& data, uint32_t id) {
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(data[at] | data[at + 1] << 8 | data[at + 2] << 16 |
                                     data[at + 3] << 24);
    };
    std::vector<std::string> out;
    for (size_t at = 0; at + 12 <= data.size(); at += u32(at + 4)) {
        if (u32(at) != 6 || u32(at + 8) != id) continue;
        size_t o = at + 28 + ((u32(at + 20) + 3) & ~3u);
        std::string comment;
        while (o + 4 <= at + u32(at + 4) - 4 && (data[o] | data[o + 1] << 8) != 0) {
            const size_t length = data[o + 2] | data[o + 3] << 8;
            if ((data[o] | data[o + 1] << 8) == 1)
                comment.assign(reinterpret_cast<const char*>(&data[o + 4]), length);
            o += 4 + ((length + 3) & ~size_t{3});
        }
        out.push_back(comment);
    }
    return out;
}

// A recording begun while a command awaits its reply: replay reads the reads alone, every
// other program skipping the frames beside them; the frames number from the recording's
// start, and the reply to the command before it links to nothing.
TEST(CaptureRecording, readsReplayAloneAndFramesBesideThemNumberFromTheRecordingsStart) {
    TempFolder dir("kt1-record-");
    const std::string path = (dir.path / "rec.pcapng").string();
    test::FakeHost host;
    Session session(host);
    const auto read = [&](int64_t t, const char* hex) {
        const auto b = test::bytes(hex);
        session.interfaceRead(b.data(), b.size(),
                              ReadStamp{t, t, kNoStamp, StampPrecision::serial()});
    };
    read(1'000'000, "20 01 21");
    std::string error;
    ASSERT_TRUE(session.startRecording(path, "/dev/ttyUSB0", error)) << error;
    read(1'002'000, "10 01 11 20");
    read(1'003'000, "00 20 10 01 11");
    session.stopRecording();
    read(1'004'000, "20 01 21");

    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), {});
    std::FILE* f = fmemopen(const_cast<uint8_t*>(data.data()), data.size(), "rb");
    CaptureReader reader(f);
    std::vector<std::vector<uint8_t>> reads;
    CaptureBlock b;
    while (reader.next(b)) reads.push_back(b.bytes);
    std::fclose(f);
    EXPECT_EQ(reads, (std::vector<std::vector<uint8_t>>{test::bytes("10 01 11 20"),
                                                        test::bytes("00 20 10 01 11")}));
    EXPECT_EQ(reader.foreignBlocks(), 0u);
    EXPECT_EQ(reader.linkName(), "/dev/ttyUSB0");

    EXPECT_EQ(commentsOn(data, 0), (std::vector<std::string>{"", ""}));
    const std::vector<std::string> frames = commentsOn(data, kFramesInterface);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].substr(0, 14), "9-pin frame=1 ");
    EXPECT_EQ(frames[0].find("request="), std::string::npos) << frames[0];
    EXPECT_NE(frames[1].find("9-pin frame=2 "), std::string::npos) << frames[1];
    EXPECT_NE(frames[1].find(" reply=3 reply_at=1"), std::string::npos) << frames[1];
    EXPECT_NE(frames[2].find("9-pin frame=3 "), std::string::npos) << frames[2];
    EXPECT_NE(frames[2].find(" request=2 time="), std::string::npos) << frames[2];
}

TEST(CapturePcapng, packetsThatCannotBeTakenWholeAreCountedNotSilentlyDropped) {
    const std::vector<uint8_t> file = encode(ByteOrder::Little, "tcp 127.0.0.1:4000");
    // The blocks as written: section header, interface, then one packet per written block.
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t at = 0; at + 8 <= file.size();) {
        const size_t total = file[at + 4] | (file[at + 5] << 8) | (file[at + 6] << 16);
        blocks.emplace_back(file.begin() + static_cast<long>(at),
                            file.begin() + static_cast<long>(at + total));
        at += total;
    }
    ASSERT_EQ(blocks.size(), 2 + kBlocks.size());
    const std::vector<uint8_t>& section = blocks[0];
    const std::vector<uint8_t>& interface = blocks[1];
    const std::vector<uint8_t>& packet = blocks[2];
    std::vector<uint8_t> otherInterface = packet;
    otherInterface[8] = 5;  // interface 5 of a section that declares one
    std::vector<uint8_t> overlong = packet;
    overlong[20] = 200;  // 200 bytes captured in a block that holds 3
    const auto join = [](std::initializer_list<const std::vector<uint8_t>*> parts) {
        std::vector<uint8_t> out;
        for (const auto* p : parts) out.insert(out.end(), p->begin(), p->end());
        return out;
    };
    const struct {
        const char* what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"a packet before any interface", join({&section, &packet, &interface, &packet})},
        {"a packet of an undeclared interface",
         join({&section, &interface, &otherInterface, &packet})},
        {"a packet longer than its block", join({&section, &interface, &overlong, &packet})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* f = fmemopen(const_cast<uint8_t*>(c.data.data()), c.data.size(), "rb");
        CaptureReader reader(f);
        CaptureBlock b;
        std::vector<CaptureBlock> read;
        while (reader.next(b)) read.push_back(b);
        std::fclose(f);
        EXPECT_EQ(reader.unreadablePackets(), 1u);
        ASSERT_EQ(read.size(), 1u);  // the good packet after it
        EXPECT_EQ(read[0].bytes, kBlocks[0].bytes);
        EXPECT_EQ(reader.error(), "");
    }
}

TEST(CaptureFrameBlocks, framesAndSkippedRunsBecomeBlocksDatedByTheirFirstByteWithTheirExchanges) {
    std::vector<CaptureBlock> out;
    FrameBlocks blocks([&](const CaptureBlock& b) { out.push_back(b); });
    test::Rig rig;
    rig.session.addListener(blocks);
    rig.session.beginReplay();
    // Play cut across two reads and its Ack; skipped zeros; Play never answered (the next
    // command follows it); a Stop answered after a skipped byte; a byte left at the end,
    // which the analyser still holds as unread and which makes no block.
    const std::vector<std::pair<int64_t, std::string>> reads = {{1000, "20 01"},
                                                                {2000, "21 10 01 11"},
                                                                {3000, "00 00 00 20 01 21"},
                                                                {4000, "20 00 20 20"},
                                                                {16500, "10 01 11 61"}};
    for (const auto& [t, hex] : reads) {
        CaptureBlock read;
        read.hasTime = true;
        read.timeUs = t;
        read.bytes = test::bytes(hex);
        rig.session.replayBlock(read);
    }
    rig.session.endReplay();
    rig.session.endOfInput();
    struct Expected {
        int64_t t;
        std::string hex;
        Direction direction;
        bool skipped;
        std::string comment;
    };
    // A frame and a run of skipped bytes at their first byte's time: a byte with k more of
    // its read behind it came k characters (286.5 us each) before the read.
    const std::vector<Expected> expected = {
        {714, "20 01 21", Direction::Outbound, false,
         "9-pin frame=1 last=1141 bound=0 reply=2 reply_at=1"},
        {1427, "10 01 11", Direction::Inbound, false,
         "9-pin frame=2 last=2000 bound=0 request=1 time=286 deadline=9000 verdict=in_time"},
        {1568, "00 00 00", Direction::Unknown, true, ""},
        {2427, "20 01 21", Direction::Outbound, false,
         "9-pin frame=3 last=3000 bound=0 reply=none"},
        {3141, "20 00 20", Direction::Outbound, false,
         "9-pin frame=4 last=3714 bound=0 overrun=141 reply=5 reply_at=2"},
        {4000, "20", Direction::Unknown, true, ""},
        {15641, "10 01 11", Direction::Inbound, false,
         "9-pin frame=5 last=16214 bound=0 request=4 time=11927 deadline=9000 verdict=late"},
    };
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].timeUs, expected[i].t);
        EXPECT_EQ(out[i].bytes, test::bytes(expected[i].hex));
        EXPECT_EQ(out[i].direction, expected[i].direction);
        EXPECT_EQ(out[i].skipped, expected[i].skipped);
        EXPECT_EQ(out[i].comment, expected[i].comment);
    }
}

}  // namespace
}  // namespace kt1

namespace kt1 {
namespace {

TEST(CaptureRing, ringLimitsAreTakenWholeOrRefused) {
    const struct {
        const char* text;
        bool ok;
        int files;
        uint64_t size;
        int64_t duration;
    } cases[] = {
        {"files=10,size=1", true, 10, 1000000, 0},
        {"duration=3600", true, 0, 0, 3600000000},
        {"size=2,duration=60,files=3", true, 3, 2000000, 60000000},
        {"files=10", false, 0, 0, 0},  // nothing says when a file is full
        {"", false, 0, 0, 0},
        {"size=0", false, 0, 0, 0},
        {"size=1.5", false, 0, 0, 0},
        {"size=-1", false, 0, 0, 0},
        {"size=100001", false, 0, 0, 0},
        {"size=1,size=2", false, 0, 0, 0},
        {"size=1,", false, 0, 0, 0},
        {"files=2,size", false, 0, 0, 0},
        {"bytes=1", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        RingPolicy p;
        const std::string error = parseRingPolicy(c.text, p);
        EXPECT_EQ(error.empty(), c.ok) << c.text << ": " << error;
        if (!c.ok) continue;
        EXPECT_EQ(p.files, c.files) << c.text;
        EXPECT_EQ(p.sizeBytes, c.size) << c.text;
        EXPECT_EQ(p.durationUs, c.duration) << c.text;
    }
}

}  // namespace
}  // namespace kt1
