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

// Tier of ReplyAlignment: device
TEST_P(ReplyAlignment, UpdatedOnlyWhenTheDeviceHoldsTheImage) {
    const FaultedUpdate update = GetParam().update();
    const FaultedOutcome outcome = RunFaultedUpdate(update);
    EXPECT_EQ(JudgeOutcome(update, outcome), "") << Describe(update);
    EXPECT_EQ(outcome.updated, MustSucceed(update)) << outcome.status;
}

INSTANTIATE_TEST_SUITE_P(Updates, ReplyAlignment, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<AlignmentCase>& info) { return std::string(info.param.name); });

}  // namespace
