// Deferred adjustments of database images: crops, views, colour corrections, chroma keys,
// rotations and marks change the cached record and announce themselves at once; their database
// writes wait in a queue that the deferred-write timer drains one image per tick.
#include <cstdlib>

#include "document/chromakey.h"
#include "document/imageevents.h"
#include "document/images/documentimageseditsql.h"

namespace {

// The function-local static is built on first use, and the returned reference serves both the
// setter, which replaces the hook, and the batch writer, which reads it. One hook is shared by the
// whole process, not held per document.
std::function<void(const CString&)>& ImgDeferErrorHook() {
  static std::function<void(const CString&)> hook;
  return hook;
}

// Runs one flush step through the retry object kept in the document's edit state. Exceptions from
// a failed write reach that object because FlushPendingImageWrite rethrows them.
bool ImgDeferBatchWriter(CTheDocumentSQL& backEnd) {
  return backEnd.ImageEdits().retry.Run(
      "Writing image adjustments failed: ", [&backEnd] { return backEnd.FlushPendingImageWrite(); },
      ImgDeferErrorHook());
}

// Merges a change into the single entry kept for an image: a crop followed by a rotation leaves
// one entry with both part bits set. The caller must then fill the member that belongs to the
// part, since the flush replays whatever the bits name. Registering the writer here means that
// nothing is queued without one.
PendingImageWrite& ImgDeferQueue(CTheDocumentSQL& backEnd, const CString& id, int part) {
  CTheDocumentSQL::SetImageChangeBatchWriter(ImgDeferBatchWriter);
  PendingImageWrite& pending = backEnd.ImageEdits().pending[CObjectID(id)];
  pending.parts |= part;
  return pending;
}

// Announced only while deferred; a replayed write announces nothing.
template <class E>
E ImgDeferMarked(E event) {
  // The event is taken by value, so the caller's object stays unmarked and the concrete event type
  // is kept for Fire.
  event.deferred = true;
  return event;
}

// Brings an existing processed image in line with a changed part. Both callbacks are optional, and
// an image with nothing processed is left alone.
void ImgDeferAdjustProcessed(CTheDocumentSQL& backEnd, const CString& id, int part) {
  const CTheDocumentSQL::ImageServices& services = CTheDocumentSQL::GetImageServices();
  if (services.adjustProcessed && services.hasProcessed && services.hasProcessed(backEnd, id))
    services.adjustProcessed(backEnd, id, part);
}

// Empty text is passed as a default value instead of a packed empty string.
sql::Value ImgDeferPacked(const CStringA& text) {
  return text.IsEmpty() ? sql::Value() : sql::Value(PackText(text));
}

// An absent mark becomes a default value, which keeps it distinct from a mark that is present with
// the value 0.
sql::Value ImgDeferMark(const CImageMark& mark) {
  return mark.Present ? sql::Value(mark.Value) : sql::Value();
}

}  // namespace

void CTheDocumentSQL::SetImageWriteErrorHook(std::function<void(const CString& message)> hook) {
  ImgDeferErrorHook() = std::move(hook);
}

// Returns the former mode so that a caller can put it back, as the flush step does. Switching the
// mode off does not write or discard entries that are already queued.
bool CTheDocumentSQL::SetDeferredMode(bool on) {
  const bool previous = m_deferredMode;
  m_deferredMode = on;
  return previous;
}

// Looks at the pointer directly instead of calling ImageEdits(), so that asking the question does
// not create the edit state.
bool CTheDocumentSQL::HasPendingImageWrites() { return m_imageEdits && !m_imageEdits->pending.empty(); }

// ----- single images -------------------------------------------------------------------------

