// An open job file on a document, in a temporary folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/eventbus.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "support/testsupport.h"

namespace subjectsvoj {

std::string Narrow(const CString& text);

// The names of the events raised, in order.
class EventNames : public EventSink {
 public:
  void OnEvent(EventSource* source, const Event& event) override;
  std::vector<std::string> Take() { return std::exchange(names, {}); }
  std::vector<std::string> names;
};

class JobFile {
 public:
  ~JobFile();
  // Makes a new job file and attaches it to a new document.
  bool Open();
  // Saves, closes and opens the same file in a fresh back end on the same document.
  bool SaveAndReopen();
  CObjectID AddImage(const CString& name);
  // The bytes of a stream, walked from the root.
  std::string Bytes(const std::vector<const char16_t*>& path);

  velmora::test::TempDir dir;
  std::filesystem::path file;
  std::unique_ptr<CTheDocument> document;
  CTheDocumentVOJ* backEnd = nullptr;
};

}  // namespace subjectsvoj
