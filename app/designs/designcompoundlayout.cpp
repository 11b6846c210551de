/*
 * Presents a file that lists several pack layouts as one long design, with the members laid end to
 * end along one axis. Create opens just the list; the members are loaded on the first call for cut
 * marks or an image, and m_loaded keeps that from happening twice. LoadMembers decides each
 * member's direction and position and gathers the cut marks. GetImage relies on those positions to
 * put the members' items onto one composite page, converting their frames with TransferFrame.
 */
#include "designs/designcompoundlayout.h"

#include <algorithm>

#include "com/comdef.h"
#include "core/myexception.h"

using yvoImage::IImage;
using yvoImage::TYvoFrame;

namespace {

// Cut-mark positions between the three physical units.
double ConvertMark(double value, int32_t from, int32_t to) {
  return yvoImage::ConvertFrameUnits(value, from, to);
}

template <class I>
CComPtr<I> CreateEngine(REFCLSID clsid, int line) {
  CComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&unknown));
  if (FAILED(hr)) _com_issue_error(hr);
  hr = OleRun(unknown);
  if (FAILED(hr)) _com_issue_error(hr);
  CComPtr<I> object;
  if (FAILED(unknown.QueryInterface(&object)) || !object)
    throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", __FILE__, line);
  return object;
}

CComPtr<IImage> AsImage(IUnknown* object) {
  CComPtr<IImage> image;
  if (!object) return image;
  const HRESULT hr = object->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(&image));
  if (FAILED(hr) && hr != E_NOINTERFACE) _com_issue_error(hr);
  return image;
}

bool Supports(IUnknown* object, REFIID iid) {
  if (!object) return false;
  CComPtr<IUnknown> p;
  const HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(&p));
  if (hr == E_NOINTERFACE) return false;
  if (FAILED(hr)) _com_issue_error(hr);
  return true;
}

// COM promises the same IUnknown pointer for one object however it was reached, while its other
// interface pointers may differ. Compare objects through this alone.
CComPtr<IUnknown> Identity(IUnknown* object) {
  CComPtr<IUnknown> id;
  if (object) object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&id));
  return id;
}

}  // namespace

// Maps a frame given on a page to where it lands when the page itself is placed as d. Frames hold
// their centre, so the offset from the page centre is taken as a fraction of the page. On an 8 by
// 2 page a 4 by 1 frame at (2, 1) has rx -0.25 and ry 0; with an unturned 8 by 2 placement at (10,
// 5) it lands at (8, 5), still 4 by 1.
TYvoFrame<> TransferFrame(const TYvoFrame<>& f, const TYvoSize& page, const TYvoFrame<>& d) {
  using namespace yvoImage;
  if (page.width == 0 || page.height == 0) return {Relative, 0, 0, 1, 1, 0};
  TYvoSize s = page;
  double rx, ry, rw, rh;
  if (f.units == Relative) {
    rx = (f.x * s.width - s.width / 2) / s.width;
    ry = (f.y * s.height - s.height / 2) / s.height;
    rw = f.width * s.width / s.width;
    rh = f.height * s.height / s.height;
  } else {
    if (f.units == Device || f.units == Logical) {
      if (s.units != f.units) throw IllegalChildFrameUnits();
    } else {
      if (s.units == Logical || s.units == Relative) throw IllegalParentFrameUnits();
      s = {f.units, ConvertFrameUnits(s.width, s.units, f.units),
           ConvertFrameUnits(s.height, s.units, f.units), s.angle};
    }
    rx = (f.x - s.width / 2) / s.width;
    ry = (f.y - s.height / 2) / s.height;
    rw = f.width / s.width;
    rh = f.height / s.height;
  }
  const auto p = RotateQuarter(d.x + d.width * rx, d.y + d.height * ry, d.x, d.y, d.angle);
  const double a = f.angle + d.angle;
  // Angles count in whole turns, so just the fraction is kept: 0.75 + 0.5 gives 0.25. Width and
  // height stay unturned; the angle alone carries the rotation.
  return {d.units, p.first, p.second, d.width * rw, d.height * rh, a == 0 ? 0 : a - std::trunc(a)};
}

std::unique_ptr<CDesignCompoundLayout> CDesignCompoundLayout::Create(const DesignReference& reference,
                                                                     bool throwIfInvalid) {
  auto layout = std::make_unique<CDesignCompoundLayout>();
  if (!layout->m_file.Open(reference)) {
    if (throwIfInvalid) throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
    return nullptr;
  }
  layout->m_reference = reference;
  layout->m_isOpen = true;
  return layout;
}

