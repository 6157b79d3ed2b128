// The starts the decoding for one frame may make: each kind of redo within
// its budget is made; one past it sends the decoding to take what comes,
// from the keyframe before, then from the file's start, and at last to the
// nearest frame; memory that stays short ends as a lost video.
#include "platform/media/redo_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using media::NextStart;
using media::Redo;
using media::RedoTries;

RedoTries made(Redo kind, int count, int plain = 0) {
  RedoTries t;
  t.made[static_cast<std::size_t>(kind)] = count;
  t.plain = plain;
  return t;
}

struct PlanCase {
  const char* name;
  Redo kind;
  RedoTries tries;
  NextStart next;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

constexpr media::RedoBudgets kB = media::kRedoBudgets;

const PlanCase kPlanCases[] = {
    // Each budget, its last redo and the one past it.
    {"ExactAgainLast", Redo::ExactAgain, made(Redo::ExactAgain, kB.exactAgain - 1), NextStart::AsAsked},
    {"ExactAgainSpent", Redo::ExactAgain, made(Redo::ExactAgain, kB.exactAgain),
     NextStart::PlainFromKeyBefore},
    {"AtItsGroupLast", Redo::AtItsGroup, made(Redo::AtItsGroup, kB.atItsGroup - 1), NextStart::AsAsked},
    {"AtItsGroupSpent", Redo::AtItsGroup, made(Redo::AtItsGroup, kB.atItsGroup),
     NextStart::PlainFromKeyBefore},
    {"FromKeyBeforeLast", Redo::FromKeyBefore, made(Redo::FromKeyBefore, kB.fromKeyBefore - 1),
     NextStart::AsAsked},
    {"FromKeyBeforeSpent", Redo::FromKeyBefore, made(Redo::FromKeyBefore, kB.fromKeyBefore),
     NextStart::PlainFromKeyBefore},
    {"AnewLast", Redo::Anew, made(Redo::Anew, kB.anew - 1), NextStart::AsAsked},
    {"AnewSpent", Redo::Anew, made(Redo::Anew, kB.anew), NextStart::PlainFromKeyBefore},
    {"AllocationLast", Redo::Allocation, made(Redo::Allocation, kB.allocation - 1), NextStart::AsAsked},
    {"AllocationSpent", Redo::Allocation, made(Redo::Allocation, kB.allocation), NextStart::Lost},
    // Memory short is retried three times for a frame, not a fourth.
    {"AllocationThirdRetry", Redo::Allocation, made(Redo::Allocation, 2), NextStart::AsAsked},
    {"AllocationFourthRetry", Redo::Allocation, made(Redo::Allocation, 3), NextStart::Lost},
    // Budgets are kept apart: one kind spent leaves another's redos.
    {"OtherKindSpent", Redo::ExactAgain, made(Redo::AtItsGroup, kB.atItsGroup), NextStart::AsAsked},
    // Once a decoding takes what comes, no redo is made; it ends short in
    // the next start, and then in the nearest frame.
    {"PlainNoRedo", Redo::ExactAgain, made(Redo::ExactAgain, 0, 1), NextStart::PlainFromFileStart},
    {"PlainEndedShort", Redo::EndedShort, made(Redo::ExactAgain, 0, 1), NextStart::PlainFromFileStart},
    {"FileStartEndedShort", Redo::EndedShort, made(Redo::ExactAgain, 0, 2), NextStart::NearestShown},
    {"FileStartAnew", Redo::Anew, made(Redo::Anew, 0, 2), NextStart::NearestShown},
    // Memory short counts on its own budget whatever was tried before.
    {"PlainAllocation", Redo::Allocation, made(Redo::Allocation, 0, 2), NextStart::AsAsked},
    {"PlainAllocationSpent", Redo::Allocation, made(Redo::Allocation, kB.allocation, 1),
     NextStart::Lost},
};

class RedoPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(RedoPlan, NextStart) {
  EXPECT_EQ(media::planRedo(GetParam().kind, GetParam().tries), GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(Cases, RedoPlan, ::testing::ValuesIn(kPlanCases),
                         [](const ::testing::TestParamInfo<PlanCase>& info) {
                           return std::string(info.param.name);
                         });

// Whatever redos a decoding asks for, in any order, the starts for one
// frame end: every kind asked without end comes to the nearest frame or a
// lost video within the sum of the budgets and the two plain starts.
TEST(RedoPlan, EveryRunOfRedosEnds) {
  const Redo kinds[] = {Redo::ExactAgain, Redo::AtItsGroup, Redo::FromKeyBefore,
                        Redo::Anew,       Redo::Allocation, Redo::EndedShort};
  const int bound = kB.exactAgain + kB.atItsGroup + kB.fromKeyBefore + kB.anew + kB.allocation + 3;
  for (unsigned pattern = 0; pattern < 729; ++pattern) {
    RedoTries tries;
    int starts = 0;
    unsigned p = pattern;
    for (;; ++starts) {
      ASSERT_LE(starts, bound) << "pattern " << pattern;
      const Redo kind = kinds[p % 6];
      p = p / 6 + pattern % 7;  // a different kind next, by the pattern
      const NextStart next = media::planRedo(kind, tries);
      if (next == NextStart::NearestShown || next == NextStart::Lost) break;
      media::noteStart(kind, next, tries);
    }
  }
}

// A budget counts what was made: with every count zero, each kind is made.
TEST(RedoPlan, FreshTriesMakeEveryRedo) {
  for (Redo kind : {Redo::ExactAgain, Redo::AtItsGroup, Redo::FromKeyBefore, Redo::Anew,
                    Redo::Allocation})
    EXPECT_EQ(media::planRedo(kind, RedoTries{}), NextStart::AsAsked);
  EXPECT_EQ(media::planRedo(Redo::EndedShort, RedoTries{}), NextStart::PlainFromKeyBefore);
}

}  // namespace
