// One small job of either back end for the document contract: the sample job with two subjects
// per class, two families with an image each, a folder image, a mask, a background, marks and
// image details. Changes are read back from the job file after save and reopen, and from a
// second connection for the job database. Each case gets a job of its own: a copy of a job file
// the process built once, or a database job built afresh.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <filesystem>
#include <memory>
#include <string>

#include "core/sql/mysql.h"
#include "document/documentvoj.h"
#include "document/images/documentimagesvoj.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "samplejobbuilder.h"
#include "support/testsupport.h"

// Runs f on the back end's images topic: the job file's topic object or the database back end,
// which answer the image edits under the same names.
template <class F>
void OnImages(CTheDocumentImpl& impl, F&& f) {
  if (auto* voj = dynamic_cast<CTheDocumentVOJ*>(&impl))
    f(CDocumentImagesVOJ::Of(*voj));
  else
    f(dynamic_cast<CTheDocumentSQL&>(impl));
}

struct ContractBackEnd {
  std::string name;
  bool database = false;
};

inline void PrintTo(const ContractBackEnd& backEnd, std::ostream* out) { *out << backEnd.name; }

// The case's folder: the same path for every case of the process, emptied before each, so the
// paths the job file keeps of its photographs and designs name the case's own copies. A job a case
// opens beside its own gets a folder of its own.
class ContractDir {
 public:
  ContractDir();
  ~ContractDir();
  ContractDir(const ContractDir&) = delete;
  ContractDir& operator=(const ContractDir&) = delete;
  // Whether another job of the process is open beside this one.
  bool Beside() const { return index > 0; }
  const std::filesystem::path& path() const { return folder; }
  std::string str() const { return path().string(); }
  std::filesystem::path operator/(const std::string& name) const { return path() / name; }
  void Empty() const;

 private:
  int index;
  std::filesystem::path folder;
};

// What a fixture job holds, by id.
struct ContractFixture {
  CSampleJob job;
  CObjectID subjectA, subjectB, subjectC, subjectD;  // A, B in the first folder
  CObjectID folderA, folderB;
  CObjectID familyA, familyB;  // A holds subjects A and C
  CObjectID folderImage, familyImage;
  CString mask, background;
  CString imageField;   // the image detail field "Expression"
  CString folderField;  // the folder detail field "Room"
  CString familyField;  // the family detail field "Phone"
};

class ContractJob : public ContractFixture {
 public:
  ~ContractJob();
  // False with the reason in `failure`.
  bool Open(bool database, const velmora::test::MariaDbConnection* conn);

  CTheDocument& Doc() { return *document; }
  CTheDocumentImpl& Impl() { return *document->GetImpl(); }
  bool Database() const { return database; }
  // The job as stored: the job file saved and opened again (Doc() is then the reopened job), the
  // database job opened on a second connection.
  CTheDocument& Again();
  CTheDocumentImpl& ImplAgain() { return *Again().GetImpl(); }
  // A picture of one colour.
  static CComPtr<yvoImage::IRaster> Plain(int width, int height, QColor colour);

  bool database = false;
  std::string failure;
  ContractDir dir;
  std::unique_ptr<CTheDocument> document;
  std::unique_ptr<CTheDocument> reader;
  velmora::test::MariaDbConnection conn;
  std::shared_ptr<sql::MySql> server, second;

 private:
  // Fills the new, empty job of `document`.
  void Build();
  bool OpenJobFileCopy();
};

// One case of the contract: the slot it covers and its check, run on a job of its own.
struct ContractCase {
  const char* slot;
  void (*run)(ContractJob&);
};
