// A named look-up table for printing in its stored form, as an image's adjustments carry it.
#pragma once

#include "com/comptr.h"
#include "core/objectid.h"
#include "imaging/yvoimage.h"
#include "oleaut/oleauto.h"

// The object's interface I; empty for no object or one without it.
template <class I>
CComPtr<I> LutQuery(IUnknown* object) {
  CComPtr<I> result;
  if (object) object->QueryInterface(uuidof<I>(), reinterpret_cast<void**>(&result));
  return result;
}

class Archive;

class CLutRecord {
 public:
  CObjectID id;
  CString name;
  BYTE mode = 0;  // 0: engine mode 1, 1: engine mode 2
  CComPtr<yvoImage::ILut> object;

  // Makes the engine object when there is none, in the record's mode.
  yvoImage::ILut* EnsureObject();
  void SetModeOne();
  void SetModeTwo();
  // Cleared (empty) without an object.
  void GetData(VARIANT& data) const;
  void GiveTo(yvoImage::ILutEditor* editor) const;
  void TakeFrom(yvoImage::ILutEditor* editor);
  // Nothing without an object or for an image that takes no table data.
  void ApplyTo(IUnknown* image) const;
  bool IsEmpty() const { return !object; }

  // id, name, '*', a 32-bit length and the object as OleSaveToStream writes it (length 0: none).
  static Archive& Read(Archive& ar, CLutRecord& record);
  static Archive& Write(Archive& ar, const CLutRecord& record);
};

// Applies table data to an image that takes it; false for empty data or another image.
bool ApplyLutData(const VARIANT& data, IUnknown* image);
