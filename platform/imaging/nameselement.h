// Names elements of a design: rows of names under a caption, written by the page that prints
// them. The engine has published two interfaces for them over the years; the element answers
// both, with the same three operations at different places.
#pragma once

#include "imaging/designitems.h"

namespace yvoImage {

DEFINE_GUID_TEXT(CLSID_NamesElement, "251D3E10-D6B6-11D3-99FB-0080C8BAD7D8");

// Fills one place in an interface's method table. Places count from 0 and IUnknown's three methods
// take 0 to 2, so the fillers start at 3.
#define YVO_NAMES_RESERVED(n) STDMETHOD(Reserved##n)() PURE;

// The newer interface: reset 33, add a row 31, add a name 32.
struct INamesElement : public IUnknown {
  // Places 3 to 30 are filled so that AddRow lands on 31. COM callers reach a method by its
  // position, so dropping, adding or reordering a filler would send their calls to a different
  // method.
  YVO_NAMES_RESERVED(3)
  YVO_NAMES_RESERVED(4) YVO_NAMES_RESERVED(5) YVO_NAMES_RESERVED(6) YVO_NAMES_RESERVED(7)
      YVO_NAMES_RESERVED(8) YVO_NAMES_RESERVED(9) YVO_NAMES_RESERVED(10) YVO_NAMES_RESERVED(11)
          YVO_NAMES_RESERVED(12) YVO_NAMES_RESERVED(13) YVO_NAMES_RESERVED(14) YVO_NAMES_RESERVED(15)
              YVO_NAMES_RESERVED(16) YVO_NAMES_RESERVED(17) YVO_NAMES_RESERVED(18) YVO_NAMES_RESERVED(19)
                  YVO_NAMES_RESERVED(20) YVO_NAMES_RESERVED(21) YVO_NAMES_RESERVED(22) YVO_NAMES_RESERVED(23)
                      YVO_NAMES_RESERVED(24) YVO_NAMES_RESERVED(25) YVO_NAMES_RESERVED(26)
                          YVO_NAMES_RESERVED(27) YVO_NAMES_RESERVED(28) YVO_NAMES_RESERVED(29)
                              YVO_NAMES_RESERVED(30) STDMETHOD(AddRow)(BSTR caption, LONG* row) PURE;  // 31
  // The row is the index AddRow gave out; index receives the name's zero-based position within
  // that row.
  STDMETHOD(AddName)(LONG row, BSTR text, LONG* index) PURE;                                           // 32
  STDMETHOD(ResetNames)() PURE;                                                                        // 33

 protected:
  // Protected and not virtual: nobody can delete the object through this interface, whose lifetime
  // belongs to Release, and the destructor takes no place in the method table.
  ~INamesElement() = default;
};
VELMORA_INTERFACE_IID(INamesElement, "3514AEDF-E684-43FE-A736-92ED049F192E");

// The older interface: reset 35, add a row 33, add a name 34.
struct INamesElementOld : public IUnknown {
  // The fillers run two places further than in the newer interface. Place 33 is therefore AddRow
  // here but ResetNames there, so a pointer to one interface must never be used as the other.
  YVO_NAMES_RESERVED(3)
  YVO_NAMES_RESERVED(4) YVO_NAMES_RESERVED(5) YVO_NAMES_RESERVED(6) YVO_NAMES_RESERVED(7)
      YVO_NAMES_RESERVED(8) YVO_NAMES_RESERVED(9) YVO_NAMES_RESERVED(10) YVO_NAMES_RESERVED(11)
          YVO_NAMES_RESERVED(12) YVO_NAMES_RESERVED(13) YVO_NAMES_RESERVED(14) YVO_NAMES_RESERVED(15)
              YVO_NAMES_RESERVED(16) YVO_NAMES_RESERVED(17) YVO_NAMES_RESERVED(18) YVO_NAMES_RESERVED(19)
                  YVO_NAMES_RESERVED(20) YVO_NAMES_RESERVED(21) YVO_NAMES_RESERVED(22) YVO_NAMES_RESERVED(23)
                      YVO_NAMES_RESERVED(24) YVO_NAMES_RESERVED(25) YVO_NAMES_RESERVED(26)
                          YVO_NAMES_RESERVED(27) YVO_NAMES_RESERVED(28) YVO_NAMES_RESERVED(29)
                              YVO_NAMES_RESERVED(30) YVO_NAMES_RESERVED(31) YVO_NAMES_RESERVED(32)
                                  STDMETHOD(AddRow)(BSTR caption, LONG* row) PURE;  // 33
  STDMETHOD(AddName)(LONG row, BSTR text, LONG* index) PURE;                        // 34
  STDMETHOD(ResetNames)() PURE;                                                     // 35

