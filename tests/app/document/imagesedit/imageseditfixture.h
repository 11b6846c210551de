// The seeded database job of the image tests with what the editing tests add: a log of the
// document's image and match events, and a trigger that makes the server refuse a write.
#pragma once

#include <string>

#include "document/imageevents.h"
#include "document/subjectevents.h"
#include "imagessqlfixture.h"

// "kind id index;" per event, "deferred" appended for deferred ones and the view id for views.
class ImgEditEventLog : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override;
  std::string log;
};

class ImagesEditTest : public ImagesSqlTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static std::string Text(const CString& s) { return CStringToUtf8(s); }
  // The server refuses `event` (e.g. "BEFORE UPDATE ON Images") for rows whose ImageID is `id`,
  // until DropRefusal.
  void RefuseWrites(const std::string& event, const CObjectID& id);
  void DropRefusal();

  ImgEditEventLog events;
  // Triggers belong to the server: each test names its own, so that tests running side by side
  // neither drop nor trip over each other's.
  const std::string refusal = "ImgEditRefusal" + CStringToUtf8(MakeRandomCode());
};
