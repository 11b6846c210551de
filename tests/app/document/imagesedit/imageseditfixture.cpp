/*
 * Turns the events of a document into one string and lets a test have the server refuse chosen
 * writes. SetUp adds the log as a sink once the base has a document, and OnEvent then appends one
 * entry ending in a semicolon for each event it knows. Tests compare the whole string, which
 * checks kind, order and number at once. RefuseWrites and DropRefusal work through the probe with
 * a single trigger name, and TearDown removes both the sink and the trigger.
 */
#include "imageseditfixture.h"

namespace {

// Returns whether the event was an E. The deferred and view parts are compiled only for event
// types that have those members.
template <class E>
bool ImgEditLogAs(const Event& event, const char* kind, std::string& log) {
  auto* e = dynamic_cast<const E*>(&event);
  if (!e) return false;
  log += std::string(kind) + " " + CStringToUtf8(e->imageId) + " " + std::to_string(e->index);
  if constexpr (std::is_base_of_v<ImageDeferredEvent, E>)
    if (e->deferred) log += " deferred";
  if constexpr (requires { e->viewId; })
    if (!e->viewId.IsEmpty()) log += " view " + CStringToUtf8(e->viewId);
  log += ";";
  return true;
}

}  // namespace

void ImgEditEventLog::OnEvent(EventSource*, const Event& event) {
  if (auto* match = dynamic_cast<const MatchChangedEvent*>(&event)) {
    log += "match " + CStringToUtf8(match->matchId) + ";";
    return;
  }
  if (dynamic_cast<const ImageViewsChangeEvent*>(&event)) {
    log += "views;";
    return;
  }
  // The chain stops at the first match, and dynamic_cast also accepts derived types, so a derived
  // event must be tried before its base. An unlisted event leaves no entry.
  ImgEditLogAs<ImageViewChangeEvent>(event, "view", log) ||
      ImgEditLogAs<ImageCropScaleChangeEvent>(event, "crop", log) ||
      ImgEditLogAs<ImageColorCorrectChangeEvent>(event, "colour", log) ||
      ImgEditLogAs<ImageChromaKeyChangeEvent>(event, "key", log) ||
      ImgEditLogAs<ImageRotationChangeEvent>(event, "rotation", log) ||
      ImgEditLogAs<ImageMarksChangeEvent>(event, "marks", log) ||
      ImgEditLogAs<ImageStatusEvent>(event, "status", log) ||
      ImgEditLogAs<ImageRetouchedEvent>(event, "retouched", log) ||
      ImgEditLogAs<ImageChangedEvent>(event, "changed", log);
}

void ImagesEditTest::SetUp() {
  ImagesSqlTest::SetUp();
  if (HasFatalFailure() || IsSkipped()) return;
  document->AddSink(&events);
}

void ImagesEditTest::TearDown() {
  // Both checks are needed because SetUp may have stopped early.
  if (document) document->RemoveSink(&events);
  if (probe) DropRefusal();
  ImagesSqlTest::TearDown();
}

void ImagesEditTest::RefuseWrites(const std::string& event, const CObjectID& id) {
  // There is one trigger name, so a new refusal replaces the former one.
  DropRefusal();
  // The trigger reads NEW, which exists for inserts and updates but not for deletes. Rows of other
  // images pass.
  probe->Execute("CREATE TRIGGER " + refusal + " " + event +
                 " FOR EACH ROW BEGIN IF NEW.ImageID=" + Text(id) +
                 " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused by the test'; END IF; END");
}

void ImagesEditTest::DropRefusal() { probe->Execute("DROP TRIGGER IF EXISTS " + refusal); }
