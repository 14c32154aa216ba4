// The report rate at the x87 precision that the program's entry point sets.
// Windows starts a process at 53 bits; a quotient rounded to 53 bits can
// land on a tie that the full 64-bit quotient does not reach.
#include <gtest/gtest.h>

#include "../platform/win32/x87_precision.h"
#include "report.h"

namespace {

#if defined(__i386__) || defined(__x86_64__)

unsigned short ControlWord() {
  unsigned short word;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  return word;
}

void SetControlWord(unsigned short word) { __asm__ volatile("fldcw %0" : : "m"(word)); }

// In a function of its own: fninit empties the x87 register stack, which the
// calling convention leaves empty at a call.
[[gnu::noinline]] void SetEntryPrecision() { SetFullX87Precision(); }

const unsigned short PrecisionControl = 0x0300;  // 0x0200: 53 bits, 0x0300: 64 bits
const unsigned short WindowsStartControlWord = 0x027F;

TEST(RatePrecisionTest, TiesComeFromTheFullQuotientAtTheEntryPointsPrecision) {
  struct PrecisionCase {
    LONGLONG frequency;
    LONGLONG interval;
    LONG rate;    // from the 64-bit quotient
    LONG rate53;  // from a quotient rounded to 53 bits: the tie, then even
  };
  // A counter of 2^60 ticks a second or more: the quotient's bits beyond the
  // 53rd decide.
  const PrecisionCase cases[] = {
      {(1LL << 61) + (1LL << 59) + 1, 1LL << 60, 3, 2},                // 2.5 + 2^-60
      {(1LL << 61) + (1LL << 60) + (1LL << 59) - 1, 1LL << 60, 3, 4},  // 3.5 - 2^-60
  };
  const unsigned short saved = ControlWord();
  LONG at53[2], atEntry[2];
  SetControlWord(WindowsStartControlWord);
  for (int i = 0; i < 2; ++i) at53[i] = ComputeRateHz(cases[i].frequency, cases[i].interval);
  SetEntryPrecision();
  const unsigned short entryWord = ControlWord();
  for (int i = 0; i < 2; ++i) atEntry[i] = ComputeRateHz(cases[i].frequency, cases[i].interval);
  SetControlWord(saved);

  EXPECT_EQ(entryWord & PrecisionControl, PrecisionControl);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(testing::Message() << cases[i].frequency << " / " << cases[i].interval);
    // Shows that the case tells the two precisions apart on this machine.
    EXPECT_EQ(at53[i], cases[i].rate53);
    EXPECT_EQ(atEntry[i], cases[i].rate);
  }
}

#endif

}  // namespace