void CTheDocumentSQL::SetImageCropScale(const CString& id, const CCropScale& crop, const CString& view) {
  if (!view.IsEmpty()) {
    // A view keeps its crop relative to the image's own.
    const CCropScale own = GetImageViewCropScale(id, CString());
    // With an own crop of 10 at scale 2, a wanted crop of 15 at scale 3 is kept for the view as 5
    // at scale 1.5: offsets are subtracted and scales divided.
    SetImageViewCropScale(id, view,
                          CCropScale(crop.CropX - own.CropX, crop.CropY - own.CropY, crop.Scale / own.Scale));
    return;
  }
  if (m_deferredMode) {
    ImgDeferQueue(*this, id, PendingImageWrite::kCropScale).cropScale = crop;
    ScheduleFlush();
  } else {
    docsql::ExecuteWith(
        *this, "UPDATE Images SET Scale=?,CropX=?,CropY=? WHERE ImageID=?",
        {sql::Value(crop.Scale), sql::Value(crop.CropX), sql::Value(crop.CropY), sql::Value(id)});
  }
  // Comes after the queueing or the statement, so a write that throws in direct mode leaves the
  // cached record unchanged.
  LoadImageRecord(id).CropScale = crop;
  if (m_deferredMode) Fire(ImgDeferMarked(ImageCropScaleChangeEvent(id, -1)));
}

void CTheDocumentSQL::SetImageViewCropScale(const CString& id, const CString& view, const CCropScale& crop) {
  // An empty view means the image's own crop. The call below passes an empty view too, so it takes
  // the other branch there and does not come back here.
  if (view.IsEmpty()) {
    SetImageCropScale(id, crop, CString());
    return;
  }
  if (m_deferredMode) {
    // Crops are keyed by view within the image's entry: different views wait side by side, while a
    // second crop of the same view replaces the first.
    ImgDeferQueue(*this, id, PendingImageWrite::kViewCrops).viewCrops[CObjectID(view)] = crop;
    ScheduleFlush();
  } else if (crop.CropX != 0 || crop.CropY != 0 || crop.Scale != 1 || crop.Flag) {
    docsql::ExecuteWith(
        *this,
        "INSERT INTO ImageViews (ImageViewID,ImageID,Scale,CropX,CropY) VALUES (?:5) ON DUPLICATE "
        "KEY UPDATE Scale=VALUES(Scale),CropX=VALUES(CropX),CropY=VALUES(CropY)",
        {sql::Value(view), sql::Value(id), sql::Value(crop.Scale), sql::Value(crop.CropX),
         sql::Value(crop.CropY)});
  } else {
    // A neutral crop, 0 and 0 at scale 1 without the flag, is represented by having no row, so
    // resetting a view deletes what was stored.
    docsql::ExecuteWith(*this, "DELETE FROM ImageViews WHERE ImageViewID=? AND ImageID=?",
                        {sql::Value(view), sql::Value(id)});
  }
  LoadImageRecord(id).ViewCropScale.Set(view, crop);
  if (!m_deferredMode) return;
  // A view's crop is announced twice, as a change of the view and as a change of crop, and both
  // events carry the view's id.
  ImageViewChangeEvent changed(id, -1);
  changed.viewId = view;
  Fire(ImgDeferMarked(changed));
  ImageCropScaleChangeEvent cropped(id, -1);
  cropped.viewId = view;
  Fire(ImgDeferMarked(cropped));
}

void CTheDocumentSQL::SetImageColorCorrect(const CString& id, const CColorCorrect& colors) {
  if (m_deferredMode) {
    ImgDeferQueue(*this, id, PendingImageWrite::kColorCorrect).colorCorrect = colors;
    ScheduleFlush();
  } else {
    docsql::ExecuteWith(
        *this,
        "UPDATE Images SET CcRed=?,CcGreen=?,CcBlue=?,CcIntensity=?,CcContrast=?,CcSaturation=? "
        "WHERE ImageID=?",
        {sql::Value(colors.red), sql::Value(colors.green), sql::Value(colors.blue),
         sql::Value(colors.intensity), sql::Value(colors.contrast), sql::Value(colors.saturation),
         sql::Value(id)});
  }
  LoadImageRecord(id).ColorCorrect = colors;
  if (!m_deferredMode) return;
  // Receives the image and the part but not the colours, so the cached record has to be updated
  // first for code that looks them up there.
  ImgDeferAdjustProcessed(*this, id, PendingImageWrite::kColorCorrect);
  Fire(ImgDeferMarked(ImageColorCorrectChangeEvent(id, -1)));
}

