// DECIMAL arithmetic. Intermediate results need up to about 290 bits, so they run on a small
// fixed-width integer and are rounded once, half to even, when they are fitted back into 96 bits.
#include <array>

#include "oleaut/varnumber.h"

using namespace oleaut;

namespace {

// Unsigned 512-bit integer, least significant limb first. Carries out of the top limb are lost, so
// callers must stay within the width; the largest case, a division's dividend, is 96 bits times at
// most 10^57, about 286 bits.
class Big {
 public:
  static constexpr int kLimbs = 16;

  Big() { limbs_.fill(0); }
  explicit Big(U128 v) : Big() {
    for (int i = 0; i < 4; ++i) limbs_[i] = uint32_t(v >> (32 * i));
  }

  bool IsZero() const {
    for (uint32_t l : limbs_)
      if (l) return false;
    return true;
  }
  bool FitsIn96() const {
    for (int i = 3; i < kLimbs; ++i)
      if (limbs_[i]) return false;
    return true;
  }
  // Limbs above the fourth are ignored, so Fit calls FitsIn96 before relying on this.
  U128 Low128() const {
    U128 v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 32) | limbs_[i];
    return v;
  }
  bool IsOdd() const { return limbs_[0] & 1; }

  int Compare(const Big& o) const {
    for (int i = kLimbs - 1; i >= 0; --i)
      if (limbs_[i] != o.limbs_[i]) return limbs_[i] < o.limbs_[i] ? -1 : 1;
    return 0;
  }
  void Add(const Big& o) {
    uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      carry += uint64_t(limbs_[i]) + o.limbs_[i];
      limbs_[i] = uint32_t(carry);
      carry >>= 32;
    }
  }
  // Requires *this >= o.
  void Subtract(const Big& o) {
    int64_t borrow = 0;
    for (int i = 0; i < kLimbs; ++i) {
      int64_t d = int64_t(limbs_[i]) - o.limbs_[i] - borrow;
      borrow = d < 0;
      limbs_[i] = uint32_t(d + (borrow << 32));
    }
  }
  void MulSmall(uint32_t m) {
    uint64_t carry = 0;
    for (int i = 0; i < kLimbs; ++i) {
      carry += uint64_t(limbs_[i]) * m;
      limbs_[i] = uint32_t(carry);
      carry >>= 32;
    }
  }
  void MulPow10(int n) {
    for (int i = 0; i < n; ++i) MulSmall(10);
  }
  // Divides in place and returns the remainder: 1234 by 10 leaves 123 and returns 4. Since rem
  // stays below d, each partial quotient fits in one limb.
  uint32_t DivSmall(uint32_t d) {
    uint64_t rem = 0;
    for (int i = kLimbs - 1; i >= 0; --i) {
      uint64_t cur = (rem << 32) | limbs_[i];
      limbs_[i] = uint32_t(cur / d);
      rem = cur % d;
    }
    return uint32_t(rem);
  }
  Big Times(const Big& o) const {
    Big r;
    for (int i = 0; i < kLimbs; ++i) {
      uint64_t carry = 0;
      if (!limbs_[i]) continue;
      for (int j = 0; i + j < kLimbs; ++j) {
        // The largest possible product plus both addends is exactly 2^64 - 1, so carry cannot
        // overflow.
        carry += uint64_t(limbs_[i]) * o.limbs_[j] + r.limbs_[i + j];
        r.limbs_[i + j] = uint32_t(carry);
        carry >>= 32;
      }
    }
    return r;
  }
  // Binary long division; returns the quotient and leaves the remainder in *rem.
  Big DivMod(const Big& d, Big* rem) const {
    Big q, r;
    for (int bit = kLimbs * 32 - 1; bit >= 0; --bit) {
      // r is below d before each shift, so a single subtraction is enough to bring it below d
      // again. The divisor must not be zero.
      r.ShiftLeft1();
      r.limbs_[0] |= (limbs_[bit / 32] >> (bit % 32)) & 1;
      if (r.Compare(d) >= 0) {
        r.Subtract(d);
        q.limbs_[bit / 32] |= 1u << (bit % 32);
      }
    }
    *rem = r;
    return q;
  }

 private:
  void ShiftLeft1() {
    for (int i = kLimbs - 1; i > 0; --i) limbs_[i] = (limbs_[i] << 1) | (limbs_[i - 1] >> 31);
    limbs_[0] <<= 1;
  }

  std::array<uint32_t, kLimbs> limbs_;
};

