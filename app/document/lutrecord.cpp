/*
 * Holds an engine look-up table with its id and name, hands it to and from an editor, applies its
 * data to images and stores it in an archive. An empty pointer stands for no table throughout.
 * Failed engine calls throw COM errors, while Read reports bad or short data as Archive exceptions
 * and Write turns a failed save into an empty table.
 */
#include "document/lutrecord.h"

#include <vector>

#include "com/comdef.h"
#include "com/streams.h"
#include "core/archive.h"

namespace {

// A new engine LUT object, run; empty when the class does not offer the interface.
CComPtr<yvoImage::ILut> CreateLut() {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Lut, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(unknown);
  if (FAILED(hr)) _com_issue_errorex(hr, unknown, IID_IUnknown);
  return LutQuery<yvoImage::ILut>(unknown);
}

// Takes file and line as arguments so that the exception names the place of the failure, not this
// helper.
[[noreturn]] void ThrowArchiveHr(HRESULT hr, const char* file, int line) {
  throw Archive::Exception(hr, file, line);
}

}  // namespace

// The object is stored only after it has accepted its mode, so a failure leaves the record empty.
// A mode byte other than 1 selects engine mode 1. The returned pointer carries no reference for
// the caller.
yvoImage::ILut* CLutRecord::EnsureObject() {
  if (!object) {
    CComPtr<yvoImage::ILut> made = CreateLut();
    if (!made) _com_issue_error(E_POINTER);
    const HRESULT hr = made->put_Mode(mode == 1 ? 2 : 1);
    if (FAILED(hr)) _com_issue_errorex(hr, made, uuidof<yvoImage::ILut>());
    object = made;
  }
  return object;
}

// The byte is kept even without an object, and EnsureObject applies it when it makes one.
void CLutRecord::SetModeOne() {
  mode = 0;
  if (object) {
    const HRESULT hr = object->put_Mode(1);
    if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<yvoImage::ILut>());
  }
}

void CLutRecord::SetModeTwo() {
  mode = 1;
  if (object) {
    const HRESULT hr = object->put_Mode(2);
    if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<yvoImage::ILut>());
  }
}

void CLutRecord::GetData(VARIANT& data) const {
  VariantClear(&data);
  if (!object) return;
  const HRESULT hr = object->GetData(&data);
  if (FAILED(hr)) _com_issue_errorex(hr, object, uuidof<yvoImage::ILut>());
}

// A table made here goes to the editor only: the record stays empty until TakeFrom, and its mode
// is not set on the new table.
void CLutRecord::GiveTo(yvoImage::ILutEditor* editor) const {
  if (!editor) _com_issue_error(E_POINTER);
  CComPtr<yvoImage::ILut> lut = object;
  if (!lut) lut = CreateLut();  // an empty one when the class lacks the interface
  const HRESULT hr = editor->put_Lut(lut);
  if (FAILED(hr)) _com_issue_errorex(hr, editor, uuidof<yvoImage::ILutEditor>());
}

// The old table is dropped before the editor is asked, so a failing get_Lut leaves the record
// empty. Attach takes over the reference that get_Lut returns without adding another.
void CLutRecord::TakeFrom(yvoImage::ILutEditor* editor) {
  if (!editor) _com_issue_error(E_POINTER);
  object.Release();
  yvoImage::ILut* edited = nullptr;
  const HRESULT hr = editor->get_Lut(&edited);
  if (FAILED(hr)) _com_issue_errorex(hr, editor, uuidof<yvoImage::ILutEditor>());
  object.Attach(edited);
}

void CLutRecord::ApplyTo(IUnknown* image) const {
  if (!object || !LutQuery<yvoImage::ILutApply>(image)) return;
  VARIANT data;
  VariantInit(&data);
  GetData(data);
  ApplyLutData(data, image);
  VariantClear(&data);
}

Archive& CLutRecord::Write(Archive& ar, const CLutRecord& record) {
  WriteObjectID(ar, record.id);
  ar.WriteString(record.name);
  ar.WriteByte(BYTE('*'));
  // Saved aside first, so that a failure writes the length 0 and nothing of the object.
  std::vector<BYTE> bytes;
  if (CComPtr<IPersistStream> persist = LutQuery<IPersistStream>(record.object)) {
    CComPtr<IStream> stream;
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) &&
        SUCCEEDED(OleSaveToStream(persist, stream))) {
      ULARGE_INTEGER end{};
      LARGE_INTEGER zero{};
      // A seek by zero from the current position gives the number of bytes just saved. The limit
      // keeps that size within the int that the archive's Write takes.
      if (SUCCEEDED(stream->Seek(zero, STREAM_SEEK_CUR, &end)) && end.QuadPart < 0x7FFFFFFF) {
        bytes.resize(size_t(end.QuadPart));
        ULONG read = 0;
        if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr)) ||
            FAILED(stream->Read(bytes.data(), ULONG(bytes.size()), &read)) || read != bytes.size())
          bytes.clear();
      }
    }
  }
  ar.WriteDword(DWORD(bytes.size()));
  if (!bytes.empty()) ar.Write(bytes.data(), int(bytes.size()));
  return ar;
}

// The id and name are overwritten before the later checks, so a throw can leave the record partly
// read. The mode byte is not in the stream and keeps its value.
Archive& CLutRecord::Read(Archive& ar, CLutRecord& record) {
  ReadObjectID(ar, record.id);
  ar.ReadString(record.name);
  BYTE marker = 0;
  ar.ReadByte(marker);
  if (marker != '*') throw Archive::BadSchema(__FILE__, __LINE__);
  DWORD length = 0;
  ar.ReadDword(length);
  if (length == 0) {
    record.object.Release();
    return ar;
  }
  // A length beyond the data is short data, found before anything is allocated for it.
  const int here = ar.Seek(0, 1);
  const int end = ar.Seek(0, 2);
  ar.Seek(here, 0);
  // The sign tests come first because the difference is cast to an unsigned type. With the
  // position at 100 and the end at 160, a length of 60 passes and 61 throws.
  if (here < 0 || end < here || length > DWORD(end - here)) throw Archive::EndOfFile(__FILE__, __LINE__);
  std::vector<BYTE> bytes;
  try {
    bytes.resize(length);
  } catch (const std::bad_alloc&) {
    ThrowArchiveHr(E_OUTOFMEMORY, __FILE__, __LINE__);
  }
  if (ar.Read(bytes.data(), int(length)) != int(length)) throw Archive::EndOfFile(__FILE__, __LINE__);
  CComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), length, nullptr);
  LARGE_INTEGER zero{};
  // Writing left the stream at its end, and loading must start from the first byte.
  if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) ThrowArchiveHr(hr, __FILE__, __LINE__);
  record.EnsureObject();
  yvoImage::ILut* loaded = nullptr;
  hr = OleLoadFromStream(stream, uuidof<yvoImage::ILut>(), reinterpret_cast<void**>(&loaded));
  if (FAILED(hr)) ThrowArchiveHr(hr, __FILE__, __LINE__);
  // The previous object is let go only once the new one has loaded.
  record.object.Release();
  record.object.Attach(loaded);
  return ar;
}

bool ApplyLutData(const VARIANT& data, IUnknown* image) {
  if (data.vt == VT_EMPTY) return false;
  CComPtr<yvoImage::ILutApply> apply = LutQuery<yvoImage::ILutApply>(image);
  if (!apply) return false;
  const HRESULT hr = apply->ApplyLut(data);
  if (FAILED(hr)) _com_issue_errorex(hr, apply, uuidof<yvoImage::ILutApply>());
  return true;
}