void CTheDocumentSQL::SetImageChromaKey(const CString& id, const CChromaKey& key) {
  if (m_deferredMode) {
    ImgDeferQueue(*this, id, PendingImageWrite::kChromaKey).chromaKey = key;
    ScheduleFlush();
  } else {
    const CStringA opaque = FormatChromaAreas(key.Opaque), garbage = FormatChromaAreas(key.Garbage);
    // The row goes only when the key is off and holds no settings. A key that is switched off but
    // still has a profile or areas is stored with IsOn 0, so its settings survive.
    if (!key.On && key.Profile.IsEmpty() && opaque.IsEmpty() && garbage.IsEmpty()) {
      docsql::ExecuteWith(*this, "DELETE FROM ImageChromaKeys WHERE ImageID=?", {sql::Value(id)});
    } else {
      docsql::ExecuteWith(
          *this,
          "INSERT INTO ImageChromaKeys (ImageID,IsOn,Profile,Opaque,Garbage) VALUES (?:5) ON "
          "DUPLICATE KEY UPDATE IsOn=VALUES(IsOn),Profile=VALUES(Profile),Opaque=VALUES(Opaque),"
          "Garbage=VALUES(Garbage)",
          {sql::Value(id), sql::Value(int16_t(key.On ? 1 : 0)), ImgDeferPacked(key.Profile),
           ImgDeferPacked(opaque), ImgDeferPacked(garbage)});
    }
  }
  LoadImageRecord(id).ChromaKey = key;
  if (!m_deferredMode) return;
  ImgDeferAdjustProcessed(*this, id, PendingImageWrite::kChromaKey);
  Fire(ImgDeferMarked(ImageChromaKeyChangeEvent(id, -1)));
}

// Takes a change relative to the current rotation, unlike the other setters here, which take the
// new value.
void CTheDocumentSQL::SetImageRotation(const CString& id, int32_t change) {
  // Added in 64 bits, so a large change cannot overflow before the range test.
  const int64_t wanted = int64_t(GetImageRotation(id)) + change;
  // The limits are exclusive and a change beyond them is dropped whole, with no write, cache
  // update or event: from 850, a change of 40 gives 890, but 50 would give 900 and leaves 850.
  if (wanted >= 900 || wanted <= -900) return;
  const int32_t rotation = int32_t(wanted);
  if (m_deferredMode) {
    // The queue keeps the resulting rotation, not the change, so a later change simply overwrites
    // it.
    ImgDeferQueue(*this, id, PendingImageWrite::kRotation).rotation = rotation;
    ScheduleFlush();
  } else {
    docsql::ExecuteWith(*this, "UPDATE Images SET Rotate=? WHERE ImageID=?",
                        {sql::Value(rotation), sql::Value(id)});
  }
  LoadImageRecord(id).Rotate = rotation;
  if (!m_deferredMode) return;
  ImgDeferAdjustProcessed(*this, id, PendingImageWrite::kRotation);
  Fire(ImgDeferMarked(ImageRotationChangeEvent(id, -1)));
}

void CTheDocumentSQL::SetImageMarks(const CString& id, const CImageMark& head, const CImageMark& feet,
                                    const CImageMark& navel) {
  if (m_deferredMode) {
    // The three marks share one part bit and are replaced together, so an entry with that bit
    // holds a complete set.
    PendingImageWrite& pending = ImgDeferQueue(*this, id, PendingImageWrite::kMarks);
    pending.marks[0] = head;
    pending.marks[1] = feet;
    pending.marks[2] = navel;
    ScheduleFlush();
  } else {
    // The row is written even when no mark is present; clearing marks does not delete it.
    docsql::ExecuteWith(
        *this,
        "INSERT INTO ImageMarks (ImageID,Head,Feet,Navel) VALUES (?:4) ON DUPLICATE KEY UPDATE "
        "Head=VALUES(Head),Feet=VALUES(Feet),Navel=VALUES(Navel)",
        {sql::Value(id), ImgDeferMark(head), ImgDeferMark(feet), ImgDeferMark(navel)});
  }
  CImageRecord& record = LoadImageRecord(id);
  record.Head = head;
  record.Feet = feet;
  record.Navel = navel;
  if (m_deferredMode) Fire(ImgDeferMarked(ImageMarksChangeEvent(id, -1)));
}

// ----- many images ---------------------------------------------------------------------------

