#include "tests/reliability/FaultedUpdate.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>

#include "tests/support/DeviceOnPort.h"
#include "tests/support/ExpectedRequests.h"
#include "tests/support/RecordingDisplay.h"
#include "tests/support/TestImage.h"
#include "tests/support/UpdateFacts.h"
#include "update/UpdateSequence.h"

namespace {

const char* Word(LineFault fault) {
    switch (fault) {
    case LineFault::Late: return "late";
    case LineFault::LostReply: return "lost reply";
    case LineFault::LostRequest: return "lost request";
    case LineFault::Garbled: return "garbled";
    case LineFault::NeverCarriedOut: return "never carried out";
    case LineFault::Duplicated: return "duplicated";
    case LineFault::Deaf: return "deaf";
    case LineFault::Slow: return "slow";
    }
    return "?";
}

bool IsFinish(const std::string& selector) { return selector.rfind("6:", 0) == 0; }

// Where a selector's request comes in an update: its pass, then its number.
std::pair<int, long> UpdateOrder(const std::string& selector) {
    const int command = std::stoi(selector);
    const long nth = std::stol(selector.substr(selector.find(':') + 1));
    const int pass = command == 0 ? 0 : command == 3 ? 1 : command == 2 ? 2 : command == 5 ? 3 : 4;
    return {pass, nth};
}

// How often the first request of the update that is never carried out
// arrives: every attempt meets silence, and then the update stops. All
// version requests are that request, in every handshake round and at the
// tick. 0 when there is none.
int SendsOfTheFirstNeverCarriedOut(const FaultedUpdate& update) {
    const PlacedFault* first = nullptr;
    for (const PlacedFault& placed : update.faults)
        if (placed.fault == LineFault::NeverCarriedOut &&
            (first == nullptr || UpdateOrder(placed.selector) < UpdateOrder(first->selector)))
            first = &placed;
    if (first == nullptr) return 0;
    return kAttemptsPerCommand * (UpdateOrder(first->selector).first == 0 ? kHandshakeRounds + 1 : 1);
}

// The fault's place as the simulator's option takes it: SELECTOR[@MS].
std::string PlaceText(const PlacedFault& placed) {
    return placed.selector + (placed.ms >= 0 ? "@" + std::to_string(placed.ms) : "");
}

}  // namespace

std::string Describe(const FaultedUpdate& update) {
    std::string text;
    for (const PlacedFault& placed : update.faults)
        text += (text.empty() ? "" : ", ") + std::string(Word(placed.fault)) + " " + PlaceText(placed);
    return text + " (late " + std::to_string(update.lateMs) + " ms" +
           (update.baud > 0 ? ", " + std::to_string(update.baud) + " baud" : "") + ")";
}

std::vector<std::string> SimulatorOptions(const FaultedUpdate& update) {
    std::vector<std::string> options = {"--late-ms", std::to_string(update.lateMs)};
    if (update.baud > 0) options.insert(options.end(), {"--baud", std::to_string(update.baud)});
    for (const PlacedFault& placed : update.faults) {
        switch (placed.fault) {
        case LineFault::Late: options.push_back("--late-reply"); break;
        case LineFault::LostReply: options.push_back("--drop-reply"); break;
        case LineFault::LostRequest: options.push_back("--lose-request"); break;
        case LineFault::Garbled: options.push_back("--corrupt-reply"); break;
        case LineFault::NeverCarriedOut:
            options.push_back(placed.selector.rfind("3:", 0) == 0 ? "--fail-erase" : "--fail-request");
            break;
        case LineFault::Duplicated: options.push_back("--duplicate-reply"); break;
        case LineFault::Deaf: options.push_back("--deaf-at"); break;
        case LineFault::Slow: options.push_back("--slow-reply"); break;
        }
        options.push_back(PlaceText(placed));
    }
    return options;
}

bool MustSucceed(const FaultedUpdate& update) {
    for (const PlacedFault& placed : update.faults)
        if (placed.fault == LineFault::NeverCarriedOut && !IsFinish(placed.selector)) return false;
    return true;
}