DesignHeader ReadCompoundLayoutHeader(const CString& path, bool throwIfInvalid) {
  DesignCompoundLayoutFile file;
  if (!file.Open(DesignReference::FromFile(path))) {
    if (throwIfInvalid) throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
    return DesignHeader{};
  }
  DesignHeader header;
  header.kind = PackLayout;
  header.Description = file.Description();
  header.Key = file.Key();
  header.PriceCode = file.PriceCode();
  header.SizeCode = file.SizeCode();
  header.LimitCode = file.LimitCode();
  header.DefaultItem = file.DefaultItem();
  return header;
}

std::vector<CString> CDesignCompoundLayout::GetLayoutList() const {
  std::vector<CString> list;
  for (const auto& layout : m_file.GetLayouts()) list.push_back(m_file.GetFolder() + layout.File);
  return list;
}

CCutMarks& CDesignCompoundLayout::GetCutMarks() {
  if (!m_loaded) LoadMembers();
  return m_cutMarks;
}

void CDesignCompoundLayout::LoadMembers() {
  using namespace yvoImage;
  if (m_file.GetPaperUnit() == 0)
    m_units = Inch;
  else if (m_file.GetPaperUnit() == 1)
    m_units = Millimetre;
  else
    throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
  // m_loaded is set at the end, so a member that fails to open leaves it false and the next call
  // starts over; clearing here keeps the earlier members from being doubled.
  m_members.clear();
  m_cutMarks.SetDefaults();
  m_cutMarks.unit = m_units;
  m_cutMarks.alongWidth = m_file.GetOrientation() == DesignCompoundLayoutFile::LeftRight;
  m_across = m_length = 0;
  const double mm = m_units == Inch ? 1 / 25.4 : m_units == Twip ? 56.69291338582677 : 1;
  const double paper = m_file.GetPaperSize();
  const auto& layouts = m_file.GetLayouts();
  for (size_t index = 0; index < layouts.size(); ++index) {
    const auto& layout = layouts[index];
    const CString name = m_file.GetFolder() + layout.File;
    DesignReference reference;
    // Members of a database layout are found through the owner; for other sources the name is used
    // as a path.
    if (m_reference.source == Database) {
      if (m_reference.owner) reference = m_reference.owner->GetReference(name);
    } else {
      reference = DesignReference::FromFile(name);
    }
    std::shared_ptr<CDesign> design(OpenDesignTemplate(reference, false, false));
    if (!design || !dynamic_cast<CDesignPackLayout*>(design.get()))
      throw CMyException(E_FILE_INVALID, "E_FILE_INVALID", __FILE__, __LINE__);
    CComPtr<IImage> image = design->GetImage(false);
    if (!image) _com_issue_error(E_POINTER);
    ImageSize size{};
    HRESULT hr = image->GetSize(&size);
    if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<IImage>());
    const double w = ConvertFrameUnits(size.width, size.units, m_units);
    const double h = ConvertFrameUnits(size.height, size.units, m_units);

    bool heightAlong;
    bool ownHardMark = false;
    const CCutMarks& own = design->GetCutMarks();
    if (!own.marks.empty()) {
      // A member with marks of its own fixes its direction: marks along its width need the width
      // to run along the strip. Its offsets are shifted by the length so far, so a mark at 3 in a
      // member starting at 20 becomes 23.
      heightAlong = !own.alongWidth;
      for (const CCutMark& mark : own.marks) {
        m_cutMarks.marks.push_back(
            {ConvertMark(mark.offset, own.unit, m_units) + m_length, mark.hard, false});
        ownHardMark = ownHardMark || mark.hard;
      }
    } else {
      // A and B are the areas that fit on the paper with height or width along the strip; T is the
      // full area less a millimetre per side. When both reach T the longer side goes across.
      // Otherwise the better fit wins: on paper 8, a 10 by 8 inch member has A 64, B 80 and T
      // about 79.3, so its width runs along.
      const double A = std::min(paper, w) * h;
      const double B = std::min(paper, h) * w;
      const double T = (w - mm) * (h - mm);
      if (A == B)
        heightAlong = w > h;
      else if (A >= T)
        heightAlong = B >= T ? B > A : true;
      else
        heightAlong = B >= T ? false : A > B;
    }
    m_members.push_back({design, TYvoSize{m_units, w, h, size.angle}, m_length, heightAlong});
    m_across = std::max(m_across, heightAlong ? w : h);
    m_length += heightAlong ? h : w;
    if (index + 1 < layouts.size() && layout.CutAfter) {
      const auto& next = layouts[index + 1];
      // True when the following member is the same file with a cut or the end after it, and this
      // member brought no hard mark. Two unmarked copies of one file with a cut between them are
      // the simplest case.
      const bool second =
          !ownHardMark && next.File == layout.File && (next.CutAfter || index + 2 == layouts.size());
      m_cutMarks.marks.push_back({m_length, true, second});
    }
  }
  m_loaded = true;
}

