// Whole updates against a simulated device whose replies come late, get lost
// or garbled, while another request is never carried out: a reply that came
// after its attempt gave up must never acknowledge a later request, so each
// update ends "updated" with the image on the device, or fails where the
// device failed.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/reliability/FaultedUpdate.h"
#include "tests/support/TestImage.h"

namespace {

struct AlignmentCase {
    const char* name;
    // Built once the image is loaded: selectors at the end of a pass count
    // its blocks.
    std::function<FaultedUpdate()> update;
};

void PrintTo(const AlignmentCase& c, std::ostream* os) { *os << c.name; }

std::string LastProgramWrite() { return "2:" + std::to_string(PlanProgramPass().blocks.size()); }
std::string LastEepromWrite() { return "5:" + std::to_string(PlanEepromPass().blocks.size()); }

using F = LineFault;

const AlignmentCase kCases[] = {
    // The case a user met: the fifth erase's reply came after the time-out,
    // and the eighth erase was then never carried out.
    {"LateEraseThenAnEraseNeverCarriedOut", [] { return FaultedUpdate{{{F::Late, "3:5"}, {F::NeverCarriedOut, "3:8"}}}; }},
    // The version reply so late that two attempts give up on it.
    {"LateVersionThenTheFirstEraseNeverCarriedOut",
     [] { return FaultedUpdate{{{F::Late, "0:1"}, {F::NeverCarriedOut, "3:1"}}, 600}; }},
    {"LostRequestThenLateWriteThenAWriteNeverCarriedOut",
     [] { return FaultedUpdate{{{F::LostRequest, "2:5"}, {F::Late, "2:10"}, {F::NeverCarriedOut, "2:40"}}}; }},
    {"LateLastWriteThenTheFirstEepromWriteNeverCarriedOut",
     [] { return FaultedUpdate{{{F::Late, LastProgramWrite()}, {F::NeverCarriedOut, "5:1"}}}; }},
    {"GarbledThenLateEepromWriteThenOneNeverCarriedOut",
     [] { return FaultedUpdate{{{F::Garbled, "5:2"}, {F::Late, "5:3"}, {F::NeverCarriedOut, "5:9"}}}; }},
    {"LateEepromWriteThenTheFinishNeverCarriedOut",
     [] { return FaultedUpdate{{{F::Late, LastEepromWrite()}, {F::NeverCarriedOut, "6:1"}}}; }},
    // Every pass disturbed, nothing that cannot be made good by a retry.
    {"EveryPassDisturbedAndMadeGood",
     [] {
         return FaultedUpdate{{{F::Late, "0:1"},
                               {F::LostRequest, "3:1"},
                               {F::Late, "3:60"},
                               {F::LostReply, "3:120"},
                               {F::Garbled, "2:1"},
                               {F::Late, "2:500"},
                               {F::Late, "2:501"},
                               {F::LostRequest, LastProgramWrite()},
                               {F::Late, "5:1"},
                               {F::LostReply, LastEepromWrite()},
                               {F::Late, "6:1"}},
                              450};
     }},
};

class ReplyAlignment : public testing::TestWithParam<AlignmentCase> {
protected:
    void SetUp() override { ASSERT_EQ(LoadBuiltInImage(), 0); }
};

// Tier of ReplyAlignment: device slow
TEST_P(ReplyAlignment, UpdatedOnlyWhenTheDeviceHoldsTheImage) {
    const FaultedUpdate update = GetParam().update();
    const FaultedOutcome outcome = RunFaultedUpdate(update);
    EXPECT_EQ(JudgeOutcome(update, outcome), "") << Describe(update);
    EXPECT_EQ(outcome.updated, MustSucceed(update)) << outcome.status;
}

INSTANTIATE_TEST_SUITE_P(Updates, ReplyAlignment, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AlignmentCase>& info) { return std::string(info.param.name); });

// The faults of a line that takes a character's time both ways: a stale
// reply (sent twice, or later than the tool listens after a retry) must not
// be taken for a later request's, or every acknowledgement after it is one
// request behind until a lost request is "acknowledged" by its
// predecessor's reply. Request numbers without a command count the update's
// requests from 1: two version requests come before the first erase.
std::string Overall(long n) { return std::to_string(n); }
long BeforeProgram() { return 2 + 120; }
long BeforeEeprom() { return BeforeProgram() + static_cast<long>(PlanProgramPass().blocks.size()); }

FaultedUpdate AtLineSpeed(std::vector<PlacedFault> faults) { return FaultedUpdate{std::move(faults), 400, 9600}; }

const AlignmentCase kStaleCases[] = {
    {"DuplicatedWriteReplyThenALostWrite",
     [] { return AtLineSpeed({{F::Duplicated, "2:20"}, {F::LostRequest, "2:120"}}); }},
    {"DuplicatedEraseReplyThenALostErase",
     [] { return AtLineSpeed({{F::Duplicated, "3:5"}, {F::LostRequest, "3:105"}}); }},
    {"TwoLateEraseRepliesThenALostErase",
     [] {
         return AtLineSpeed({{F::Late, Overall(2 + 10)}, {F::Late, Overall(2 + 11), 1500}, {F::LostRequest, "3:40"}});
     }},
    {"TwoLateWriteRepliesThenALostWrite",
     [] {
         return AtLineSpeed({{F::Late, Overall(BeforeProgram() + 10)},
                             {F::Late, Overall(BeforeProgram() + 11), 1500},
                             {F::LostRequest, "2:60"}});
     }},
    {"TwoLateEepromRepliesThenALostEepromWrite",
     [] {
         return AtLineSpeed({{F::Late, Overall(BeforeEeprom() + 2)},
                             {F::Late, Overall(BeforeEeprom() + 3), 1500},
                             {F::LostRequest, "5:15"}});
     }},
    {"LateThenDuplicatedThenALostWrite",
     [] { return AtLineSpeed({{F::Late, "2:10"}, {F::Duplicated, "2:30"}, {F::LostRequest, "2:80"}}); }},
    {"DuplicatedLastEepromReplyThenTheFinishLost",
     [] { return AtLineSpeed({{F::Duplicated, LastEepromWrite()}, {F::LostRequest, "6:1"}}); }},
};

class StaleReplies : public testing::TestWithParam<AlignmentCase> {
protected:
    void SetUp() override { ASSERT_EQ(LoadShortImage(), 0); }
};

// Tier of StaleReplies: device slow
TEST_P(StaleReplies, NeverTakenForALaterRequest) {
    const FaultedUpdate update = GetParam().update();
    const FaultedOutcome outcome = RunFaultedUpdate(update);
    EXPECT_EQ(JudgeOutcome(update, outcome), "") << Describe(update);
    if (!MayFail(update)) {
        EXPECT_TRUE(outcome.updated) << outcome.status;
    }
}

INSTANTIATE_TEST_SUITE_P(AtLineSpeed, StaleReplies, testing::ValuesIn(kStaleCases),
                         [](const testing::TestParamInfo<AlignmentCase>& info) { return std::string(info.param.name); });

}  // namespace
