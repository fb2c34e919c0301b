/*
 * Builds the request sequences a test expects and holds them against the device's log. Both sides
 * are first folded into groups, Expected from the steps and Logged from the log's lines, because a
 * retry and a second wanted request with the same bytes look alike there. CompareWithLog then
 * walks the two lists in step, checking what arrived and whether its count lies within the summed
 * limits, and RetriesIn counts the surplus over the same groups. The program and EEPROM steps are
 * planned from the image table at the moment of the call, so the image must be loaded first.
 */
#include "tests/support/ExpectedRequests.h"

#include <cstdio>
#include <sstream>

#include "tests/support/TestImage.h"

namespace {

// Leaves minSends and maxSends at their defaults, so the request may arrive 1 to
// kAttemptsPerCommand times unless a caller narrows that.
ExpectedStep Request(std::vector<uint8_t> bytes) {
    ExpectedStep step;
    step.bytes = std::move(bytes);
    return step;
}

// The address goes out low byte first in three bytes, so 0x001FC0 becomes C0 1F 00; bits above the
// 24th are dropped. The data follows this five-byte head.
ExpectedStep BlockWrite(uint8_t command, uint8_t blocks, uint32_t address, const uint8_t* data, size_t length) {
    std::vector<uint8_t> bytes{command, blocks, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address >> 16)};
    bytes.insert(bytes.end(), data, data + length);
    return Request(std::move(bytes));
}

// A run of steps that the log cannot tell apart: the wake-up text, or the
// same request wanted once or more in a row, with the sends they allow.
struct Group {
    bool wake = false;
    std::vector<uint8_t> bytes;
    int least = 0;
    int most = 0;
};

// Two wake-ups match whatever their bytes; requests match only when all bytes are equal.
bool SameStep(const Group& group, bool wake, const std::vector<uint8_t>& bytes) {
    return group.wake == wake && (wake || group.bytes == bytes);
}

// Adjacent equal requests merge and their limits add up: the two version requests of Handshake
// become one group of least 2 and most 8, so 3 arrivals pass as one retry.
std::vector<Group> Expected(const ExpectedSteps& steps) {
    std::vector<Group> groups;
    for (const ExpectedStep& step : steps) {
        // Wake-up texts are written, never retried: each is a step of its own.
        if (step.wake || groups.empty() || !SameStep(groups.back(), false, step.bytes))
            groups.push_back({step.wake, step.bytes, 0, 0});
        groups.back().least += step.wake ? 1 : step.minSends;
        groups.back().most += step.wake ? 1 : step.maxSends;
    }
    return groups;
}

// The arrivals are counted in `least`; `most` stays 0 and is not read for logged groups. Lines
// tagged neither WAKE nor REQ are skipped and do not break a run of equal requests.
std::vector<Group> Logged(const std::vector<std::string>& log) {
    std::vector<Group> groups;
    for (const std::string& line : log) {
        std::istringstream words(line);
        std::string tag;
        words >> tag;
        const bool wake = tag == "WAKE";
        if (!wake && tag != "REQ") continue;
        std::vector<uint8_t> bytes;
        if (!wake) {
            int number = 0;
            // The word after REQ is a decimal number, read here only so that it is not taken for
            // the first byte.
            words >> number;
            // Ends at the line's end or at the first word that is not hexadecimal.
            for (unsigned value; words >> std::hex >> value;) bytes.push_back(static_cast<uint8_t>(value));
        }
        if (wake || groups.empty() || !SameStep(groups.back(), false, bytes)) groups.push_back({wake, bytes, 0, 0});
        ++groups.back().least;
    }
    return groups;
}

std::string Describe(const Group& group) {
    if (group.wake) return "the wake-up text";
    std::string text = "request";
    // Holds exactly one " %02X": a space, two digits and the terminator.
    char hex[4];
    for (uint8_t byte : group.bytes) {
        std::snprintf(hex, sizeof hex, " %02X", byte);
        text += hex;
    }
    return text;
}

}  // namespace

ExpectedStep WakeUp() {
    ExpectedStep step;
    step.wake = true;
    return step;
}

ExpectedStep VersionRequest() { return Request({0x00, 0x02}); }

ExpectedStep FinishRequest() { return Request({0x06, 0x01, 0x00, 0x00, 0x00, 0xFF}); }

ExpectedStep ProgramWriteRequest(uint32_t address, const std::vector<uint8_t>& data) {
    return BlockWrite(0x02, 1, address, data.data(), data.size());
}

