// The simulated bootloader, driven through plain POSIX on its pseudo-terminal.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/device/SimulatedDevice.h"
#include "tests/support/Eventually.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Escaping happens after summing, so the checksum covers the plain data. For {0x00, 0x02} the sum
// is 2, the checksum 0xFE, and the wire reads 0F 0F 00 02 FE 04.
Bytes Frame(const Bytes& data, bool badChecksum = false) {
    Bytes wire = {0x0F, 0x0F};
    uint8_t sum = 0;
    auto put = [&](uint8_t b) {
        if (b == 0x04 || b == 0x05 || b == 0x0F) wire.push_back(0x05);
        wire.push_back(b);
    };
    for (uint8_t b : data) {
        put(b);
        sum = static_cast<uint8_t>(sum + b);
    }
    // The checksum passes through put as well, because it can itself equal 0x04, 0x05 or 0x0F. The
    // negation is done in int and cut to a byte; adding 1 makes the receiver's total 1 instead of
    // 0.
    put(static_cast<uint8_t>(-sum + (badChecksum ? 1 : 0)));
    wire.push_back(0x04);
    return wire;
}

// Escapes are already removed and the checksum is the last element, so a two-byte acknowledgement
// has a stored size of 3.
struct Reply {
    Bytes stored;  // data and checksum
    bool sumsToZero;
};

// The tool's side of the line: the pty slave, raw.
class Line {
public:
    // Raw mode is needed in both directions: a cooked terminal would take 0x04 as end of input,
    // translate CR and LF and echo what the simulator sends.
    explicit Line(const std::string& path) {
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        tcsetattr(fd_, TCSANOW, &t);
    }
    ~Line() { close(fd_); }
    int Fd() const { return fd_; }

