// The PDF file writer: writes a document front to back in one pass; only the page tree, catalog,
// cross-reference table and trailer wait for the end.
#pragma once

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "output/pdf/pdfcontent.h"
#include "output/pdf/pdfobject.h"
#include "output/pdf/pdfstream.h"
#include "win32/errors.h"
#include "win32/types.h"

namespace pdf {

// An added image; all zero when it could not be added.
struct ImageRef {
  ObjectRef number;
  int32_t width = 0;
  int32_t height = 0;
};

class Writer {
 public:
  // The file name is UTF-8. A file that cannot be created shows as the first error.
  Writer(const std::string& fileName, double version);
  // Finishes an unfinished document, ignoring failures: use Finish to learn of them.
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  ObjectRef ReserveNumber();
  ObjectRef WriteObject(ObjectRef number, const Object& object);
  ObjectRef AddObject(const Object& object);
  ObjectRef WriteStream(ObjectRef number, Dictionary dictionary, const StreamObject& stream);
  // Writes the page tree, catalog, cross-reference table and trailer and closes the file. Answers
  // the first failure of the whole document (creating, writing, reading a source, closing).
  HRESULT Finish();
  // Closes and deletes the file, so an abandoned document leaves nothing behind.
  void Abort();
  // The first failure so far, S_OK while there is none.
  HRESULT GetError() const { return m_error; }

  // A JPEG file (UTF-8 path), embedded or referenced as an outside file.
  ImageRef AddImageXObject(const std::string& path, bool reference, ObjectRef colorSpace = ObjectRef(),
                           ObjectRef softMask = ObjectRef());
  ImageRef AddImage(const std::string& path, bool reference) { return AddImageXObject(path, reference); }
  // A JPEG of width x height colour pixels already in memory, embedded as the same picture's
  // file would be.
  ImageRef AddJpegXObject(const void* bytes, size_t count, int32_t width, int32_t height,
                          ObjectRef colorSpace = ObjectRef(), ObjectRef softMask = ObjectRef());
  // A grey JPEG whose white hides what it masks.
  ImageRef AddMaskImage(const std::string& path);
  // The number of the [ /ICCBased ... ] array for an RGB profile.
  ObjectRef AddIccColorSpace(const StreamObject& profile);
  ObjectRef AddIccColorSpace(const void* bytes, size_t count);
  // One page object per copy, all over the same content stream.
  void AddPage(const Page& page, int copies);
  size_t GetPageCount() const { return m_pages.size(); }
  ObjectRef AddForm(const Form& form);
  // The graphics state that applies a mask image as a luminosity soft mask; one per mask image.
  ObjectRef GetSoftMaskState(ObjectRef maskImage);
  Dictionary BuildResources(const Content& content);

 private:
  ImageRef AddImageFile(const std::string& path, bool reference, ObjectRef colorSpace, ObjectRef softMask,
                        bool mask);
  ImageRef WriteImage(const StreamObject& data, bool reference, const std::string& path, LONG bits,
                      int32_t width, int32_t height, ObjectRef colorSpace, ObjectRef softMask, bool mask);
  void CheckOutput();
  void RecordError(HRESULT hr);

  std::string m_fileName;
  double m_version;
  std::ofstream m_out;
  std::vector<std::streamoff> m_positions;
  ObjectRef m_pageTree;
  std::vector<ObjectRef> m_pages;
  std::map<ObjectRef, ObjectRef> m_softMasks;
  bool m_finished = false;
  bool m_created = false;  // only a file this writer made may be deleted by Abort
  HRESULT m_error = S_OK;
};

}  // namespace pdf