bool MayFail(const FaultedUpdate& update) {
    for (const PlacedFault& placed : update.faults) {
        const int ms = placed.ms >= 0 ? placed.ms : update.lateMs;
        if (placed.fault == LineFault::Deaf || (placed.fault == LineFault::Late && ms >= 700) ||
            (placed.fault == LineFault::Slow && placed.ms >= kReadTimeoutMs))
            return true;
    }
    return false;
}

FaultedOutcome RunFaultedUpdate(const FaultedUpdate& update) {
    ResetDisplay();
    FaultedOutcome outcome;
    DeviceOnPort port(SimulatorOptions(update));
    // Press "Upgrade software", then the timer's tick, as the window would.
    BeginUpdate();
    ContinueUpdateOnTick();
    port.device.Stop();
    outcome.status = Display().statusText;
    outcome.updated = outcome.status == kSuccessStatusText;
    if (!Display().outcomes.empty()) outcome.reason = Display().outcomes.back().reason;
    outcome.memory = CheckDeviceMemory(port.device.Memory());
    outcome.log = port.device.LogLines();
    std::map<std::string, std::vector<uint8_t>> requests;  // by the log's number
    std::map<std::vector<uint8_t>, int> carriedOut;  // times, by the request's bytes
    for (const std::string& line : outcome.log) {
        std::istringstream words(line);
        std::string tag, number, reason;
        words >> tag >> number;
        if (tag == "REQ") {
            std::vector<uint8_t>& bytes = requests[number];
            for (std::string byte; words >> byte;) bytes.push_back(static_cast<uint8_t>(std::stoi(byte, nullptr, 16)));
            ++carriedOut[bytes];
            continue;
        }
        words >> reason;
        if (tag != "NOREPLY") continue;
        if (reason == "fail-erase" || reason == "fail-request") ++outcome.neverCarriedOutSends;
        // The device did the work of every request it logged but these.
        if (reason != "drop" && reason != "overflow") --carriedOut[requests[number]];
    }
    for (const ExpectedStep& step : EraseRequests() + ProgramRequests() + EepromRequests() + FinishRequest())
        if (carriedOut[step.bytes] <= 0) {
            char text[64];
            std::snprintf(text, sizeof text, "command %u at %02X%02X%02X", step.bytes[0], step.bytes[4], step.bytes[3],
                          step.bytes[2]);
            outcome.notCarriedOut = step.bytes[0] == 6 ? "the finish" : text;
            break;
        }
    return outcome;
}

std::string JudgeOutcome(const FaultedUpdate& update, const FaultedOutcome& outcome) {
    if (outcome.updated && !outcome.memory.empty()) return "updated over a wrong device: " + outcome.memory;
    const bool mustSucceed = MustSucceed(update);
    if (outcome.updated && !mustSucceed) return "updated although a request was never carried out";
    if (!outcome.updated && outcome.status != "Programming error") return "ended with \"" + outcome.status + "\"";
    // The window shows success before the finish, whatever becomes of it.
    const bool finishMayFail = std::any_of(update.faults.begin(), update.faults.end(), [](const PlacedFault& placed) {
        return (placed.fault == LineFault::NeverCarriedOut || placed.fault == LineFault::Deaf) && IsFinish(placed.selector);
    });
    if (outcome.updated && !outcome.notCarriedOut.empty() && !(finishMayFail && outcome.notCarriedOut == "the finish"))
        return "updated, but the device never carried out " + outcome.notCarriedOut;
    if (!outcome.updated && mustSucceed && !MayFail(update)) return "failed, though every request could be carried out";
    // A deaf device does not log what it did not hear, and an update in
    // doubt may stop before it reaches the request never carried out.
    if (!outcome.updated && MayFail(update)) return "";
    if (std::any_of(update.faults.begin(), update.faults.end(),
                    [](const PlacedFault& placed) { return placed.fault == LineFault::Deaf; }))
        return "";
    // Only silence answers a request that is never carried out; a reply
    // taken for it belonged to another request.
    const int sends = SendsOfTheFirstNeverCarriedOut(update);
    if (outcome.neverCarriedOutSends != sends)
        return "the request never carried out arrived " + std::to_string(outcome.neverCarriedOutSends) +
               " times, not " + std::to_string(sends);
    return "";
}
