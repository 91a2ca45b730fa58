#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace kt1 {

// Captures of the link are pcapng files: a section header that names the link, one interface
// whose link type says "9-pin link bytes", and one enhanced packet block per read of the link
// (or per frame, for a file made for a protocol analyser), each with its time to the
// microsecond. A recording may add a second interface holding its frames as well. Wireshark
// and tshark open them; our dissector decodes the frames.

// The first of the link types reserved for private use (LINKTYPE_USER0).
inline constexpr uint16_t kLinkType9Pin = 147;
// The next one (LINKTYPE_USER1): a recording's second interface, the same traffic cut into
// frames. Replay reads the link's reads only; a reader that knows neither skips these blocks
// rather than feeding the bytes twice.
inline constexpr uint16_t kLinkType9PinFrames = 148;
// The interface of a recording's frame blocks.
inline constexpr uint32_t kFramesInterface = 1;

enum class ByteOrder { Little, Big };

// The direction bits of a packet block's flags word.
enum class Direction : uint8_t { Unknown = 0, Inbound = 1, Outbound = 2 };

// One block of link bytes as recorded.
struct CaptureBlock {
    bool hasTime = false;  // raw files carry no times
    int64_t timeUs = 0;    // microseconds since 1970-01-01 UTC
    Direction direction = Direction::Unknown;
    bool skipped = false;  // bytes the frame assembler skipped (a frames file marks them)
    std::vector<uint8_t> bytes;
    std::string comment;  // written as the block's comment; not read back
};

// Serialises the blocks of a capture into `out`; knows nothing of files, so tests can write
// either byte order and a recorder decides when bytes reach the disk.
class PcapngEncoder {
  public:
    explicit PcapngEncoder(ByteOrder order = ByteOrder::Little) : order_(order) {}

    // Section header (naming the program and the link) and the link's interface; with
    // `frames`, the interface of frame blocks after it.
    void section(std::vector<uint8_t>& out, std::string_view linkName, bool frames = false) const;
    // One enhanced packet block. A direction other than Unknown and a skipped mark are kept
    // in the flags word; a skipped block also carries the comment "skipped bytes", any other
    // block the comment given.
    void packet(std::vector<uint8_t>& out, int64_t timeUs, const uint8_t* bytes, size_t n,
                Direction direction = Direction::Unknown, bool skipped = false,
                std::string_view comment = {}, uint32_t interfaceId = 0) const;

  private:
    void put16(std::vector<uint8_t>& out, uint16_t v) const;
    void put32(std::vector<uint8_t>& out, uint32_t v) const;
    void option(std::vector<uint8_t>& out, uint16_t code, const void* value, size_t n) const;
    void endBlock(std::vector<uint8_t>& out, size_t start) const;

    ByteOrder order_;
};

// Writes a capture file block by block. Each block reaches the operating system whole, in
// one write, so a process killed at any moment leaves a file that reads up to its last full
// block; flush() pushes buffered blocks out and is the caller's to time.
class CaptureWriter {
  public:
    CaptureWriter() = default;
    ~CaptureWriter() { close(); }
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Creates (or replaces) the file and writes the section header, with the interface of
    // frame blocks when `frames`; false with a message.
    bool open(const std::string& path, std::string_view linkName, std::string& error,
              bool frames = false);
    bool isOpen() const { return file_ != nullptr; }
    void write(int64_t timeUs, const uint8_t* bytes, size_t n,
               Direction direction = Direction::Unknown, bool skipped = false,
               std::string_view comment = {});
    // One frame block (a FrameBlocks output) on the interface of frame blocks.
    void writeFrame(const CaptureBlock& block);
    // False when a write failed since the file was opened (disk full, removed medium).
    bool flush();
    void close();
    const std::string& path() const { return path_; }
    // Bytes handed to the file since it was opened, its header included.
    uint64_t size() const { return size_; }
    bool failed() const { return failed_; }
    // The system's reason for the first failed write ("No space left on device").
    std::string failureReason() const;

  private:
    void put(const std::vector<uint8_t>& block);
    void fail();

    std::FILE* file_ = nullptr;
    std::string path_;
    PcapngEncoder encoder_;
    std::vector<uint8_t> block_;
    bool failed_ = false;
    int errorNumber_ = 0;
    uint64_t size_ = 0;
};

// Reads a capture block by block: a pcapng file of either byte order, or a raw file of link
// bytes (anything that does not begin like pcapng), which reads as blocks without times.
class CaptureReader {
  public:
    enum class Format { Raw, Pcapng };

    explicit CaptureReader(std::FILE* in);

    Format format() const { return format_; }
    // The next block of link bytes; false at the end, after a truncated block or an error.
    bool next(CaptureBlock& block);

    // The link named by the section or interface; empty when none was named.
    const std::string& linkName() const { return linkName_; }
    // The last block was cut short (a recording killed while writing); what came before it
    // was read.
    bool truncated() const { return truncated_; }
    // Blocks left out because their interface is not a 9-pin link.
    size_t foreignBlocks() const { return foreign_; }
    // Packet blocks left out because they cannot be taken whole: before any interface block,
    // of an interface the section never declared, or claiming more bytes than their block.
    size_t unreadablePackets() const { return unreadable_; }
    // A damaged file or a read error; empty when none.
    const std::string& error() const { return error_; }
    // The system's reason when reading the file failed; empty when every read succeeded.
    const std::string& readError() const { return readError_; }

  private:
    struct Interface {
        uint16_t linkType = 0;
        uint64_t unitsPerSecond = 1000000;
    };

    size_t fill(uint8_t* to, size_t n);
    uint16_t get16(const uint8_t* p) const;
    uint32_t get32(const uint8_t* p) const;
    // Calls f(code, value, length) for each option from `at` on.
    template <typename F>
    void eachOption(const std::vector<uint8_t>& body, size_t at, F f) const;
    bool readPcapngBlock(CaptureBlock& block, bool& gotPacket);
    void readSection(const std::vector<uint8_t>& body);
    void readInterface(const std::vector<uint8_t>& body);
    bool readPacket(const std::vector<uint8_t>& body, bool enhanced, CaptureBlock& block);

    std::FILE* in_;
    Format format_ = Format::Raw;
    bool swap_ = false;
    std::vector<uint8_t> pending_;  // bytes read ahead while the format was detected
    std::vector<Interface> interfaces_;
    std::string linkName_;
    std::vector<uint8_t> body_;
    bool truncated_ = false;
    bool done_ = false;
    size_t foreign_ = 0;
    size_t unreadable_ = 0;
    std::string error_;
    std::string readError_;
};

// Local time of day, in milliseconds since midnight, of a capture time: the clock the
// analyser's stamps show.
int64_t localMsOfDay(int64_t timeUs);

}  // namespace kt1
