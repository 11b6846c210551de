// The design view's clipboard: copies of objects with their frames relative to their page.
#include <stdexcept>

#include "editor/designengine.h"
#include "editor/designimageview.h"

namespace de = designengine;
using yvoImage::IImage;
using yvoImage::TYvoFrame;

void CDesignImageView::CClipboard::Clear() {
  m_objects.clear();
  m_frames.clear();
}

const TYvoFrame<>& CDesignImageView::CClipboard::GetFrame(int index) const {
  if (index < 0 || index >= int(m_frames.size())) throw std::invalid_argument("Invalid argument");
  return m_frames[size_t(index)];
}

IImage* CDesignImageView::CClipboard::GetObject(int index) const {
  if (index < 0 || index >= int(m_objects.size())) throw std::invalid_argument("Invalid argument");
  return m_objects[size_t(index)];
}

void CDesignImageView::CClipboard::Copy(IImage* composite, const CImageCollection& selection) {
  Clear();
  const yvoImage::TYvoSize page = de::PageOf(composite);
  CComQIPtr<yvoImage::IImageComposite> items(composite);
  for (int i = 0; i < selection.GetSize(); ++i) {
    CComPtr<IUnknown> object = de::ObjectOf(selection[i]);
    // The item's own frame keeps its units; the parsed one is mapped onto the page.
    TYvoFrame<> frame;
    if (!items || FAILED(items->GetItemFrame(de::ItemKey(object), &frame))) frame = de::FrameOf(selection[i]);
    // A copy, not the live object: a later change of the design must not reach the clipboard.
    CComPtr<IImage> copy = de::CloneOf(object);
    if (frame.units != yvoImage::Relative) {
      frame.x /= page.width;
      frame.width /= page.width;
      frame.y /= page.height;
      frame.height /= page.height;
    }
    m_objects.push_back(copy);
    m_frames.push_back(frame);
  }
}

void CDesignImageView::CClipboard::Paste(IImage* composite) {
  CComQIPtr<yvoImage::IImageComposite> items(composite);
  if (!items) _com_issue_error(E_POINTER);
  for (int i = 0; i < GetCount(); ++i) {
    // Every paste inserts its own copy, so pasted objects never share state.
    CComPtr<IImage> object = de::CloneOf(GetObject(i));
    const yvoImage::TYvoSize page = de::PageOf(composite);
    TYvoFrame<> frame = GetFrame(i);
    if (frame.units != yvoImage::Relative) {
      frame.units = page.units;
      frame.x *= page.width;
      frame.width *= page.width;
      frame.y *= page.height;
      frame.height *= page.height;
    }
    const yvoImage::ItemFrameRecord record = de::RecordOf(frame);
    VARIANT position;
    VariantInit(&position);
    de::Check<yvoImage::IImageComposite>(items->AddItem(position, nullptr, &frame, &record, object), items);
  }
}