    // A failed ASSERT leaves only this function; the test is marked as failed but its body runs
    // on.
    void Send(const Bytes& bytes) { ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    void Send(const std::string& text) { Send(Bytes(text.begin(), text.end())); }

    // One byte, or nothing when the line stays quiet for timeoutMs.
    std::optional<uint8_t> ReadByte(int timeoutMs) {
        pollfd pfd{fd_, POLLIN, 0};
        // A time-out, a poll error and a wake-up without readable data all count as a quiet line.
        if (poll(&pfd, 1, timeoutMs) <= 0 || !(pfd.revents & POLLIN)) return std::nullopt;
        uint8_t b = 0;
        if (read(fd_, &b, 1) != 1) return std::nullopt;
        return b;
    }

    // Hunts for two 0x0F, then reads the body up to the end byte.
    std::optional<Reply> ReadFrame(int timeoutMs = 1000) {
        // The time-out applies to each byte, not to the frame, so noise before the start pair can
        // stretch the wait beyond timeoutMs. Any other byte resets the count, so two 0x0F apart
        // from each other do not begin a body.
        int starts = 0;
        for (;;) {
            auto b = ReadByte(timeoutMs);
            if (!b) return std::nullopt;
            starts = *b == 0x0F ? starts + 1 : 0;
            if (starts == 2) break;
        }
        Reply reply{{}, false};
        uint8_t sum = 0;
        for (;;) {
            auto b = ReadByte(timeoutMs);
            // Stricter than the simulator's decoder: an unescaped 0x0F inside the body gives up on
            // the frame instead of starting a fresh one.
            if (!b || *b == 0x0F) return std::nullopt;
            if (*b == 0x04) break;
            // The byte after the escape replaces it and is stored as it is, so 05 04 yields a data
            // byte 4 and does not end the frame.
            if (*b == 0x05 && !(b = ReadByte(timeoutMs))) return std::nullopt;
            reply.stored.push_back(*b);
            // The checksum byte is summed too, which brings an intact frame to 0 modulo 256.
            sum = static_cast<uint8_t>(sum + *b);
        }
        reply.sumsToZero = sum == 0;
        return reply;
    }

    // Returns the bytes as they are on the wire, escapes included. The 10 ms slices keep a quiet
    // line from holding it far past the requested time.
    Bytes ReadFor(int ms) {
        Bytes got;
        const auto start = Clock::now();
        while (MsSince(start) < ms)
            if (auto b = ReadByte(10)) got.push_back(*b);
        return got;
    }

private:
    int fd_ = -1;
};

// The simulator answers command 0 with 00 02 01 0A by default, which makes a stored reply of 5
// bytes with its checksum.
const Bytes kVersion = {0x00, 0x02};

// Tier of BootloaderSim: device
TEST(BootloaderSim, AnswersVersionAndCountsWakeText) {
    SimulatedDevice dev;
    Line line(dev.PortPath());
    line.Send("#RADOV_UVODU\r\n");
    line.Send(Bytes{0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04});
    // The data adds up to 0x0D, hence the checksum 0xF3. Comparing everything received also shows
    // that the wake text itself draws no answer.
    EXPECT_EQ(line.ReadFor(200), (Bytes{0x0F, 0x0F, 0x00, 0x02, 0x01, 0x0A, 0xF3, 0x04}));
    // A wake text split by noise and a partial one do not count.
    line.Send("#RADOV_UV#RADOV_UVODU\r\n#RADO");
    // The '#' breaks off the partial "#RADO" and starts a new match at once. The three counted
    // texts are the first one, the one after the split and this one.
    line.Send("#RADOV_UVODU\r\n");
    // The simulator removes the port link only after its loop has ended, so the link is checked
    // after the stop.
    dev.Stop();
    EXPECT_EQ(dev.WakeStrings(), 3);
    ASSERT_EQ(dev.Requests().size(), 1u);
    EXPECT_EQ(dev.Requests()[0].bytes, kVersion);
    EXPECT_FALSE(std::filesystem::exists(dev.PortPath())) << "port link left behind";
}

TEST(BootloaderSim, DecodesFramesLikeTheDevice) {
    SimulatedDevice dev;
    Line line(dev.PortPath());
    // Worked wire frames: escaped data bytes, and the escaped command byte 5.
    line.Send(Bytes{0x0F, 0x0F, 0x02, 0x01, 0x00, 0x02, 0x00, 0x01, 0x02, 0x03, 0x05, 0x04, 0x05, 0x05, 0x06, 0x07,
                    0x08, 0xD7, 0x04});
    ASSERT_TRUE(line.ReadFrame());
    // Both worked frames sum to 0x29 modulo 256 without their checksum, which is why both carry
    // 0xD7.
    line.Send(Bytes{0x0F, 0x0F, 0x05, 0x05, 0x08, 0x80, 0x00, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                    0xD7, 0x04});
    ASSERT_TRUE(line.ReadFrame());
    // Wrong checksum: logged, never answered.
    line.Send(Frame(kVersion, true));
    EXPECT_FALSE(line.ReadFrame(300));
    // A lone 0x0F abandons the body; the frame after it is read.
    line.Send(Bytes{0x0F, 0x0F, 0x03, 0x40, 0x0F, 0x0F, 0x00, 0x02, 0xFE, 0x04});
    ASSERT_TRUE(line.ReadFrame());
    // Garbage and an endless body neither crash the device nor stop it answering.
    Bytes junk = {0x0F, 0x0F};
    // The values run from 0 to 250 with 0x0F and 0x04 replaced, so nothing restarts or ends the
    // body. It overflows once past 1024 stored bytes, and the rest holds no start byte that could
    // open another.
    for (int i = 0; i < 3000; ++i)
        junk.push_back(static_cast<uint8_t>(i % 251 == 0x0F || i % 251 == 0x04 ? 0x33 : i % 251));
    line.Send(junk);
    // The first body has no bytes and the second only a zero checksum. Both sum to 0, so they pass
    // the checksum test and are rejected for their length.
    line.Send(Bytes{0x0F, 0x0F, 0x04, 0x0F, 0x0F, 0x00, 0x04});  // frames with no command
    line.Send(Frame({0x09, 0x01}));
    auto unknown = line.ReadFrame();
    ASSERT_TRUE(unknown);
    // An unknown command is answered with its own number and 0xFF; 0x09 + 0xFF is 0x108, so the
    // checksum is 0xF8.
    EXPECT_EQ(unknown->stored, (Bytes{0x09, 0xFF, 0xF8}));
    dev.Stop();

    // Rejected frames get no request number, and the abandoned body leaves no trace in the log, so
    // the unknown command is number 4.
    auto requests = dev.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].bytes, (Bytes{0x02, 0x01, 0x00, 0x02, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(requests[1].bytes, (Bytes{0x05, 0x08, 0x80, 0x00, 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
    EXPECT_EQ(requests[2].bytes, kVersion);
    EXPECT_EQ(requests[3].command, 0x09);
    EXPECT_EQ(requests[3].number, 4);
    int badChecksum = 0, overflow = 0, empty = 0;
    for (const std::string& l : dev.LogLines()) {
        badChecksum += l.rfind("BADFRAME", 0) == 0 && l.find("CHECKSUM") != std::string::npos;
        overflow += l.rfind("BADFRAME", 0) == 0 && l.find("OVERFLOW") != std::string::npos;
        empty += l.rfind("BADFRAME", 0) == 0 && l.find("EMPTY") != std::string::npos;
    }
    EXPECT_EQ(badChecksum, 1);
    EXPECT_EQ(overflow, 1);
    EXPECT_EQ(empty, 2);
}

TEST(BootloaderSim, MemoryBehavesLikeFlashAndRegions) {
    // Contents of an untouched device. The simulator fills its flash from a fixed seed, so a
    // second instance starts with the same bytes and can be compared with this one.
    std::map<uint32_t, uint8_t> old;
    {
        SimulatedDevice fresh;
        fresh.Stop();
        old = fresh.Memory();
    }
    ASSERT_EQ(old.size(), 0x2000u + 256 + 8 + 14);
    int erasedLooking = 0;
    // Guards the test itself: over erased cells, old & data would equal data, and the write
    // without an erase would prove nothing.
    for (uint32_t a = 0x200; a < 0x240; ++a) erasedLooking += old[a] == 0xFF;
    ASSERT_LT(erasedLooking, 8) << "old firmware must not look erased";

    SimulatedDevice dev;
    Line line(dev.PortPath());
    const Bytes data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // Waits for each acknowledgement before the next request, which keeps the memory operations in
    // order. Request numbers follow the calls below, starting at 1.
    auto send = [&](Bytes request) {
        line.Send(Frame(request));
        auto reply = line.ReadFrame();
        ASSERT_TRUE(reply);
        ASSERT_GE(reply->stored.size(), 2u);
        EXPECT_EQ(reply->stored[0], request[0]);
        EXPECT_EQ(reply->stored[1], 0x00) << "request command " << int(request[0]);
    };
    // The address goes out low byte first. The count is in 8-byte blocks for command 2 and in
    // bytes for command 5, so 1 and 8 both describe the same 8 data bytes.
    auto write = [&](uint8_t command, uint8_t blocks, uint32_t address) {
        Bytes request = {command, blocks, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16)};
        request.insert(request.end(), data.begin(), data.end());
        send(request);
    };
    write(0x02, 1, 0x0200);              // not erased: old & data
    send({0x03, 64, 0x50, 0x02, 0x00});  // [0x250, 0x290): rows 0x240 and 0x280
    write(0x02, 1, 0x0244);              // erased: exactly data
    write(0x02, 1, 0xF00000);            // EEPROM through command 2
    // 0x1080 & 0xFFF is 0x080, so the bytes land at 0xF00080, clear of those written at 0xF00000.
    write(0x05, 8, 0x1080);              // EEPROM at its 12-bit address
    write(0x02, 1, 0x300000);            // configuration
    write(0x02, 1, 0x200004);            // ID, last 4 bytes fall outside
    write(0x02, 1, 0x004000);            // nowhere
    dev.Stop();

    auto mem = dev.Memory();
    ASSERT_EQ(mem.size(), old.size());
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(mem[0x200 + i], old[0x200 + i] & data[i]) << i;
        EXPECT_EQ(mem[0x244 + i], data[i]) << i;
        EXPECT_EQ(mem[0xF00000 + i], data[i]);
        EXPECT_EQ(mem[0xF00080 + i], data[i]);
        EXPECT_EQ(mem[0x300000 + i], data[i]);
    }
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem[0x200004 + i], data[i]);
    // The erase rounds 0x250 down to 0x240 and clears whole 64-byte rows, so 0x240 to 0x2BF become
    // 0xFF, except where the later write landed.
    EXPECT_EQ(mem[0x240], 0xFF);
    EXPECT_EQ(mem[0x2BF], 0xFF);
    EXPECT_EQ(mem[0x2C0], old[0x2C0]) << "erase must stop at the last row's end";
    EXPECT_EQ(mem[0x23F], old[0x23F]);
    EXPECT_EQ(mem.count(0x4000), 0u);
    int ignored = 0;
    // The ID write is request 7: 0x200004 to 0x200007 exist, and the 4 bytes from 0x200008 on do
    // not. Request 8 falls outside every region with all 8 bytes.
    for (const std::string& l : dev.LogLines()) ignored += l == "IGNORED 7 200008 4" || l == "IGNORED 8 004000 8";
    EXPECT_EQ(ignored, 2);
}

// Corrupt still expects a complete frame, but one whose bytes do not sum to zero; None expects no
// frame at all.
enum class Expect { Reply, None, Corrupt };

struct Step {
    Bytes request;
    Expect expect;
    size_t storedLength = 0;  // checked when not 0
};

// Selectors count requests from the start of the simulator, so the order and number of steps
// decide which one a fault hits.
struct FaultCase {
    const char* name;
    std::vector<std::string> options;
    std::vector<Step> steps;
};

// Each covers exactly one 64-byte row. Their bytes differ, so one sent after the other is a new
// request and not a retry.
const Bytes kErase200 = {0x03, 64, 0x00, 0x02, 0x00};
const Bytes kErase240 = {0x03, 64, 0x40, 0x02, 0x00};

// Found by GoogleTest through argument-dependent lookup; without it, a failing case would be
// printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FaultOption : public testing::TestWithParam<FaultCase> {};

// Tier of FaultOption: device
TEST_P(FaultOption, ShapesTheReplies) {
    const FaultCase& c = GetParam();
    SimulatedDevice dev(c.options);
    Line line(dev.PortPath());
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        line.Send(Frame(step.request));
        // Silence has to be waited out in full, so steps without a reply use the shorter time-out.
        auto reply = line.ReadFrame(step.expect == Expect::None ? 300 : 1000);
        if (step.expect == Expect::None) {
            EXPECT_FALSE(reply) << "step " << i;
            continue;
        }
        ASSERT_TRUE(reply) << "step " << i;
        EXPECT_EQ(reply->sumsToZero, step.expect == Expect::Reply) << "step " << i;
        if (step.storedLength != 0) {
            EXPECT_EQ(reply->stored.size(), step.storedLength) << "step " << i;
        }
    }
    dev.Stop();
    // Requests that get no reply and retries are logged too, so the count equals the steps.
    EXPECT_EQ(dev.Requests().size(), c.steps.size()) << "every request is logged";
}

INSTANTIATE_TEST_SUITE_P(
    BootloaderSim, FaultOption,
    testing::Values(
        FaultCase{"Silent", {"--silent"}, {{kVersion, Expect::None}, {kErase200, Expect::None}}},
        FaultCase{"AnswerFrom",
                  {"--answer-from", "3"},
                  {{kVersion, Expect::None}, {kVersion, Expect::None}, {kVersion, Expect::Reply, 5}}},
        // The second erase request is the one at 0x240: a retry of the
        // first (the same bytes as the request before) is not counted, and the
        // retry of the selected one is answered.
        FaultCase{"DropByCommand",
                  {"--drop-reply", "3:2"},
                  {{kErase200, Expect::Reply},
                   {kErase200, Expect::Reply},
                   {kVersion, Expect::Reply},
                   {kErase240, Expect::None},
                   {kErase240, Expect::Reply}}},
        FaultCase{"CorruptOverall",
                  {"--corrupt-reply", "2"},
                  {{kVersion, Expect::Reply}, {kVersion, Expect::Corrupt, 5}, {kVersion, Expect::Reply}}},
        FaultCase{
            "VersionLength", {"--version-length", "7"}, {{kVersion, Expect::Reply, 8}, {kErase200, Expect::Reply, 3}}},
        FaultCase{"ReplyLength",
                  {"--reply-length", "300"},
                  {{kVersion, Expect::Reply, 301}, {kErase200, Expect::Reply, 301}}},
        FaultCase{"Noise", {"--noise", "200"}, {{kVersion, Expect::Reply, 5}, {kErase200, Expect::Reply, 3}}},
        // The copy comes right behind the reply, where the next request's
        // reply is awaited.
        FaultCase{"Duplicate",
                  {"--duplicate-reply", "1"},
                  {{kVersion, Expect::Reply, 5}, {kErase200, Expect::Reply, 5}}},
        // The erase's retries, same bytes, fail too; another row still answers.
        FaultCase{"FailErase",
                  {"--fail-erase", "3:2"},
                  {{kErase200, Expect::Reply},
                   {kErase240, Expect::None},
                   {kErase240, Expect::None},
                   {kErase240, Expect::None},
                   {kErase200, Expect::Reply}}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// A lost request is not carried out, but its retry is; a failed request is
// never carried out nor answered, however often it comes, while others are.
TEST(BootloaderSim, LostAndFailedRequestsAreNotCarriedOut) {
    SimulatedDevice dev({"--lose-request", "5:1", "--fail-request", "5:2"});
    Line line(dev.PortPath());
    const Bytes lost = {0x05, 1, 0x80, 0x00, 0x00, 0x11};
    const Bytes failed = {0x05, 1, 0x88, 0x00, 0x00, 0x22};
    const Bytes other = {0x05, 1, 0x90, 0x00, 0x00, 0x33};
    const std::pair<Bytes, bool> steps[] = {{lost, false},   {lost, true},   {failed, false},
                                            {failed, false}, {other, true}, {failed, false}};
    for (const auto& [request, answered] : steps) {
        line.Send(Frame(request));
        EXPECT_EQ(line.ReadFrame(answered ? 1000 : 300).has_value(), answered) << int(request[2]);
    }
    dev.Stop();
    auto mem = dev.Memory();
    EXPECT_EQ(mem[0xF00080], 0x11);
    EXPECT_EQ(mem[0xF00088], 0xFF);
    EXPECT_EQ(mem[0xF00090], 0x33);
}

TEST(BootloaderSim, LateReplyAnswersTheNextRequest) {
    SimulatedDevice dev({"--late-reply", "1", "--late-ms", "400"});
    Line line(dev.PortPath());
    const auto start = Clock::now();
    line.Send(Frame(kVersion));
    // The reply is due 400 ms after the request arrived, so 280 ms passes in silence. The erase
    // reply is then queued behind it, because replies leave in the order they were queued.
    EXPECT_FALSE(line.ReadFrame(280));
    line.Send(Frame(kErase200));  // the tool's next request
    auto first = line.ReadFrame();
    ASSERT_TRUE(first);
    EXPECT_GE(MsSince(start), 350);
    EXPECT_EQ(first->stored.size(), 5u) << "the held-back version reply comes first";
    auto second = line.ReadFrame();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->stored[0], 0x03);
}

// Each late reply keeps its own delay, and a slow one its own pace.
TEST(BootloaderSim, LateAndSlowRepliesKeepTheirOwnTimes) {
    SimulatedDevice dev({"--late-reply", "1@300", "--late-reply", "2@100", "--slow-reply", "3@30"});
    Line line(dev.PortPath());
    for (int expectedMs : {300, 100}) {
        const auto sent = Clock::now();
        line.Send(Frame(kVersion));
        ASSERT_TRUE(line.ReadFrame(2000));
        EXPECT_GE(MsSince(sent), expectedMs - 20);
    }
    line.Send(Frame(kErase200));
    ASSERT_TRUE(line.ReadByte(1000));
    const auto firstByte = Clock::now();
    const Bytes rest = line.ReadFor(250);
    EXPECT_EQ(rest.size(), 5u) << "0F 03 00 FD 04 after the first 0F";
    EXPECT_GE(MsSince(firstByte), 4 * 30);
}

// A reset at a request: neither carried out nor answered, and nothing heard
// for the time given; then the device answers again.
TEST(BootloaderSim, AResetDeviceIsDeafForAWhile) {
    SimulatedDevice dev({"--deaf-at", "2@500"});
    Line line(dev.PortPath());
    const Bytes write = {0x05, 1, 0x80, 0x00, 0x00, 0x11};
    line.Send(Frame(kVersion));
    EXPECT_TRUE(line.ReadFrame());
    const auto reset = Clock::now();
    line.Send(Frame(write));
    EXPECT_FALSE(line.ReadFrame(100));
    line.Send(Frame(write));
    EXPECT_FALSE(line.ReadFrame(100)) << "deaf";
    std::this_thread::sleep_until(reset + std::chrono::milliseconds(600));
    line.Send(Frame(write));
    EXPECT_TRUE(line.ReadFrame());
    dev.Stop();
    EXPECT_EQ(dev.Requests().size(), 3u) << "what the deaf device did not hear is not logged";
    EXPECT_EQ(dev.Memory()[0xF00080], 0x11);
}

TEST(BootloaderSim, HangupClosesTheLine) {
    SimulatedDevice dev({"--hangup-after", "0:2"});
    Line line(dev.PortPath());
    line.Send(Frame(kVersion));
    ASSERT_TRUE(line.ReadFrame());
    // The erase between the two version requests is essential: sent back to back they would have
    // the same bytes, the second would count as a retry, and 0:2 would never be met.
    line.Send(Frame(kErase200));
    ASSERT_TRUE(line.ReadFrame());
    line.Send(Frame(kVersion));
    pollfd pfd{line.Fd(), POLLIN, 0};
    ASSERT_EQ(poll(&pfd, 1, 2000), 1);
    // poll reports POLLHUP although only POLLIN was asked for.
    EXPECT_TRUE(pfd.revents & POLLHUP);
    uint8_t b = 0;
    errno = 0;
    ssize_t got = read(line.Fd(), &b, 1);
    EXPECT_TRUE(got == 0 || (got < 0 && errno == EIO)) << got << " " << errno;
    // The simulator closes the line first and writes the memory dump and the END line afterwards,
    // so the log is read only once the process has gone.
    for (int i = 0; i < 200 && dev.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(dev.Running());
    auto lines = dev.LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "END hangup");
    EXPECT_EQ(dev.Memory().size(), 0x2000u + 256 + 8 + 14);
}

// On a shared machine another test's kill of a stale process id, or a kill
// by name, may reach a device that a test is still using.
TEST(BootloaderSim, PlaysOnThroughAStrangersStopAndEndsAtItsOwners) {
    SimulatedDevice dev;
    const pid_t stranger = fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        kill(dev.Pid(), SIGTERM);
        _exit(0);
    }
    waitpid(stranger, nullptr, 0);
    const std::string stray = "STRAY " + std::to_string(SIGTERM) + " " + std::to_string(stranger);
    const auto logged = [&] {
        const auto lines = dev.LogLines();
        return std::find(lines.begin(), lines.end(), stray) != lines.end();
    };
    ASSERT_TRUE(Eventually(logged, 5000)) << "no " << stray;
    ASSERT_TRUE(dev.Running());
    Line line(dev.PortPath());
    line.Send(Frame(kVersion));
    EXPECT_TRUE(line.ReadFrame());
    dev.Stop();
    EXPECT_EQ(dev.LogLines().back(), "END signal");
    EXPECT_FALSE(dev.Memory().empty());
}

TEST(BootloaderSim, BabbleNeverFormsAFrame) {
    SimulatedDevice dev({"--babble-from", "2"});
    Line line(dev.PortPath());
    line.Send(Frame(kVersion));
    ASSERT_TRUE(line.ReadFrame());
    line.Send(Frame(kVersion));
    Bytes stream = line.ReadFor(400);
    line.Send(Frame(kVersion));
    Bytes more = line.ReadFor(200);
    // The parts are joined so that a start pair split between the two reads would be noticed as
    // well.
    stream.insert(stream.end(), more.begin(), more.end());
    EXPECT_GT(stream.size(), 200u) << "about 960 bytes a second";
    for (size_t i = 1; i < stream.size(); ++i)
        ASSERT_FALSE(stream[i - 1] == 0x0F && stream[i] == 0x0F) << "start pair at " << i;
    dev.Stop();
    EXPECT_EQ(dev.Requests().size(), 3u);
}

TEST(BootloaderSim, BaudPacesRepliesAtLineSpeed) {
    // 100 data bytes of zero and a zero checksum: 104 bytes on the wire.
    SimulatedDevice dev({"--baud", "9600", "--reply-length", "100"});
    Line line(dev.PortPath());
    line.Send(Frame(kVersion));
    // The clock starts at the first byte, which leaves 103 of the 104: two start bytes, 100 data
    // bytes, the checksum and the end byte, none of them escaped.
    ASSERT_TRUE(line.ReadByte(1000));
    const auto start = Clock::now();
    int rest = 0;
    while (rest < 103 && line.ReadByte(2000)) ++rest;
    const long long ms = MsSince(start);
    ASSERT_EQ(rest, 103);
    // 1.04 ms a byte would give 107 ms; the bounds only catch "all at once"
    // and "far too slow". The bytes keep to absolute deadlines, so a late
    // wake-up of the simulator bunches them rather than adding up.
    EXPECT_GT(ms, 80);
    EXPECT_LT(ms, 1000);

    // A request counts as received when its last byte would have arrived: 250
    // data bytes take about 270 ms on the line however fast the pty is.
    Bytes big = {0x05, 250, 0x00, 0x00, 0x00};
    // Five header bytes and 250 data bytes. With the start pair, one escape for the command byte,
    // the checksum and the end byte, 260 bytes go out, about 271 ms at 9600 baud.
    big.resize(255, 0x20);
    const auto sent = Clock::now();
    line.Send(Frame(big));
    ASSERT_TRUE(line.ReadByte(1000));
    EXPECT_GT(MsSince(sent), 220);
}

TEST(BootloaderSim, LogTimesTellWhenARequestWasWholeAndItsReplyLeft) {
    SimulatedDevice dev({"--baud", "9600", "--log-times"});
    Line line(dev.PortPath());
    const auto sent = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    line.Send(Frame(kVersion));     // 6 bytes on the wire
    ASSERT_TRUE(line.ReadFrame());  // 8 bytes on the wire
    dev.Stop();
    long long arrived = 0, left = 0;
    for (const std::string& l : dev.LogLines()) {
        std::istringstream fields(l);
        std::string event;
        int number = 0;
        long long ns = 0;
        // Lines of other events are parsed too, but the event name and request number below filter
        // them out.
        fields >> event >> number >> ns;
        if (event == "ARRIVED" && number == 1) arrived = ns;
        if (event == "SENT" && number == 1) left = ns;
    }
    // Ten bit times per byte in whole nanoseconds, rounded down as in the simulator, so the lower
    // bounds need no tolerance.
    constexpr long long kByteNs = 10'000'000'000LL / 9600;
    // Steady time is the simulator's monotonic clock.
    EXPECT_GE(arrived - sent, 6 * kByteNs);
    // The last reply byte is due eight byte times after the request became whole, and SENT is
    // stamped after the write.
    EXPECT_GE(left - arrived, 8 * kByteNs);
    EXPECT_LT(left - arrived, 8 * kByteNs + 2'000'000'000);
}

TEST(BootloaderSim, SurvivesThePortBeingReopenedAndLogsBeforeAKill) {
    SimulatedDevice dev;
    for (int round = 0; round < 3; ++round) {
        // Closed at the end of each round, so every round reopens the port. The simulator keeps
        // its own descriptor on it, and the line does not hang up in between.
        Line line(dev.PortPath());
        line.Send(Frame(kVersion));
        ASSERT_TRUE(line.ReadFrame()) << "round " << round;
    }
    dev.Kill();
    // Each request is logged before its reply is queued, so three replies read mean three requests
    // already in the log.
    EXPECT_EQ(dev.Requests().size(), 3u);
}

}  // namespace
