/*
 * Adds up pre-order copies by name in fold steps that take a tally by value and hand it back, and
 * supplies a strict number reader and an ordering of identifier pairs.
 */
#include "orders/ordertally.h"

#include <utility>

CTally TallyCountsOfKind::operator()(CTally tally, const CPreOrderItems& entries) const {
  for (const auto& [name, count] : TotalPreOrderCopies(entries, kind)) tally[name] = AddCopies(tally[name], count);
  return tally;
}

CTwoLevelTally TallyCountsOfKindByName::operator()(CTwoLevelTally tally,
                                                   const CPreOrderItems& entries) const {
  for (const auto& [name, count] : TotalPreOrderCopies(entries, kind)) {
    // Both look-ups create what is missing, with a count of 0, so a name's first copies need no
    // special case.
    int32_t& total = tally[name][CString()];
    total = AddCopies(total, count);
  }
  return tally;
}

CTwoLevelTally MakeTallySeed(int32_t count) {
  CTwoLevelTally seed;
  seed[CString()][CString()] = count;
  return seed;
}

namespace {

bool OrderTallyIsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

}  // namespace

uint32_t ParseStrictUnsigned(const CString& text) {
  const std::u16string_view view = text.View();
  size_t at = 0;
  while (at < view.size() && OrderTallyIsSpace(view[at])) ++at;
  bool negative = false;
  if (at < view.size() && (view[at] == u'+' || view[at] == u'-')) negative = view[at++] == u'-';
  const size_t digits = at;
  uint64_t value = 0;
  for (; at < view.size() && view[at] >= u'0' && view[at] <= u'9'; ++at) {
    value = value * 10 + uint64_t(view[at] - u'0');
    // Tested after each digit, so value cannot outgrow its 64 bits however long the text is;
    // 4294967296 gives 0.
    if (value > 0xFFFFFFFFu) return 0;
  }
  if (at == digits || at != view.size()) return 0;
  const uint32_t number = uint32_t(value);
  // Unsigned subtraction wraps, so "-1" gives 4294967295.
  return negative ? 0u - number : number;
}

bool IdPairLess(const CIdPair& a, const CIdPair& b) {
  if (a.first < b.first) return true;
  if (b.first < a.first) return false;
  return a.second < b.second;
}
