#include "update/UpdateEvents.h"

#include <algorithm>
#include <optional>

#include "link/BootloaderCommands.h"
#include "update/LineTime.h"

namespace {

UpdateEvents* following = nullptr;

// The update under way, from its handshake on.
struct UnderWay {
    LineTime lineTime;
    UpdateTally tally;
    // The link's count of attempts sent again when it began.
    uint32_t retriedBefore = RetriedAttempts;
};
std::optional<UnderWay> underWay;

UpdateTally TallySoFar() {
    if (!underWay) return {};
    UpdateTally tally = underWay->tally;
    tally.retriedAttempts = RetriedAttempts - underWay->retriedBefore;
    return tally;
}

void TellProgress() {
    if (following == nullptr || !underWay) return;
    UpdateProgress progress;
    progress.totalMs = static_cast<long long>(underWay->lineTime.TotalMs());
    progress.doneMs = std::min(static_cast<long long>(underWay->lineTime.DoneMs()), progress.totalMs);
    progress.tally = TallySoFar();
    following->ProgressMade(progress);
}

}  // namespace

void FollowUpdate(UpdateEvents& events) { following = &events; }

void ReportUpdateBegun() { underWay.emplace(); }

void ReportStep(const char* step) {
    if (underWay) underWay->lineTime.StepBegun(step);
    if (following != nullptr) following->StepBegun(step, TallySoFar());
    TellProgress();
}

void ReportHandshakeRound(int round, int rounds) {
    if (following != nullptr) following->HandshakeRound(round, rounds);
}

void ReportVersionReply(const std::string& reply) {
    if (underWay) underWay->tally.bootloaderVersion = reply;
}

void ReportEraseDone() {
    if (underWay) underWay->lineTime.EraseDone();
    TellProgress();
}

void ReportBlockWritten(int bytes) {
    if (underWay) {
        underWay->lineTime.BlockWritten();
        ++underWay->tally.blocks;
        underWay->tally.bytes += bytes;
    }
    if (following != nullptr) following->BlockWritten(bytes);
    TellProgress();
}

void ReportProblem(const std::string& text) {
    if (following != nullptr) following->ProblemFound(text);
}

void ReportUpdateEnded(UpdateOutcome& outcome) {
    outcome.tally = TallySoFar();
    if (following != nullptr) following->UpdateEnded(outcome);
}
