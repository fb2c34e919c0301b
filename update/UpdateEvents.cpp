#include "update/UpdateEvents.h"

#include <algorithm>
#include <optional>

#include "update/LineTime.h"

namespace {

UpdateEvents* following = nullptr;

// What the update under way has told since its handshake began.
struct UnderWay {
    LineTime lineTime;
    int blocks = 0;
    int bytes = 0;
};
std::optional<UnderWay> underWay;

void TellProgress() {
    if (following == nullptr || !underWay) return;
    const auto total = static_cast<long long>(underWay->lineTime.TotalMs());
    following->ProgressMade(std::min(static_cast<long long>(underWay->lineTime.DoneMs()), total), total);
}

}  // namespace

void FollowUpdate(UpdateEvents& events) { following = &events; }

void ReportUpdateBegun() { underWay.emplace(); }

void ReportStep(const char* step) {
    if (underWay) underWay->lineTime.StepBegun(step);
    if (following != nullptr) following->StepBegun(step);
    TellProgress();
}

void ReportEraseDone() {
    if (underWay) underWay->lineTime.EraseDone();
    TellProgress();
}

void ReportBlockWritten(int bytes) {
    if (underWay) {
        underWay->lineTime.BlockWritten();
        ++underWay->blocks;
        underWay->bytes += bytes;
    }
    if (following != nullptr) following->BlockWritten(bytes);
    TellProgress();
}

void ReportProblem(const std::string& text) {
    if (following != nullptr) following->ProblemFound(text);
}

void ReportUpdateEnded(UpdateOutcome& outcome) {
    if (underWay) {
        outcome.blocks = underWay->blocks;
        outcome.bytes = underWay->bytes;
    }
    if (following != nullptr) following->UpdateEnded(outcome);
}
