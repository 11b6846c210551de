// Named fields of records, pages and jobs, as template texts and image elements ask for them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "com/comdef.h"
#include "core/objectid.h"
#include "oleaut/oleauto.h"
#include "win32/cstring.h"

class CPage;

// Lookup flags.
inline constexpr int kFieldQuoted = 1;    // written in double quotes or angle brackets
inline constexpr int kFieldOptional = 2;  // written with a leading '?': nested sources answer first
inline constexpr int kFieldObject = 16;   // handed on unchanged to the document's graphic loader

// Lookup modes.
inline constexpr int kFieldModeText = 0;
inline constexpr int kFieldModeObject = 1;

// The one comparison of field names and qualifiers: case does not matter; null reads as empty.
bool FieldNameEquals(LPCWSTR name, LPCWSTR known);

// One field name as a token writes it.
struct FieldName {
  CString name;
  bool optional = false;
  bool quoted = false;

  int Flags() const { return (quoted ? kFieldQuoted : 0) | (optional ? kFieldOptional : 0); }
};

// Reads a name at text and moves text past it (and past a closing quote or bracket).
FieldName ParseFieldName(LPCWSTR& text);

class CInfoSource {
 public:
  virtual ~CInfoSource();

  // The source together with whatever stands behind it; the base asks LookupField and drops the
  // element context. value must be initialised; it is written only when the answer is true.
  virtual bool GetValue(void* context, LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode);
  // The source's own answer. A null qualifier is absent; an empty one is a qualifier no source knows.
  virtual bool LookupField(LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode) = 0;

  // Sources standing for several records in a row-by-row layout.
  virtual bool IsMultiple();
  virtual void MoveFirst();
  virtual bool MoveNext();
  virtual bool IsRowBreak();
  virtual CString GetRowCaption();
  virtual CString GetBreakText();
  virtual void ReleaseCurrent();

  virtual LONG LookupObject(LONG first, LONG second, LONG third);
  // The page a page reference names by kind and name, given the reference's named values; null
  // when the source knows none.
  virtual std::shared_ptr<CPage> LookupPage(LONG kind, LPCWSTR name,
                                            const std::map<CString, _variant_t>& namedValues);

  // Every "@name" and "@qualifier:name" token replaced by this source's text answer.
  CString ExpandTokens(LPCWSTR text);
  // A whole element text as one field reference, preferring an object answer; returns value.
  VARIANT* EvaluateField(VARIANT* value, LPCWSTR text, bool object, void* context);
};

// The nested source of one image, for sources that stand for a list of images.
using ImageInfoSourceFactory = std::function<std::unique_ptr<CInfoSource>(const CObjectID& image)>;

// The answer every image of the list gives alike; false for an empty list, for an image that does
// not answer and for two answers that differ in type or value.
bool LookupCommonImageField(const std::vector<CObjectID>& images, const ImageInfoSourceFactory& makeSource,
                            LPCWSTR qualifier, LPCWSTR name, int flags, VARIANT* value, int mode);
