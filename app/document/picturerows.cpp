/*
 * Moves pictures between their stored forms and raster objects. Reading copies a cell's bytes into
 * a memory stream and hands it to the document's bitmap loader; saving runs the other way into a
 * byte array, which the auxiliary write then stores. The auxiliary read goes through the same cell
 * reader as the job database's rows. The cache helpers deal with COM reference counts, and the
 * stream writers replace a stream's whole content.
 */
#include "document/picturerows.h"

#include <string>

#include "afx/dialoghook.h"
#include "com/comdef.h"
#include "com/streams.h"
#include "core/archive.h"
#include "core/bytesstream.h"
#include "core/myexception.h"
#include "document/masks.h"
#include "document/thedocumentsql.h"

using yvoImage::IRaster;

CComPtr<IRaster> SqlPictureFromCell(const sql::Value& cell) {
  QByteArray bytes;
  if (cell.GetType() == sql::TypeBinary)
    bytes = cell.m_bytes;
  else if (cell.GetType() == sql::TypeText)
    bytes = QByteArray(cell.m_text.text.data(), int(cell.m_text.text.size()));
  else
    return nullptr;
  if (bytes.isEmpty()) return nullptr;
  // A stream that reports its size, which the picture reader asks for.
  CComPtr<IStream> stream;
  // TRUE makes the stream own its memory block, which is freed with the last reference.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) _com_issue_error(E_OUTOFMEMORY);
  ULONG written = 0;
  HRESULT hr = stream->Write(bytes.constData(), ULONG(bytes.size()), &written);
  LARGE_INTEGER zero{};
  // Writing leaves the position at the end, so without this step the loader would start reading
  // behind the picture's last byte.
  if (SUCCEEDED(hr)) hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  if (FAILED(hr)) _com_issue_error(hr);
  return CTheDocumentSQL::LoadBitmapFromStream(stream);
}

CComPtr<IRaster> SqlPictureFromCellOrTell(CTheDocumentSQL& doc, const sql::Value& cell,
                                          const char16_t* column, const char16_t* kind, const CString& name) {
  // Tells a cell that never had a picture from one whose bytes cannot be read; only the second is
  // worth a message.
  const bool holdsBytes = (cell.GetType() == sql::TypeBinary && !cell.m_bytes.isEmpty()) ||
                          (cell.GetType() == sql::TypeText && !cell.m_text.text.empty());
  CComPtr<IRaster> picture;
  try {
    picture = SqlPictureFromCell(cell);
  } catch (const CMyException& e) {
    // A picture object without the raster interface reads as no picture.
    if (e.GetHResult() != E_CANNOT_CREATE_BITMAP) throw;
  }
  if (picture || !holdsBytes) return picture;
  const std::u16string told = std::u16string(kind) + u"|" + column + u"|" + name.GetStdString();
  // The insert succeeds only for a new text, so a picture read again and again is reported once.
  // For kind "mask", column "Image" and name "M1" the text is "mask|Image|M1".
  if (doc.unreadValues.insert(told).second) {
    const CString text = CString(u"The picture \"") + column + u"\" of " + kind + u" \"" + name +
                         u"\" could not be read and is shown as no picture.";
    AfxMessageBox(std::u16string(text.GetString()), MB_OK | MB_ICONEXCLAMATION);
  }
  return nullptr;
}

QByteArray SqlPictureFileBytes(IRaster* picture) {
  QByteArray bytes;
  if (!picture) return bytes;
  CComPtr<IStream> stream;
  // Attach takes over the reference that the new object starts with; a plain assignment would add
  // a second one and leak the stream. What is saved lands directly in bytes.
  stream.Attach(new CBytes_IStream(&bytes));
  // A failed save may have written part of the picture, so the bytes are dropped and the caller
  // sees an empty array.
  if (!CTheDocumentSQL::SaveImageThroughTempFile(CComPtr<IRaster>(picture), stream)) bytes.clear();
  return bytes;
}

sql::Value SqlPictureIdValue(const CString& id) { return id.IsEmpty() ? sql::Value() : sql::Value(id); }

std::map<CString, CString> SqlPictureKeyMap(sql::Result& rows) {
  std::map<CString, CString> keys;
  while (rows.Next()) {
    sql::Value key, id;
    rows.GetValue(0, &key);
    rows.GetValue(1, &id);
    // When a key occurs in several rows, the last row's id wins.
    keys[key.ToString()] = id.ToString();
  }
  return keys;
}

CComPtr<IRaster> PictureCacheGet(CMaskImageCache& cache, const CString& id, int slot) {
  CComPtr<IRaster> picture;
  // The reference that Get hands out is released here; the returned picture holds its own from
  // QueryInterface. An object without the raster interface leaves the picture null.
  if (IUnknown* held = cache.Get(id, slot)) {
    held->QueryInterface(uuidof<IRaster>(), reinterpret_cast<void**>(&picture));
    held->Release();
  }
  return picture;
}

void PictureCachePut(CMaskImageCache& cache, const CString& id, int slot, IRaster* picture) {
  IUnknown* keep = picture;
  // The added reference is the one for the cache to keep; the caller's own is left untouched.
  if (keep) keep->AddRef();
  cache.Put(id, slot, keep);
}

CComPtr<IRaster> SqlPictureAuxiliaryRead(CAuxiliaryCache& cache, const char* table, const char* idColumn,
                                         const CString& id) {
  // Table and column names cannot be bound as parameters, so they are joined into the text; the id
  // is bound.
  auto select = cache.Prepare("SELECT Image FROM " + std::string(table) + " WHERE " + idColumn + "=?");
  select->Bind(0, SqlPictureIdValue(id));
  auto rows = select->Execute();
  if (!rows->Next()) return nullptr;
  sql::Value image;
  rows->GetValue(0, &image);
  return SqlPictureFromCell(image);
}

void SqlPictureAuxiliaryWrite(CAuxiliaryCache& cache, const char* table, const char* idColumn,
                              const CString& id, const CString& fileName, const QByteArray& bytes) {
  // REPLACE removes a row with the same unique key first, so storing a picture again does not need
  // a separate update.
  auto replace = cache.Prepare("REPLACE INTO " + std::string(table) + " (" + idColumn +
                               ",Filename,Image) VALUES(?,?,?)");
  replace->Bind(0, SqlPictureIdValue(id));
  replace->Bind(1, sql::Value(fileName));
  replace->Bind(2, sql::Value::FromBytes(bytes));
  replace->Execute();
}

void WriteListStream(IStream* stream, const std::function<void(ArchiveStream&)>& body) {
  ArchiveStream ar(stream);
  ar.Seek(0, STREAM_SEEK_SET);
  ar.WriteSchema(0x0100);
  body(ar);
  // Cuts off what remains of a longer former content behind the newly written end.
  ar.Truncate();
}

void WriteBitmapRecordStream(IStream* stream, bool leaveOutFull, yvoImage::IRaster* picture,
                             DWORD draftSize) {
  ArchiveStream ar(stream);
  ar.Seek(0, STREAM_SEEK_SET);
  // The record goes straight to the stream; the archive object serves only to rewind before it and
  // to truncate after it.
  WriteBitmapRecord(stream, leaveOutFull, picture, draftSize);
  ar.Truncate();
}
