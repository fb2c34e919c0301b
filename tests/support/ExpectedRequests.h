#pragma once
// What the simulated device should receive, held against what it logged,
// telling the retries the time-out rules allow from faults.
//
// A reply that reaches the tool after its read time-out (a busy machine, a
// slow adapter), or with a bad checksum, makes the tool send the same request
// again, at once, within the command's attempts: that is lawful, and no test
// may count on it not happening. Everything else is a fault: a request or a
// wake-up text missing, added, out of order or with other bytes; a request
// sent more often than its attempts allow, or less often than a fault the
// device injected forces.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/UpdateFacts.h"

// One step of the conversation as the device logs it: the wake-up text, or a
// framed request.
struct ExpectedStep {
    bool wake = false;
    std::vector<uint8_t> bytes;  // the request's bytes, command first
    // How often the request arrives in a row: once, and once more for each
    // reply the tool did not take. A fault the device injects raises
    // minSends; a device that never answers makes both the attempts.
    int minSends = 1;
    int maxSends = kAttemptsPerCommand;
};
using ExpectedSteps = std::vector<ExpectedStep>;

ExpectedStep WakeUp();
ExpectedStep VersionRequest();
ExpectedStep FinishRequest();
// One block write of eight bytes: a program-memory write of one block, or a
// data-EEPROM write of eight blocks of one byte.
ExpectedStep ProgramWriteRequest(uint32_t address, const std::vector<uint8_t>& data);
ExpectedStep EepromWriteRequest(uint32_t address, const std::vector<uint8_t>& data);
// The erase pass: the 120 erase requests from 0x0200.
ExpectedSteps EraseRequests();
// The start of an update that nothing disturbs: the wake-up text, the
// version asked in the handshake and again at the tick.
ExpectedSteps Handshake();
// `rounds` handshake rounds in which no version reply counts: each the
// wake-up text and the version request, sent `sends` times (0: as the line
// allows).
ExpectedSteps HandshakeRounds(int rounds, int sends);
// The program-memory and the EEPROM pass over the loaded image.
ExpectedSteps ProgramRequests();
ExpectedSteps EepromRequests();
// A whole update of the loaded image that nothing disturbs: the handshake,
// the three passes and the finish.
ExpectedSteps UndisturbedUpdate();

ExpectedSteps operator+(ExpectedSteps first, const ExpectedSteps& then);
ExpectedSteps operator+(ExpectedSteps first, const ExpectedStep& then);

// Each request of `steps` arrives exactly `sends` times: a device that never
// answers leaves no reply to be late.
ExpectedSteps SentEach(ExpectedSteps steps, int sends);

// Empty when the device's log (SimulatedDevice::LogLines) holds `expected`;
// otherwise the first difference, in words.
std::string CompareWithLog(const std::vector<std::string>& log, const ExpectedSteps& expected);

// How many more times than `expected` asks the requests arrived: the lawful
// retries, once CompareWithLog has found no difference.
int RetriesIn(const std::vector<std::string>& log, const ExpectedSteps& expected);
