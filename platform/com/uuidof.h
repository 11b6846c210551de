// Interface identifiers bound to interface types, standing in for __uuidof.
//
//   struct IFoo : IUnknown { ... };
//   VELMORA_INTERFACE_IID(IFoo, "2A701EE0-CF95-412B-9B4D-E0E6964E5D9A");  // IID_IFoo too
//   const IID& iid = __uuidof(IFoo);        // or uuidof<IFoo>()
#pragma once

#include <type_traits>

#include "oleaut/unknown.h"
#include "win32/types.h"

namespace velmora::com {

constexpr int HexValue(char c) {
  return c >= '0' && c <= '9'   ? c - '0'
         : c >= 'a' && c <= 'f' ? c - 'a' + 10
         : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                : throw "not a hexadecimal digit";
}

constexpr uint64_t HexField(const char* s, int digits) {
  uint64_t v = 0;
  for (int i = 0; i < digits; ++i) v = v * 16 + uint64_t(HexValue(s[i]));
  return v;
}

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", with or without braces, at compile time.
template <size_t N>
constexpr GUID ParseGuid(const char (&text)[N]) {
  const char* s = text[0] == '{' ? text + 1 : text;
  if ((text[0] == '{' ? N - 3 : N - 1) != 36) throw "a GUID has 36 characters";
  if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') throw "misplaced separator";
  GUID g{};
  g.Data1 = uint32_t(HexField(s, 8));
  g.Data2 = uint16_t(HexField(s + 9, 4));
  g.Data3 = uint16_t(HexField(s + 14, 4));
  g.Data4[0] = uint8_t(HexField(s + 19, 2));
  g.Data4[1] = uint8_t(HexField(s + 21, 2));
  for (int i = 0; i < 6; ++i) g.Data4[2 + i] = uint8_t(HexField(s + 24 + 2 * i, 2));
  return g;
}

}  // namespace velmora::com

// The binding is a function found by argument-dependent lookup on this tag, so that
// interfaces in any namespace (anonymous ones included) can be bound where they are
// declared. An unbound interface does not compile.
template <class I>
struct velmora_iid_tag {};

template <class I>
constexpr const IID& uuidof() {
  return velmora_iid_of(
      velmora_iid_tag<std::remove_cv_t<std::remove_pointer_t<std::remove_reference_t<I>>>>{});
}
template <class I>
constexpr const IID& uuidof(const I*) {
  return uuidof<I>();
}

#define __uuidof(I) (::uuidof<I>())

// Binds a type to an existing IID constant, in the type's own namespace.
#define VELMORA_BIND_IID(I, iidConstant) \
  constexpr const IID& velmora_iid_of(velmora_iid_tag<I>) { return iidConstant; }
// Declares IID_<I> from its text and binds I to it, in I's namespace.
#define VELMORA_INTERFACE_IID(I, text)                            \
  inline constexpr IID IID_##I = ::velmora::com::ParseGuid(text); \
  VELMORA_BIND_IID(I, IID_##I)
#define VELMORA_DEFINE_IID(I, text) VELMORA_INTERFACE_IID(I, text)

// A GUID constant from its text: DEFINE_GUID_TEXT(CLSID_Foo, "...").
#define DEFINE_GUID_TEXT(name, text) inline constexpr GUID name = ::velmora::com::ParseGuid(text)

VELMORA_BIND_IID(IUnknown, IID_IUnknown);
VELMORA_BIND_IID(IDispatch, IID_IDispatch);