void CTheDocumentSQL::AdjustImagesCropScale(const CIdList& ids, const CCropScale& delta, const CString&) {
  for (const CObjectID& id : ids) {
    // Works on a copy, since the cached record should change only through SetImageCropScale.
    // Offsets add and scales multiply: 10 at scale 2 with a delta of 5 and 1.5 becomes 15 at scale
    // 3, if that is valid.
    CCropScale crop = LoadImageRecord(id).CropScale;
    // An adjustment that would leave the range keeps the image's crop (and still writes it).
    crop.SetIfValid(crop.CropX + delta.CropX, crop.CropY + delta.CropY, crop.Scale * delta.Scale);
    SetImageCropScale(id, crop, CString());
  }
}

void CTheDocumentSQL::AdjustImagesViewCropScale(const CIdList& ids, const CString& view,
                                                const CCropScale& delta) {
  if (view.IsEmpty()) {
    AdjustImagesCropScale(ids, delta, view);
    return;
  }
  for (const CObjectID& id : ids) {
    CCropScale crop = GetImageViewCropScale(id, view);
    crop.SetIfValid(crop.CropX + delta.CropX, crop.CropY + delta.CropY, crop.Scale * delta.Scale);
    // Goes straight to the view setter, so the subtraction of the image's own crop in
    // SetImageCropScale is not applied.
    SetImageViewCropScale(id, view, crop);
  }
}

void CTheDocumentSQL::AdjustImagesColorCorrect(const CIdList& ids, const CColorCorrect& delta) {
  for (const CObjectID& id : ids) {
    // The delta is added to each image's own colours, so images that differed before still differ
    // afterwards.
    const CColorCorrect c = LoadImageRecord(id).ColorCorrect;
    SetImageColorCorrect(id, CColorCorrect(c.red + delta.red, c.green + delta.green, c.blue + delta.blue,
                                           c.intensity + delta.intensity, c.contrast + delta.contrast,
                                           c.saturation + delta.saturation));
  }
}

void CTheDocumentSQL::SetImagesChromaKey(const CIdList& ids, const CChromaKey& key) {
  for (const CObjectID& id : ids) SetImageChromaKey(id, key);
}

void CTheDocumentSQL::RotateImages(const CIdList& ids, int32_t change) {
  // Each image turns from its own rotation; one that would leave the range is skipped while the
  // others still turn.
  for (const CObjectID& id : ids) SetImageRotation(id, change);
}

// ----- the flush step ------------------------------------------------------------------------

bool CTheDocumentSQL::FlushPendingImageWrite() {
  // False means there is nothing left to write, which also ends loops that call this until the
  // queue is drained.
  if (!HasPendingImageWrites()) return false;
  const CObjectID id = m_imageEdits->pending.begin()->first;
  // A copy: the replayed calls must not see the entry they are draining.
  const PendingImageWrite pending = m_imageEdits->pending.begin()->second;
  // With deferral off, the setters below write to the database instead of queueing the same change
  // again, and they fire no events.
  const bool previous = SetDeferredMode(false);
  try {
    if (pending.parts & PendingImageWrite::kCropScale) SetImageCropScale(id, pending.cropScale, CString());
    if (pending.parts & PendingImageWrite::kViewCrops)
      for (const auto& [view, crop] : pending.viewCrops) SetImageViewCropScale(id, view, crop);
    if (pending.parts & PendingImageWrite::kColorCorrect) SetImageColorCorrect(id, pending.colorCorrect);
    if (pending.parts & PendingImageWrite::kChromaKey) SetImageChromaKey(id, pending.chromaKey);
    // SetImageRotation expects a change, so the current rotation is subtracted and added back
    // there. If the record already holds the queued 15, the change is 0 and 15 is still written.
    if (pending.parts & PendingImageWrite::kRotation)
      SetImageRotation(id, pending.rotation - GetImageRotation(id));
    if (pending.parts & PendingImageWrite::kMarks)
      SetImageMarks(id, pending.marks[0], pending.marks[1], pending.marks[2]);
  } catch (...) {
    // The entry stays queued after a failure. A later attempt replays its parts from the start,
    // which stores the same values again for those already written.
    SetDeferredMode(previous);
    throw;
  }
  SetDeferredMode(previous);
  // The job state may have been reset by a listener meanwhile.
  if (!m_imageEdits) return false;
  // Removed only after its parts have been replayed; the result tells the caller whether other
  // images still wait.
  m_imageEdits->pending.erase(id);
  return !m_imageEdits->pending.empty();
}
