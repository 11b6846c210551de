// Shared set-up of the record tests: an engine key in the handle registry, a small set of
// attribute definitions, and the engine's way of reading a whole binary form.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "attynumbers.h"
#include "trelby/binarybuffer.h"
#include "vexadriver/driver/handleregistry.h"
#include "vexadriver/records/implbatch.h"
#include "vexadriver/versions/versionmanager_atty.h"

namespace vexatest {

using namespace qel;

// The registry only compares engine addresses, so any distinct address serves as a key.
inline const VexaDriver* EngineKey(int n = 0) {
  // A static in an inline function is one object for the whole program, so each source file gets
  // the same addresses. The array sets the limit for n: 0 to 3.
  static char keys[4];
  return reinterpret_cast<const VexaDriver*>(&keys[n]);
}

constexpr int kFilmSizeWidth = 73;
constexpr int kCompletion = 82;

inline VersionManager_Atty MakeDefinitions() {
  VersionManager_AttyDefinition set(VexaVersion(4, 2));
  set.AddAttyDefinition(11, "BatchNumber", VAT_DigitalString, 10);
  set.AddAttyDefinition(kImageID, "ImageID", VAT_String, 255);
  set.AddAttyDefinition(kFilmSizeWidth, "FilmSizeWidth", VAT_Cardinal, 1);
  set.AddAttyDefinition(kCompletion, "WorkCompletionFlag", VAT_Boolean, 1);
  set.AddAttyDefinition(kWorkNumber, "WorkNumber", VAT_Cardinal, 2);
  set.AddAttyDefinition(kSequence, "RecordSequenceNumber", VAT_Cardinal, 2);
  set.AddAttyDefinition(kRemoved, "RemovedIndicator", VAT_Boolean, 1);
  set.AddAttyDefinition(kCorrection, "DensityCorrection", VAT_Integer, 1);
  set.AddAttyDefinition(kComment, "Comment", VAT_Unicode, 200);
  // Thirty spare ids, 1000 to 1029, let a test load one record with many attributes.
  for (int id = 1000; id < 1030; ++id) set.AddAttyDefinition(id, "Spare", VAT_Cardinal, 4);
  VersionManager_Atty manager;
  manager.AddDefinitionSet(set);
  manager.SetDefaultVersion(VexaVersion());
  return manager;
}

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override { hmAddDriver(EngineKey()); }
  // Members of a derived fixture, such as its batch, are destroyed after TearDown has run, so they
  // go when the key has already left the registry.
  void TearDown() override { hmRemoveDriver(EngineKey()); }

  std::unique_ptr<ImplBatch> NewBatch() { return std::make_unique<ImplBatch>(EngineKey(), v42); }

  template <class T>
  void Set(ImplRecord* record, int id, T value) {
    // A failed ASSERT returns from this helper only; the calling test carries on with the
    // attribute unset.
    ASSERT_EQ(0, record->SetAtty(id, value, v42, defs)) << "attribute " << id;
  }

  static ImplRecord* Rec(_HVEXA* handle) { return hmGetRecord(handle); }

  _HVEXA* Create(ImplRecord* parent, VexaRecordID_t kind) {
    _HVEXA* handle = nullptr;
    // A refusal is reported without stopping the test, so the caller may go on with a null handle.
    EXPECT_EQ(0, parent->CreateRecord(kind, handle));
    return handle;
  }

  VersionManager_Atty defs = MakeDefinitions();
  VexaVersion v42{4, 2};
};

inline CBinaryBuffer Bytes(std::initializer_list<int> bytes) {
  CBinaryBuffer buffer;
  for (int b : bytes) buffer.Append(static_cast<unsigned char>(b));
  return buffer;
}

inline std::vector<int> ToVector(const CBinaryBuffer& buffer) {
  std::vector<int> bytes;
  for (unsigned int i = 0; i < buffer.GetSize(); ++i) bytes.push_back(buffer.GetData()[i]);
  return bytes;
}

// The header takes four bytes: two for the id, then one each for major and minor. The casts pick
// the width that is appended, so dropping one would shift all that follows.
inline void AppendVersionHeader(CBinaryBuffer& form, VexaVersion version) {
  form.Append(static_cast<unsigned short>(VexaVersionHeader));
  form.Append(static_cast<unsigned char>(version.GetMajor()));
  form.Append(static_cast<unsigned char>(version.GetMinor()));
}

// Reads a whole form as the engine does: the version header, then batches to the end.
inline int ReadForm(const CBinaryBuffer& form, std::vector<std::unique_ptr<ImplBatch>>& batches) {
  // Each Get moves the position past what it read, so the batches start right behind the header.
  unsigned int position = 0;
  unsigned short id = 0;
  unsigned char major = 0, minor = 0;
  if (!form.Get(position, &id, 1) || !form.Get(position, &major, 1) || !form.Get(position, &minor, 1))
    return 1102;
  if (id != VexaVersionHeader) return 10001;
  // RawCreate has to advance the position, or the loop would not end. A form with nothing behind
  // its header gives 0 and no batches. When a batch fails, its code is returned at once and the
  // batches read before it stay in the list.
  while (position < form.GetSize()) {
    auto batch = std::make_unique<ImplBatch>(EngineKey(), VexaVersion(major, minor));
    const int code = batch->RawCreate(form, position);
    if (code != 0) return code;
    batches.push_back(std::move(batch));
  }
  return 0;
}

// Counterpart of ReadForm. On a failure the form keeps the header and whatever was stored up to
// then, so a caller should use it only after a 0.
inline int WriteForm(const std::vector<std::unique_ptr<ImplBatch>>& batches, VexaVersion version,
                     CBinaryBuffer& form) {
  AppendVersionHeader(form, version);
  for (const auto& batch : batches) {
    const int code = batch->RawStore(form);
    if (code != 0) return code;
  }
  return 0;
}

}  // namespace vexatest