// Rejects a null pointer, a scale above 28 and stray sign bits; the arithmetic below relies on all
// three.
bool ValidDec(const DECIMAL* d) { return d && d->scale <= 28 && (d->sign & ~DECIMAL_NEG) == 0; }

Big MantissaOf(const DECIMAL& d) { return Big((U128(d.Hi32) << 64) | d.Lo64); }

// Drops the fewest fraction digits that bring the value within 28 digits of scale and 96 bits,
// rounding once; sticky says the true value lies a little above value.
HRESULT Fit(const Big& value, int scale, bool neg, bool sticky, DECIMAL* out) {
  for (int k = scale > 28 ? scale - 28 : 0; k <= scale; ++k) {
    // Each try restarts from the unrounded value. Dropping two digits of 1451 at once gives 15,
    // whereas rounding to 145 and then again would give 14.
    Big q = value;
    int first = 0;
    bool rest = sticky;
    for (int i = 0; i < k; ++i) {
      uint32_t digit = q.DivSmall(10);
      // The last digit removed is the highest one dropped and decides the rounding; the lower ones
      // matter only as zero or not.
      if (i == k - 1)
        first = int(digit);
      else
        rest = rest || digit != 0;
    }
    if (k > 0 && (first > 5 || (first == 5 && (rest || q.IsOdd())))) q.Add(Big(1));
    // Checked after rounding, because rounding up can itself carry past 96 bits; the next pass
    // then drops one more digit.
    if (!q.FitsIn96()) continue;
    Exact e;
    e.neg = neg;
    e.mag = q.Low128();
    e.scale = scale - k;
    return DecFromExact(e, out);
  }
  // Reached when even the integer part, with all fraction digits dropped, needs more than 96 bits.
  return DISP_E_OVERFLOW;
}

// Brings both mantissas to the larger scale, then adds or subtracts magnitudes. For 1.5 - 0.25, 15
// becomes 150 at scale 2, and 150 - 25 gives 125, which is 1.25.
HRESULT AddSigned(const DECIMAL* a, const DECIMAL* b, bool negateB, DECIMAL* out) {
  if (!ValidDec(a) || !ValidDec(b) || !out) return E_INVALIDARG;
  int scale = a->scale > b->scale ? a->scale : b->scale;
  Big x = MantissaOf(*a), y = MantissaOf(*b);
  x.MulPow10(scale - a->scale);
  y.MulPow10(scale - b->scale);
  bool negA = a->sign & DECIMAL_NEG;
  bool negB = bool(b->sign & DECIMAL_NEG) != negateB;
  if (negA == negB) {
    x.Add(y);
    return Fit(x, scale, negA, false, out);
  }
  // Subtract needs the larger operand on the left, and the result takes that operand's sign.
  if (x.Compare(y) >= 0) {
    x.Subtract(y);
    return Fit(x, scale, negA, false, out);
  }
  y.Subtract(x);
  return Fit(y, scale, negB, false, out);
}

}  // namespace

HRESULT VarDecCmp(const DECIMAL* pdecLeft, const DECIMAL* pdecRight) {
  if (!ValidDec(pdecLeft) || !ValidDec(pdecRight)) return E_INVALIDARG;
  int c = CompareExact(ExactFromDec(*pdecLeft), ExactFromDec(*pdecRight));
  // VARCMP_LT is 0, the same value as S_OK, so callers must compare the result with the VARCMP
  // constants.
  return c < 0 ? VARCMP_LT : (c == 0 ? VARCMP_EQ : VARCMP_GT);
}

HRESULT VarDecAdd(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult) {
  return AddSigned(pdecLeft, pdecRight, false, pdecResult);
}

HRESULT VarDecSub(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult) {
  return AddSigned(pdecLeft, pdecRight, true, pdecResult);
}

HRESULT VarDecMul(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult) {
  if (!ValidDec(pdecLeft) || !ValidDec(pdecRight) || !pdecResult) return E_INVALIDARG;
  // Mantissas multiply and scales add: 1.5 * 0.25 is 15 * 25 = 375 at scale 3. The scale can reach
  // 56, which Fit cuts back to 28 or less.
  Big product = MantissaOf(*pdecLeft).Times(MantissaOf(*pdecRight));
  bool neg = ((pdecLeft->sign ^ pdecRight->sign) & DECIMAL_NEG) != 0;
  return Fit(product, pdecLeft->scale + pdecRight->scale, neg, false, pdecResult);
}

