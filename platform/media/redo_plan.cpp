#include "platform/media/redo_plan.h"

namespace media {

int RedoBudgets::of(Redo kind) const {
  switch (kind) {
    case Redo::ExactAgain: return exactAgain;
    case Redo::AtItsGroup: return atItsGroup;
    case Redo::FromKeyBefore: return fromKeyBefore;
    case Redo::Anew: return anew;
    case Redo::Allocation: return allocation;
    case Redo::EndedShort: return 0;
  }
  return 0;
}

NextStart planRedo(Redo kind, const RedoTries& tries, const RedoBudgets& budgets) {
  // Memory short again and again: no other start would find more.
  if (kind == Redo::Allocation)
    return tries.of(kind) < budgets.of(kind) ? NextStart::AsAsked : NextStart::Lost;
  // Once a decoding takes what comes, no redo of another kind is made.
  if (tries.plain == 0 && tries.of(kind) < budgets.of(kind)) return NextStart::AsAsked;
  if (tries.plain == 0) return NextStart::PlainFromKeyBefore;
  if (tries.plain == 1) return NextStart::PlainFromFileStart;
  return NextStart::NearestShown;
}

void noteStart(Redo kind, NextStart next, RedoTries& tries) {
  switch (next) {
    case NextStart::AsAsked:
      ++tries.made[static_cast<std::size_t>(kind)];
      break;
    case NextStart::PlainFromKeyBefore:
      tries.plain = 1;
      break;
    case NextStart::PlainFromFileStart:
      tries.plain = 2;
      break;
    case NextStart::NearestShown:
    case NextStart::Lost:
      break;
  }
}

}  // namespace media