// The block count is the data's size in a single byte, so the data must stay below 256 bytes.
ExpectedStep EepromWriteRequest(uint32_t address, const std::vector<uint8_t>& data) {
    return BlockWrite(0x05, static_cast<uint8_t>(data.size()), address, data.data(), data.size());
}

// The addresses step by one row: 0x0200, 0x0240 and so on to 0x1FC0 for the last, whose row ends
// just before 0x2000.
ExpectedSteps EraseRequests() {
    ExpectedSteps steps;
    for (int i = 0; i < kEraseCommands; ++i) {
        const uint32_t address = kFirstErasedAddress + static_cast<uint32_t>(kEraseRowBytes * i);
        steps.push_back(Request({0x03, static_cast<uint8_t>(kEraseRowBytes), static_cast<uint8_t>(address),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address >> 16)}));
    }
    return steps;
}

ExpectedSteps Handshake() { return {WakeUp(), VersionRequest(), VersionRequest()}; }

// The wake-up between rounds keeps their version requests in separate groups, so `sends` is
// checked for each round and not as a total.
ExpectedSteps HandshakeRounds(int rounds, int sends) {
    ExpectedSteps steps;
    for (int round = 0; round < rounds; ++round) {
        steps.push_back(WakeUp());
        steps.push_back(VersionRequest());
        if (sends > 0) steps.back().minSends = steps.back().maxSends = sends;
    }
    return steps;
}

ExpectedSteps ProgramRequests() {
    ExpectedSteps steps;
    for (const SentBlock& block : PlanProgramPass().blocks)
        steps.push_back(BlockWrite(0x02, 1, block.address, block.bytes, sizeof block.bytes));
    return steps;
}

ExpectedSteps EepromRequests() {
    ExpectedSteps steps;
    for (const SentBlock& block : PlanEepromPass().blocks)
        steps.push_back(BlockWrite(0x05, 8, block.address, block.bytes, sizeof block.bytes));
    return steps;
}

ExpectedSteps UndisturbedUpdate() {
    return Handshake() + EraseRequests() + ProgramRequests() + EepromRequests() + FinishRequest();
}

ExpectedSteps operator+(ExpectedSteps first, const ExpectedSteps& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

ExpectedSteps operator+(ExpectedSteps first, const ExpectedStep& then) {
    first.push_back(then);
    return first;
}

// Wake-up steps are changed too, without effect, since Expected counts each of them as one.
ExpectedSteps SentEach(ExpectedSteps steps, int sends) {
    for (ExpectedStep& step : steps) step.minSends = step.maxSends = sends;
    return steps;
}

// The step number in a message counts groups, not the entries of `expected`. The length checks
// come first because the later ones index both lists.
std::string CompareWithLog(const std::vector<std::string>& log, const ExpectedSteps& expected) {
    const std::vector<Group> wanted = Expected(expected);
    const std::vector<Group> got = Logged(log);
    for (size_t i = 0; i < wanted.size() || i < got.size(); ++i) {
        const std::string at = "at step " + std::to_string(i + 1) + " of " + std::to_string(wanted.size()) + ": ";
        if (i >= got.size()) return at + "the device received nothing more; expected " + Describe(wanted[i]);
        if (i >= wanted.size()) return at + "the device received " + Describe(got[i]) + " after the last expected";
        if (!SameStep(wanted[i], got[i].wake, got[i].bytes))
            return at + "the device received " + Describe(got[i]) + "; expected " + Describe(wanted[i]);
        if (got[i].least < wanted[i].least || got[i].least > wanted[i].most)
            return at + Describe(got[i]) + " arrived " + std::to_string(got[i].least) + " times in a row; expected " +
                   std::to_string(wanted[i].least) + " to " + std::to_string(wanted[i].most);
    }
    return {};
}

// Measured against the least wanted: a group wanting 2 that arrived 3 times adds 1. Groups beyond
// the shorter list are left out, and a group that arrived too seldom would lower the sum, so the
// result means something only after a clean comparison.
int RetriesIn(const std::vector<std::string>& log, const ExpectedSteps& expected) {
    const std::vector<Group> wanted = Expected(expected);
    const std::vector<Group> got = Logged(log);
    int retries = 0;
    for (size_t i = 0; i < wanted.size() && i < got.size(); ++i) retries += got[i].least - wanted[i].least;
    return retries;
}
