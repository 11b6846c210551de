// What the image-editing sources of the job-database back end share: their caches and the queue
// of deferred adjustments. Not for use outside them.
#pragma once

#include <map>
#include <vector>

#include "core/sql/mysql.h"
#include "document/documentdetailssql.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

// The last value of each adjustment of one image that still waits for its database write.
struct PendingImageWrite {
  enum : int {
    kCropScale = 0x01,
    kViewCrops = 0x02,
    kColorCorrect = 0x04,
    kChromaKey = 0x08,
    kRotation = 0x10,
    kMarks = 0x20
  };
  int parts = 0;
  CCropScale cropScale;
  std::map<CObjectID, CCropScale> viewCrops;
  CColorCorrect colorCorrect;
  CChromaKey chromaKey;
  int32_t rotation = 0;
  CImageMark marks[3];
};

struct CTheDocumentSQL::ImageEditState {
  struct PoseList {
    CPoseSet poses;
    bool reload = true;
  };
  PoseList subjectPoses, familyPoses, folderPoses;
  // An image once read stays here, also without poses.
  std::map<CObjectID, CPoseSet> imagePoses;
  ImageViewMap views;
  bool viewsReload = true;
  std::map<CObjectID, CString> masks;
  std::map<CObjectID, CString> backgrounds;
  std::map<CObjectID, PendingImageWrite> pending;
  docsql::RetryingBatch retry;
  // The detail statements depend on the column fields they were built for.
  docsql::DetailStatements details;

  void MarkPosesForReload() {
    for (PoseList* list : {&subjectPoses, &familyPoses, &folderPoses}) {
      list->poses.clear();
      list->reload = true;
    }
  }
};
