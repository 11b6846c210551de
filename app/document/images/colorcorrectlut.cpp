/*
 * Builds four 256-byte tone curves from a colour correction, packs them into one SAFEARRAY and
 * hands such an array to a raster. In the master curve intensity acts as the gamma, while contrast
 * narrows the input or the output range. Each channel curve is a plain gamma curve whose gain
 * weighs that channel's setting against the other two.
 */
#include "document/images/colorcorrectlut.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "com/comdef.h"

namespace {

// One tone curve: inputs below inLow give outLow, above inHigh outHigh, between them a gamma
// curve; single and double precision exactly where the stored curves were made with them.
void ToneCurve(BYTE* out, int inLow, int inHigh, int outLow, int outHigh, float gamma) {
  for (int i = 0; i < 256; ++i) {
    int v;
    if (i < inLow) {
      v = outLow;
    } else if (i > inHigh) {
      v = outHigh;
    } else {
      const float x = float(i - inLow) / float(inHigh - inLow);
      const float y = float(std::pow(double(x), double(1.0f / gamma)));
      v = outLow + int(double(y * float(outHigh - outLow)) + 0.5);
    }
    out[i] = BYTE(std::clamp(v, 0, 255));
  }
}

float ChannelGain(double mix) {
  // The gain form, over a mix that may be a fraction of a step.
  const float m = float(mix);
  // A mix of 20 gives 2, a mix of -40 gives 0.5. At -80 the result is 0, which becomes 1 because
  // ToneCurve divides by the gamma.
  const float g = m >= 0 ? (m + m) / 40.0f + 1.0f : 1.0f - (m * 0.5f) / -40.0f;
  return g == 0.0f ? 1.0f : g;
}

}  // namespace

VARIANT ColorCorrectToLutVariant(const CColorCorrect& cc) {
  VARIANT result;
  VariantInit(&result);
  SAFEARRAYBOUND bounds[2];
  bounds[0].cElements = 256;  // the first dimension varies fastest: each curve lies together
  bounds[0].lLbound = 0;
  bounds[1].cElements = 4;
  bounds[1].lLbound = 0;
  SAFEARRAY* array = SafeArrayCreate(VT_UI1, 2, bounds);
  if (!array) throw std::bad_alloc();
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) {
    SafeArrayDestroy(array);
    return result;
  }
  BYTE* curves = static_cast<BYTE*>(data);
  const double r = cc.red, g = cc.green, b = cc.blue;
  float intensity = GainFactor(cc.intensity);
  if (intensity == 0.0f) intensity = 1.0f;
  const float contrast = ContrastFactor(cc.contrast);
  // A contrast of 0.5 gives t = 63, so inputs 63 to 192 spread over 0 to 255; -0.5 squeezes the
  // output into 63 to 192 instead. At 1, t is 127 and the input range 127 to 128, so ToneCurve's
  // divisor stays at least 1.
  const int t = int(contrast * 255.0f) / 2;
  int inLow = 0, inHigh = 255, outLow = 0, outHigh = 255;
  if (contrast >= 0.0f && contrast <= 1.0f) {
    inLow = t;
    inHigh = 255 - t;
  } else if (contrast >= -1.0f && contrast < 0.0f) {
    outLow = -t;
    outHigh = 255 + t;
  }
  ToneCurve(curves, inLow, inHigh, outLow, outHigh, intensity);
  // Equal red, green and blue cancel out and leave straight curves. Red 40 alone gives red a gain
  // of 2 and the other two 0.875.
  ToneCurve(curves + 256, 0, 255, 0, 255, ChannelGain(r * 0.5 - g * 0.25 - b * 0.25));
  ToneCurve(curves + 512, 0, 255, 0, 255, ChannelGain(g * 0.5 - r * 0.25 - b * 0.25));
  ToneCurve(curves + 768, 0, 255, 0, 255, ChannelGain(b * 0.5 - r * 0.25 - g * 0.25));
  SafeArrayUnaccessData(array);
  result.vt = VT_ARRAY | VT_UI1;
  result.parray = array;
  return result;
}

float ColorCorrectSaturationFactor(const CColorCorrect& cc) { return SaturationFactor(cc.saturation); }

void ApplyLutVariant(const VARIANT& tables, IUnknown* raster) {
  if (!raster) _com_issue_error(E_POINTER);
  yvoImage::ILutApply* lut = nullptr;
  HRESULT hr = raster->QueryInterface(uuidof<yvoImage::ILutApply>(), reinterpret_cast<void**>(&lut));
  if (hr == E_NOINTERFACE) return;
  if (FAILED(hr)) _com_issue_errorex(hr, raster, uuidof<yvoImage::ILutApply>());
  hr = lut->ApplyLut(tables);
  // Released before the result is examined, since raising the error would skip it.
  lut->Release();
  if (FAILED(hr)) _com_issue_errorex(hr, raster, uuidof<yvoImage::ILutApply>());
}

bool IsNeutral(const CColorCorrect& cc) { return cc == CColorCorrect{}; }