HRESULT VarDecDiv(const DECIMAL* pdecLeft, const DECIMAL* pdecRight, DECIMAL* pdecResult) {
  if (!ValidDec(pdecLeft) || !ValidDec(pdecRight) || !pdecResult) return E_INVALIDARG;
  Big divisor = MantissaOf(*pdecRight);
  if (divisor.IsZero()) return DISP_E_DIVBYZERO;
  // One digit beyond the finest scale, so that Fit rounds from the true quotient.
  const int scale = 29;
  Big dividend = MantissaOf(*pdecLeft);
  // The exponent puts the integer quotient at scale 29. It is at least 1, as the left scale is at
  // most 28.
  dividend.MulPow10(scale - pdecLeft->scale + pdecRight->scale);
  Big rem;
  Big quotient = dividend.DivMod(divisor, &rem);
  bool neg = ((pdecLeft->sign ^ pdecRight->sign) & DECIMAL_NEG) != 0;
  DECIMAL result;
  // A nonzero remainder means a dropped 5 is really more than half, so it must not be treated as a
  // tie.
  HRESULT hr = Fit(quotient, scale, neg, !rem.IsZero(), &result);
  if (FAILED(hr)) return hr;
  // A quotient has no meaningful trailing zeros: 1 / 4 is 0.25, 10 / 5 is 2.
  Exact e = ExactFromDec(result);
  // For 1 / 4 the mantissa is 25 followed by 26 zeros at scale 28, and it ends as 25 at scale 2.
  // The scale test keeps the zeros of whole numbers and ends the loop for a zero mantissa.
  while (e.scale > 0 && e.mag % 10 == 0) {
    e.mag /= 10;
    --e.scale;
  }
  return DecFromExact(e, pdecResult);
}

HRESULT VarDecRound(const DECIMAL* pdecIn, int cDecimals, DECIMAL* pdecResult) {
  if (!ValidDec(pdecIn) || !pdecResult || cDecimals < 0) return E_INVALIDARG;
  Exact e = ExactFromDec(*pdecIn);
  // A value that already has few enough digits is not padded: 1.5 rounded to 3 places keeps scale
  // 1.
  if (e.scale > cDecimals) Rescale(e, cDecimals);
  return DecFromExact(e, pdecResult);
}

HRESULT VarDecNeg(const DECIMAL* pdecIn, DECIMAL* pdecResult) {
  if (!ValidDec(pdecIn) || !pdecResult) return E_INVALIDARG;
  *pdecResult = *pdecIn;
  pdecResult->sign ^= DECIMAL_NEG;
  return S_OK;
}

HRESULT VarDecAbs(const DECIMAL* pdecIn, DECIMAL* pdecResult) {
  if (!ValidDec(pdecIn) || !pdecResult) return E_INVALIDARG;
  *pdecResult = *pdecIn;
  pdecResult->sign = 0;
  return S_OK;
}

HRESULT VarDecFix(const DECIMAL* pdecIn, DECIMAL* pdecResult) {
  if (!ValidDec(pdecIn) || !pdecResult) return E_INVALIDARG;
  Exact e = ExactFromDec(*pdecIn);
  U128 p = 1;
  for (int i = 0; i < e.scale; ++i) p *= 10;
  // Integer division drops the fraction, so this truncates toward zero: -1.75 becomes -1.
  e.mag /= p;
  e.scale = 0;
  return DecFromExact(e, pdecResult);
}

HRESULT VarDecInt(const DECIMAL* pdecIn, DECIMAL* pdecResult) {
  if (!ValidDec(pdecIn) || !pdecResult) return E_INVALIDARG;
  Exact e = ExactFromDec(*pdecIn);
  U128 p = 1;
  for (int i = 0; i < e.scale; ++i) p *= 10;
  // Must be worked out before the division below discards the fraction.
  bool fraction = e.mag % p != 0;
  e.mag /= p;
  // Rounds toward minus infinity: -1.75 goes to 1, then 2, giving -2, while -2.00 has no fraction
  // and stays -2.
  if (e.neg && fraction) ++e.mag;
  e.scale = 0;
  return DecFromExact(e, pdecResult);
}
