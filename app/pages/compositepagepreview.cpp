// The composite page's staged drawing: one subject's cell redrawn in a preview once its pictures
// are loaded, and the relative-height crops those pictures are loaded with.
#include "afx/gdi.h"
#include "pages/compositepage.h"
#include "pages/renderdevice.h"

using CompositePreviewFrame = yvoImage::TYvoFrame<>;

void CCompositePage::DrawPreview(RenderDevice& device, int kind, const yvoImage::TYvoFrameMapping& mapping,
                                 const CompositePreviewFrame& frame, const RenderClip* clip, LONG flags,
                                 int subjectNumber) {
  if (kind != 0 || subjectNumber <= 0 || subjectNumber > int(m_subjects.size())) {
    // Other kinds have no staged pictures: whatever the step, they are drawn whole on white.
    CPage::DrawPreview(device, kind, mapping, frame, clip, flags, 0);
    return;
  }
  if (!GetImage(0)) return;
  const CompositePreviewFrame cell = GetSubjectFrame(m_subjects[size_t(subjectNumber - 1)]);
  // A subject without a cell has no region of its own: the page is drawn over itself.
  if (cell.units == yvoImage::Relative) {
    CPage::DrawPreview(device, 0, mapping, frame, clip, flags, subjectNumber);
    return;
  }
  // The page is drawn in its place as always; clipped to the cell, nothing outside it changes.
  RenderClip cellClip;
  cellClip.kind = RenderClip::kFrame;
  cellClip.frame = frame.MapFrame(cell);
  CDC* dc = device.GetDC() ? CDC::FromHandle(device.GetDC()) : nullptr;
  const int saved = dc ? dc->SaveDC() : 0;
  if (dc && clip && clip->kind == RenderClip::kFrame) {
    const RECT bounds = RenderMapFrame(mapping, clip->frame).Normalize().GetIntRect();
    dc->IntersectClipRect(&bounds);
  }
  try {
    CPage::DrawPreview(device, 0, mapping, frame, &cellClip, flags, subjectNumber);
  } catch (...) {
    if (dc) dc->RestoreDC(saved);
    throw;
  }
  if (dc) dc->RestoreDC(saved);
}

// ----- relative heights -------------------------------------------------------------------------

CCropScale CCompositePage::GetRelativeHeightCrop(const CString& image, const HOLDER_KEY& key) {
  auto it = m_subjectImageLists.find(key);
  if (it == m_subjectImageLists.end()) {
    std::vector<std::pair<CString, CString>> list;
    list.reserve(m_subjects.size());
    const HOLDER_KEY choices[] = {key, {m_imagePose, m_imageView}};
    for (const CString& subject : m_subjects)
      list.emplace_back(subject, ResolveSubjectImage(subject, choices).image);
    it = m_subjectImageLists.emplace(key, std::move(list)).first;
  }
  RELATIVE_HEIGHT_CROPS& kept = m_relativeHeightCrops[key];
  if (!kept.crops || kept.head != m_placeHead || kept.feet != m_placeFeet)
    kept = {m_placeHead, m_placeFeet,
            m_composites->GetRelativeHeightCrops(m_placeHead, m_placeFeet, it->second)};
  return kept.crops(image);
}