CComPtr<IImage> CDesignCompoundLayout::GetImage(bool privateCopy) {
  using namespace yvoImage;
  if (!m_loaded) LoadMembers();
  auto composite = CreateEngine<IImageComposite>(CLSID_CompositeImage, __LINE__);
  CComPtr<IImage> page = AsImage(composite);
  if (!page) _com_issue_error(E_POINTER);
  const bool leftRight = m_file.GetOrientation() == DesignCompoundLayoutFile::LeftRight;
  // Two 10 by 8 members lying along their width give a 20 by 8 page from left to right, or 8 by 20
  // otherwise.
  const ImageSize pageSize =
      leftRight ? ImageSize{m_units, m_length, m_across, 0} : ImageSize{m_units, m_across, m_length, 0};
  HRESULT hr = page->SetSize(&pageSize);
  if (FAILED(hr)) _com_issue_errorex(hr, page, uuidof<IImage>());
  SHORT n = 0;
  for (const CompoundMember& member : m_members) {
    const double w = member.size.width, h = member.size.height;
    // A quarter turn is needed when the side running along the strip does not already lie in that
    // direction on the page.
    const double turn = leftRight ? (member.heightAlong ? 0.25 : 0) : (member.heightAlong ? 0 : 0.25);
    const double along = member.position + (member.heightAlong ? h : w) / 2;
    const double e = member.heightAlong ? w : h;
    // Centres the member whatever its extent: with 8 across and an extent of 6 it gives 1 + 3 = 4.
    const double across = (m_across - e) * 0.5 + e * 0.5;
    const TYvoFrame<> placement{m_units, leftRight ? along : across, leftRight ? across : along, w, h, turn};
    CComPtr<IImage> image = member.design->GetImage(privateCopy);
    if (!image) continue;
    auto list = CreateEngine<IImageItemList>(CLSID_ItemList, __LINE__);
    // TransferFrame takes no account of the page's own angle, so a member page with one is
    // refused.
    if (member.size.angle != 0) throw IllegalMappingParameter();
    // The member is listed on a page of its own size with the origin at a corner, which matches
    // the page size passed to TransferFrame below.
    const TYvoFrame<> whole{Relative, 0.5, 0.5, 1, 1, 0};
    const TYvoFrame<> memberPage{m_units, w / 2, h / 2, w, h, 0};
    hr = image->ListItems(list, &whole, &memberPage, 1);
    if (FAILED(hr)) _com_issue_errorex(hr, image, uuidof<IImage>());
    const CComPtr<IUnknown> memberId = Identity(image);
    for (LONG i = 0;; ++i) {
      LONG count = 0;
      hr = list->GetCount(&count);
      if (FAILED(hr)) _com_issue_error(hr);
      if (i >= count) break;
      CComPtr<IUnknown> entry;
      hr = list->GetItem(_variant_t(LONG(i)), &entry);
      if (FAILED(hr)) _com_issue_error(hr);
      CComPtr<IImageParseItem> item;
      if (!entry || FAILED(entry.QueryInterface(&item))) _com_issue_error(E_POINTER);
      // Only the member page's own items, not those nested inside them.
      CComPtr<IImageParseItem> parent;
      item->GetParent(&parent);
      if (!parent) continue;
      CComPtr<IUnknown> parentObject;
      parent->GetObject(&parentObject);
      if (Identity(parentObject) != memberId) continue;
      TYvoFrame<> frame;
      item->GetFrame(&frame);
      ItemFrameRecord record;
      item->GetFrameRecord(&record);
      TYvoFrame<> moved = TransferFrame(frame, member.size, placement);
      if (record.kind == 1) {
        record.frame = TransferFrame(record.frame, member.size, placement);
      } else if (record.kind == 2) {
        for (int k = 0; k < std::min<int>(record.count, 8); ++k)
          record.frames[k] = TransferFrame(record.frames[k], member.size, placement);
      } else {
        record = ItemFrameRecord{};
        record.frame = {Relative, 0, 0, 1, 1, 0};
      }
      CComPtr<IUnknown> object;
      item->GetObject(&object);
      if (Supports(object, uuidof<IImageHolder>()) && !Supports(object, uuidof<IAttributeItem>()) &&
          moved.width != moved.height && turn != 0) {
        // Undoes the quarter turn for an image holder while keeping the area it covers: a 4 by 3
        // frame at 0.25 becomes 3 by 4 at 0.25 + 0.75 = 1, reduced to 0.
        std::swap(moved.width, moved.height);
        moved.angle += 0.75;
        if (moved.angle >= 1) moved.angle -= 1;
      }
      _variant_t position;
      position.vt = VT_I2;
      // n runs on across members, so items are added in member order without reusing a position;
      // it is a SHORT to match VT_I2.
      position.iVal = n;
      hr = composite->AddItem(position, nullptr, &moved, &record, object);
      if (FAILED(hr)) _com_issue_errorex(hr, composite, uuidof<IImageComposite>());
      ++n;
    }
  }
  return page;
}