 protected:
  ~INamesElementOld() = default;
};
VELMORA_INTERFACE_IID(INamesElementOld, "251D3E11-D6B6-11D3-99FB-0080C8BAD7D8");

#undef YVO_NAMES_RESERVED

// What a names element was told, one entry per call: "reset", "row:<caption>",
// "name:<row>:<text>", each prefixed by "new/" or "old/" for the interface that was called.
struct INamesElementLog : public IUnknown {
  // The caller owns the returned string and frees it, for example with VariantClear. The variant
  // is initialised without being cleared first, so a value it already held would leak.
  STDMETHOD(GetCallLog)(VARIANT* calls) PURE;  // 3: VT_BSTR, entries separated by '\n'

 protected:
  ~INamesElementLog() = default;
};
VELMORA_INTERFACE_IID(INamesElementLog, "251D3E12-D6B6-11D3-99FB-0080C8BAD7D8");

// NamesFace below needs only a reference to this class, so a declaration is enough; the bodies
// that call into it wait until the class is complete.
class CNamesElement;

namespace detail {
// One of the two names interfaces on the shared element state.
template <class Face, bool Older>
class NamesFace : public Face {
 public:
  // Places 3 to 30 exist in both interfaces, so the shared template can answer them. A call to one
  // fails without touching the rows or the log.
  STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved4() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved6() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved9() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved10() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved11() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved12() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved13() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved14() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved15() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved16() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved17() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved18() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved19() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved20() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved21() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved22() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved23() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved24() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved25() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved26() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved27() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved28() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved29() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved30() override { return E_NOTIMPL; }
  // These three have the same signatures in both interfaces, so one set of overrides fits either
  // Face. Each passes Older on to the matching Do method of the element.
  STDMETHODIMP AddRow(BSTR caption, LONG* row) override;
  STDMETHODIMP AddName(LONG row, BSTR text, LONG* index) override;
  STDMETHODIMP ResetNames() override;

 protected:
  // A face holds no data of its own and reaches the shared rows and log through this. It is
  // declared after the interface's methods, so the published places do not move.
  virtual CNamesElement& Element() = 0;
};
}  // namespace detail

class CNamesElement;

// The older face carries two more reserved places before its three operations.
class CNamesOldFace : public detail::NamesFace<INamesElementOld, true> {
 public:
  // These two cannot move into NamesFace: the newer interface has no such methods, and override
  // would not compile there.
  STDMETHODIMP Reserved31() override { return E_NOTIMPL; }
  STDMETHODIMP Reserved32() override { return E_NOTIMPL; }
};

// One object with one set of rows behind both names interfaces and the log interface. The second
// face comes in through CNamesOldFace, because the older interface has two places that NamesFace
// leaves pure.
class CNamesElement : public CDesignItem,
                      public detail::NamesFace<INamesElement, false>,
                      public CNamesOldFace,
                      public INamesElementLog {
 public:
  // QueryInterface finds what this map lists, so a new interface needs an entry here as well as a
  // place among the bases.
  BEGIN_COM_MAP(CNamesElement)
  YVO_DESIGN_IMAGE_ENTRIES
  COM_INTERFACE_ENTRY(INamesElement)
  COM_INTERFACE_ENTRY(INamesElementOld)
  COM_INTERFACE_ENTRY(INamesElementLog)
  END_COM_MAP()

  struct Row {
    std::u16string caption;
    std::vector<std::u16string> names;
  };

  STDMETHODIMP GetCallLog(VARIANT* calls) override;

  // The reference is to the live rows: a later add, reset, load or copy changes them and can
  // invalidate iterators into them.
  const std::vector<Row>& Rows() const { return m_rows; }
  // This single override serves both faces.
  CNamesElement& Element() override { return *this; }

  // The row pointer may be null; otherwise it receives the new row's zero-based index, 0 for the
  // first row after a reset.
  HRESULT DoAddRow(bool older, BSTR caption, LONG* row);
  HRESULT DoAddName(bool older, LONG row, BSTR text, LONG* index);
  HRESULT DoReset(bool older);

 protected:
  const CLSID& ClassId() const override { return CLSID_NamesElement; }
  HRESULT SaveOwn(IStream* stream) const override;
  HRESULT LoadOwn(IStream* stream) override;
  HRESULT CopyOwn(const CDesignItem& from) override;

 private:
  friend class detail::NamesFace<INamesElement, false>;
  friend class detail::NamesFace<INamesElementOld, true>;
  // Positions here are the row indices callers hold. Rows are never removed singly, so an index
  // stays good until a reset, load or copy replaces them all.
  std::vector<Row> m_rows;
  // Grows for as long as the object lives: a reset adds a line instead of emptying it.
  std::u16string m_log;
};

}  // namespace yvoImage
