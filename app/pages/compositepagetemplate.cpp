// Reading a composite template into arrangement inputs, the design images the page caches, the
// page resize, the usage and naming of template items, and the block design's text height.
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "com/comdef.h"
#include "com/queryornull.h"
#include "core/md5.h"
#include "core/myexception.h"
#include "core/stringutils.h"
#include "designs/design.h"
#include "designs/designs.h"
#include "pages/compositecontentstore.h"
#include "pages/compositepage.h"
#include "pages/pagedigest.h"

using yvoImage::IImage;
using yvoImage::IImageComposite;
using yvoImage::IImageParseItem;
using yvoImage::IItemCollector;
using yvoImage::ImageSize;
using TemplateFrame = yvoImage::TYvoFrame<>;

namespace {

void CompositeTemplateCheck(HRESULT hr, IUnknown* object, const IID& iid) {
  if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

ImageSize CompositeTemplateSize(IImage* image) {
  if (!image) _com_issue_error(E_POINTER);
  ImageSize size{};
  CompositeTemplateCheck(image->GetSize(&size), image, uuidof<IImage>());
  return size;
}

// The items of the whole image, each with its frame in the image's own terms.
CComPtr<IItemCollector> CompositeTemplateItems(IImage* image) {
  const ImageSize size = CompositeTemplateSize(image);
  CComPtr<IItemCollector> list;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_ItemList, nullptr, CLSCTX_ALL, uuidof<IItemCollector>(),
                                reinterpret_cast<void**>(&list));
  if (FAILED(hr) || !list) throw CMyException(E_NOINTERFACE, "E_NOINTERFACE", __FILE__, __LINE__);
  const TemplateFrame page{size.units, size.width / 2, size.height / 2, size.width, size.height, 0};
  const RECT whole{0, 0, 1, 1};
  CompositeTemplateCheck(image->ListItems(list, &whole, &page, 0), image, uuidof<IImage>());
  return list;
}

LONG CompositeTemplateCount(IItemCollector* list) {
  LONG count = 0;
  CompositeTemplateCheck(list->GetCount(&count), list, uuidof<IItemCollector>());
  return count;
}

CComPtr<IImageParseItem> CompositeTemplateItem(IItemCollector* list, LONG index) {
  CComPtr<IUnknown> item;
  CompositeTemplateCheck(list->GetItem(_variant_t(index), &item), list, uuidof<IItemCollector>());
  CComPtr<IImageParseItem> parse = QueryOrNull<IImageParseItem>(item);
  if (!parse) _com_issue_error(E_POINTER);
  return parse;
}

_variant_t CompositeTemplateValue(IImage* image, const char16_t* name) {
  _variant_t value;
  const _bstr_t key(reinterpret_cast<const WCHAR*>(name));
  CompositeTemplateCheck(image->GetNamedValue(key, &value), image, uuidof<IImage>());
  return value;
}

int CompositeTemplateShort(IImage* image, const char16_t* name) {
  _variant_t value = CompositeTemplateValue(image, name);
  if (value.vt == VT_EMPTY) return 0;
  _variant_t converted;
  const HRESULT hr = VariantChangeType(&converted, &value, 0, VT_I2);
  if (FAILED(hr)) _com_issue_error(hr);
  return converted.iVal;
}

bool CompositeTemplateBool(IImage* image, const char16_t* name) {
  _variant_t value = CompositeTemplateValue(image, name);
  if (value.vt == VT_EMPTY) return false;
  _variant_t converted;
  const HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BOOL);
  if (FAILED(hr)) _com_issue_error(hr);
  return converted.boolVal != VARIANT_FALSE;
}

CString CompositeTemplateText(IImage* image, const char16_t* name) {
  _variant_t value = CompositeTemplateValue(image, name);
  if (value.vt == VT_EMPTY) return CString();
  _variant_t converted;
  const HRESULT hr = VariantChangeType(&converted, &value, 0, VT_BSTR);
  if (FAILED(hr)) _com_issue_error(hr);
  return CString(converted.bstrVal ? converted.bstrVal : u"");
}

std::u16string CompositeTemplateKey(const CString& text) {
  return std::u16string(text.GetString(), size_t(text.GetLength()));
}

TemplateFrame CompositeTemplateMove(const TemplateFrame& frame, const CCompositePage::RESIZE_TRANSFORM& t) {
  TemplateFrame moved = frame;
  moved.x = t.scaleX * frame.x + t.offsetX;
  moved.y = t.scaleY * frame.y + t.offsetY;
  moved.width = t.scaleX * frame.width;
  moved.height = t.scaleY * frame.height;
  return moved;
}

}  // namespace

// ----- design images ----------------------------------------------------------------------------

CComPtr<IImage> CCompositePage::GetBlockImage(bool privateCopy) {
  CComPtr<IImage>& entry = m_blockImages[privateCopy ? 1 : 0];
  if (entry) return entry;
  CDesignSets* designs = GetDesignSets();
  if (!designs || !designs->CompositeBlockDesigns().Contains(m_blockLayout)) return nullptr;
  CComPtr<IImage> image = designs->CompositeBlockDesigns().GetDesignImage(m_blockLayout, privateCopy);
  entry = QueryOrNull<IImage>(image);
  return entry;
}

CComPtr<IImage> CCompositePage::GetMainBlockImage(bool privateCopy) {
  CComPtr<IImage>& entry = m_mainBlockImages[privateCopy ? 1 : 0];
  if (entry) return entry;
  CDesignSets* designs = GetDesignSets();
  if (!designs || !designs->CompositeBlockDesigns().Contains(m_mainBlockLayout)) return nullptr;
  CComPtr<IImage> image = designs->CompositeBlockDesigns().GetDesignImage(m_mainBlockLayout, privateCopy);
  entry = QueryOrNull<IImage>(image);
  return entry;
}

CComPtr<IImage> CCompositePage::GetTemplateImage(bool resized, int kind, bool privateCopy) {
  CComPtr<IImage>& entry = m_pageImages[resized ? 1 : 0][kind ? 1 : 0][privateCopy ? 1 : 0];
  if (entry) return entry;
  CDesignSets* designs = GetDesignSets();
  if (!designs || !designs->CompositePageDesigns().Contains(m_pageLayout)) return nullptr;
  CDesignSet& set = designs->CompositePageDesigns();
  CComPtr<IImage> result;
  if (!resized) {
    CComPtr<IImage> image = set.GetImageSetFlag(m_pageLayout, Default)
                                ? set.GetImage(m_pageLayout, kind != 0, privateCopy)
                                : set.GetDesignImage(m_pageLayout, privateCopy);
    result = QueryOrNull<IImage>(image);
  } else {
    CComPtr<IImage> source = GetTemplateImage(false, kind, privateCopy);
    const RESIZE_TRANSFORM t = GetResizeTransform(kind);
    if (t.IsIdentity()) {
      result = source;
    } else {
      if (!source) _com_issue_error(E_POINTER);
      BYTE digest[16] = {};
      CompositeTemplateCheck(source->GetDigest(digest), source, uuidof<IImage>());
      CComPtr<IImage> copy;
      CompositeTemplateCheck(source->Clone(&copy), source, uuidof<IImage>());
      if (!copy) _com_issue_error(E_POINTER);
      if (auto identity = QueryOrNull<yvoImage::IImageIdentity>(copy)) {
        CMD5 md5;
        md5.Update(digest, 16);
        for (double value : {t.scaleX, t.scaleY, t.offsetX, t.offsetY}) PageDigestDouble(md5, value);
        BYTE own[16];
        md5.Final(own);
        CompositeTemplateCheck(identity->SetDigest(own), identity, uuidof<yvoImage::IImageIdentity>());
      }
      ImageSize size = CompositeTemplateSize(copy);
      int32_t mode = 0;
      const TYvoSize target = ParseDesignSizeText(m_pageResize, mode);
      size.width = yvoImage::ConvertFrameUnits(target.width, yvoImage::Millimetre, size.units);
      size.height = yvoImage::ConvertFrameUnits(target.height, yvoImage::Millimetre, size.units);
      size.angle = target.angle;
      CompositeTemplateCheck(copy->SetSize(&size), copy, uuidof<IImage>());
      CComPtr<IImageComposite> composite = QueryOrNull<IImageComposite>(copy);
      if (!composite) _com_issue_error(E_POINTER);
      LONG count = 0;
      CompositeTemplateCheck(composite->GetItemCount(&count), composite, uuidof<IImageComposite>());
      for (LONG i = 0; i < count; ++i) {
        const _variant_t index(i);
        // The record is read before the frame moves: an engine may keep both in one place.
        yvoImage::ItemFrameRecord record;
        CompositeTemplateCheck(composite->GetItemRecord(index, &record), composite,
                               uuidof<IImageComposite>());
        TemplateFrame frame;
        CompositeTemplateCheck(composite->GetItemFrame(index, &frame), composite, uuidof<IImageComposite>());
        const TemplateFrame moved = CompositeTemplateMove(frame, t);
        CompositeTemplateCheck(composite->SetItemFrame(index, &moved), composite, uuidof<IImageComposite>());
        if (record.kind == 1 && record.frame.units != yvoImage::Relative) {
          record.frame = CompositeTemplateMove(record.frame, t);
          CompositeTemplateCheck(composite->SetItemRecord(index, &record), composite,
                                 uuidof<IImageComposite>());
        }
      }
      result = copy;
    }
  }
  entry = result;
  return entry;
}

CCompositePage::RESIZE_TRANSFORM CCompositePage::GetResizeTransform(int kind) {
  if (m_pageResize.IsEmpty()) return {};
  CComPtr<IImage> source = GetTemplateImage(false, kind, false);
  if (!source) _com_issue_error(E_POINTER);
  const ImageSize s = CompositeTemplateSize(source);
  int32_t mode = 0;
  const TYvoSize resize = ParseDesignSizeText(m_pageResize, mode);
  const double w = yvoImage::ConvertFrameUnits(resize.width, yvoImage::Millimetre, s.units);
  const double h = yvoImage::ConvertFrameUnits(resize.height, yvoImage::Millimetre, s.units);
  TemplateFrame target{s.units, w / 2, h / 2, w, h, resize.angle};
  if (mode == 1)
    target = target.Fit(s);
  else if (mode == 2)
    target = target.Fill(s);
  const auto corner = yvoImage::RotateQuarter(target.x - target.width / 2, target.y - target.height / 2,
                                              target.x, target.y, target.angle);
  RESIZE_TRANSFORM t;
  t.offsetX = corner.first;
  t.offsetY = corner.second;
  t.scaleX = target.width / s.width;
  t.scaleY = target.height / s.height;
  return t;
}

// ----- template reading -------------------------------------------------------------------------

CCompositePage::ARRANGEMENT_INPUTS CCompositePage::ReadTemplates() {
  CCompositeContentStore* store = m_composites->GetContentStore();
  std::optional<CPageDigest> key;
  if (store) {
    key = TemplateReadKey();
    if (const std::shared_ptr<const TEMPLATE_READ> kept = store->FindRead(*key)) {
      m_subjectLists[0] = kept->subjects[0];
      m_subjectLists[1] = kept->subjects[1];
      m_hasFeatured = kept->hasFeatured;
      m_hasMainPicture = kept->hasMainPicture;
      return kept->arrangement;
    }
  }
  TEMPLATE_READ read;
  for (unsigned char kind : {0, 1}) {
    ARRANGEMENT::INPUT input;
    ReadTemplate(input, kind);
    read.arrangement.inputs[kind] = std::make_shared<const ARRANGEMENT::INPUT>(std::move(input));
    read.arrangement.digests[kind] = ARRANGEMENT::NewInputDigest();
  }
  if (store) {
    read.subjects[0] = m_subjectLists[0];
    read.subjects[1] = m_subjectLists[1];
    read.hasFeatured = m_hasFeatured;
    read.hasMainPicture = m_hasMainPicture;
    store->KeepRead(*key, std::make_shared<const TEMPLATE_READ>(read));
  }
  return std::move(read.arrangement);
}

CPageDigest CCompositePage::TemplateReadKey() {
  CMD5 md5;
  PageDigestPrefix(md5, "compositepage/templates/");
  for (const CString* text : {&m_compositeKey, &m_versionKey, &m_pageResize, &m_pageLayout, &m_mainBlockLayout,
                              &m_folderKey, &m_imagePose, &m_imageView, &m_imagePoseMain, &m_imageViewMain,
                              &m_version.TopRowImage.pose,
                              &m_version.TopRowImage.view, &m_version.TopRowImage.group,
                              &m_version.BottomRowImage.pose, &m_version.BottomRowImage.view,
                              &m_version.BottomRowImage.group}) {
    PageDigestText(md5, *text);
    PageDigestByte(md5, ',');
  }
  // The order the subjects are placed in.
  const CItemsSort& sort = m_version.Settings.sort;
  PageDigestInt(md5, (sort.flag ? 1 : 0) | sort.mode << 1);
  for (const CObjectsSortKey& by : sort.keys) {
    PageDigestInt(md5, by.Type);
    PageDigestInt(md5, by.By);
    PageDigestInt(md5, by.Ascending ? 1 : 0);
    PageDigestText(md5, by.Field);
    PageDigestByte(md5, ',');
  }
  PageDigestInt(md5, m_rowFlags);
  PageDigestInt(md5, m_boardPlace);
  PageDigestInt(md5, (m_placeBottomUp ? 1 : 0) | (m_hasFeatured ? 2 : 0) | (m_unmatchedSubjects.empty() ? 4 : 0));
  // The designs as the engine knows them: a design changed under the same name is another one.
  const CComPtr<IImage> designs[] = {GetTemplateImage(true, 0, false), GetTemplateImage(true, 1, false),
                                     GetMainBlockImage(false)};
  for (IImage* design : designs) {
    BYTE digest[16] = {};
    if (design) design->GetDigest(digest);
    md5.Update(digest, sizeof digest);
  }
  for (const auto& folder : m_items.IncludedFolders) {
    PageDigestText(md5, CString(folder));
    PageDigestByte(md5, ',');
  }
  PageDigestByte(md5, ';');
  const CPageDigest& subjects = SubjectsDigest();
  md5.Update(subjects.data(), subjects.size());
  CPageDigest key;
  md5.Final(key.data());
  return key;
}

const CPageDigest& CCompositePage::SubjectsDigest() {
  if (m_subjectsDigest) return *m_subjectsDigest;
  CMD5 md5;
  PageDigestPrefix(md5, "compositepage/subjects/");
  for (const CString& subject : m_subjects) {
    PageDigestText(md5, subject);
    PageDigestByte(md5, ',');
  }
  CPageDigest digest;
  md5.Final(digest.data());
  m_subjectsDigest = digest;
  return *m_subjectsDigest;
}

void CCompositePage::ReadTemplate(ARRANGEMENT::INPUT& input, unsigned char kind) {
  CComPtr<IImage> image = GetTemplateImage(true, kind, false);
  if (!image) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  const ImageSize size = CompositeTemplateSize(image);
  const TemplateFrame page{size.units, size.width / 2, size.height / 2, size.width, size.height, size.angle};
  ImageSize mainBlockSize{yvoImage::Relative, 1.0, 1.0, 0};
  if (CComPtr<IImage> mainBlock = GetMainBlockImage(false)) mainBlockSize = CompositeTemplateSize(mainBlock);
  const CIdSet& subjects = m_subjectSet.Get();
  const bool groupMode = (m_rowFlags & CComposite::ROW_GROUP_TYPE) != 0;
  CComPtr<IItemCollector> list = CompositeTemplateItems(image);

  // Whether a grouping name names subjects of this composite; asked once per name.
  std::map<CString, bool, NoCaseLess> named;
  const auto shares = [&](const CIdList& ids) {
    return std::any_of(ids.begin(), ids.end(), [&](const CObjectID& id) { return subjects.count(id) != 0; });
  };
  const auto namesSubjects = [&](const CString& name) {
    auto it = named.find(name);
    if (it != named.end()) return it->second;
    bool result = m_subjectsByFolderName.count(name) != 0;
    if (!result) {
      const auto& labelled = m_items.Labels.FindByLabel(name).Get();
      result = std::any_of(labelled.begin(), labelled.end(),
                           [&](const CObjectID& id) { return subjects.count(id) != 0; });
    }
    if (!result)
      result = shares(m_folderKey.IsEmpty() ? m_composites->FindItemsByLabel(name)
                                            : m_composites->FindItems(m_folderKey, name));
    for (size_t i = 0; !result && i < m_items.IncludedFolders.size(); ++i)
      result = shares(m_composites->FindItems(m_items.IncludedFolders[i], name));
    named.emplace(name, result);
    return result;
  };

  std::vector<TemplateFrame> globalObstacles;
  for (LONG i = 0; i < CompositeTemplateCount(list); ++i) {
    CComPtr<IImageParseItem> item = CompositeTemplateItem(list, i);
    CComPtr<IUnknown> object;
    CompositeTemplateCheck(item->GetObject(&object), item, uuidof<IImageParseItem>());
    TemplateFrame itemFrame;
    CompositeTemplateCheck(item->GetFrame(&itemFrame), item, uuidof<IImageParseItem>());
    TemplateFrame frame = page.MapFrame(itemFrame);
    CComPtr<IImage> itemImage = QueryOrNull<IImage>(object);
    if (!itemImage) _com_issue_error(E_POINTER);

    if (QueryOrNull<yvoImage::IBlockArea>(object)) {
      if (frame.width == 0 || frame.height == 0) continue;
      ARRANGEMENT::AREA area;
      area.frame = frame;
      area.horizontalAlignment = CompositeTemplateShort(itemImage, u"Align");
      area.verticalAlignment = CompositeTemplateShort(itemImage, u"VAlign");
      area.rowOrder = CompositeTemplateShort(itemImage, u"Place");
      area.directionA = m_placeBottomUp ? 1 : 0;
      area.directionB = CompositeTemplateShort(itemImage, u"Fill");
      const bool board = CompositeTemplateBool(itemImage, u"Board");
      CString grouping = CompositeTemplateText(itemImage, u"Grouping");
      while (!grouping.IsEmpty()) {
        const CString name = TrimSpaces(TakeDelimitedField(grouping, u'\t'));
        if (name.IsEmpty()) continue;
        area.groupArea = true;
        if (namesSubjects(name)) area.keys.insert(CompositeTemplateKey(name));
      }
      // A name no field can produce and no subject matches: a group of its own that gets nobody.
      if (area.groupArea && area.keys.empty()) area.keys.insert(u"\t");
      area.boardPlace = board ? m_boardPlace : 0;
      input.areas.push_back(std::move(area));
      continue;
    }

    const bool main = QueryOrNull<yvoImage::IMainBlockArea>(object);
    if (main) {
      if (kind == 1) m_hasFeatured = m_hasMainPicture = true;
      const double one = yvoImage::ConvertFrameUnits(1.0, yvoImage::Relative, mainBlockSize.units);
      if (mainBlockSize.width != one || mainBlockSize.height != one || mainBlockSize.angle != 0)
        frame = frame.Fit(mainBlockSize);
    } else if (QueryOrNull<yvoImage::IUnfeaturedArea>(object)) {
      if (m_unmatchedSubjects.empty()) continue;
    } else if (QueryOrNull<yvoImage::IImageHolder>(object)) {
      if (kind == 0) continue;
      m_hasFeatured = true;
    }
    if (kind == 0 && main) continue;
    if (!IsItemUsed(itemImage, kind == 0 ? 2 : 1)) continue;
    if (CompositeTemplateBool(itemImage, u"watermark")) continue;
    const bool groupObstacle = QueryOrNull<yvoImage::IGroupObstacle>(object);
    if (groupMode && !groupObstacle) continue;
    if (main || groupObstacle) {
      globalObstacles.push_back(frame);
    } else {
      // Items later in the template's order lie above the areas before them.
      for (ARRANGEMENT::AREA& area : input.areas) area.obstacles.push_back(frame);
    }
  }
  for (ARRANGEMENT::AREA& area : input.areas)
    area.obstacles.insert(area.obstacles.end(), globalObstacles.begin(), globalObstacles.end());
  if (m_boardPlace != 0 && input.areas.size() == 1) input.areas.front().boardPlace = m_boardPlace;

  // Groups of areas by their grouping names.
  input.stringSets[-1] = {};
  input.groups[{}] = ARRANGEMENT::GROUP{-1, 0, {}};
  int counter = 0;
  for (size_t i = 0; i < input.areas.size(); ++i) {
    ARRANGEMENT::AREA& area = input.areas[i];
    bool conflict = false;
    for (size_t j = i; j-- > 0 && !conflict;) {
      const ARRANGEMENT::KEY_SET& other = input.areas[j].keys;
      if (other == area.keys) continue;
      conflict = std::any_of(area.keys.begin(), area.keys.end(),
                             [&](const std::u16string& name) { return other.count(name) != 0; });
    }
    if (conflict) {
      area.groupArea = false;
      continue;
    }
    auto found = input.groups.find(area.keys);
    if (found == input.groups.end()) {
      ++counter;
      found = input.groups.emplace(area.keys, ARRANGEMENT::GROUP{counter, 0, {}}).first;
      input.stringSets[counter] = area.keys;
    }
    found->second.areas.insert(int(i));
    input.areaGroupIds[int(i)] = found->second.id;
  }

  std::vector<RowSubject>& placed = m_subjectLists[kind];
  // Every group lists its members once; a subject in two groups is listed twice.
  placed.reserve(placed.size() + m_subjectSet.Get().size());
  // Subjects are known by their places in the set's order, and texts asked about them by their
  // exact text (see SubjectPlace); a look-up in a set by id parses every id it compares.
  const SUBJECT_PLACES& places = SubjectPlaces();
  const size_t count = places.ids.size();
  // Per place: whether a subject's own text is among input.subjectGroups by now, and the group
  // that took it, which joins the map in one pass in the map's order at the end.
  std::vector<char> grouped(count, 0);
  std::vector<int> groupOf(count, 0);
  for (const auto& [text, id] : input.subjectGroups)
    if (const int own = places.Own(text); own >= 0) grouped[size_t(own)] = 2;
  const auto place = [&](ARRANGEMENT::GROUP& group, const CIdSet& members, const std::vector<MEMBER>& list) {
    RowSplit split = SplitRows(members, list);
    const auto append = [&](std::vector<RowSubject>& part) {
      placed.insert(placed.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
    };
    const size_t top = split.top.size(), bottom = split.bottom.size();
    if (m_placeBottomUp) {
      append(split.bottom);
      append(split.rest);
      append(split.top);
    } else {
      append(split.top);
      append(split.rest);
      append(split.bottom);
    }
    if (group.areas.size() == 1) {
      ARRANGEMENT::AREA& area = input.areas[size_t(*group.areas.begin())];
      area.firstRowCount = int(top);
      area.lastRowCount = int(bottom);
    }
    // A subject's own text is found in the map by its place; other texts are looked up.
    for (const MEMBER& member : list) {
      if (member.own) {
        char& done = grouped[size_t(member.place)];
        if (done) continue;
        done = 1;
        groupOf[size_t(member.place)] = group.id;
        ++group.memberCount;
      } else if (input.subjectGroups.try_emplace(CompositeTemplateKey(*member.id), group.id).second) {
        ++group.memberCount;
      }
    }
  };
  // Per place: the text the group being read takes its subject by; the first text of an id wins,
  // as in a set by id.
  std::vector<const CString*> taken(count, nullptr);
  std::vector<int> touched;
  for (auto& [keys, group] : input.groups) {
    if (group.id == -1) continue;
    touched.clear();
    // Texts that write a shown subject's id another way, kept for the set; and texts the folders'
    // lists name that no shown subject has, which join as they are.
    std::deque<CString> kept;
    std::vector<CString> extras;
    const auto add = [&](int at, const CString& text) {
      const int another = at < -1 ? -2 - at : -1;
      if (at >= 0) {
        if (!taken[size_t(at)]) {
          taken[size_t(at)] = places.ids[size_t(at)];
          touched.push_back(at);
        }
      } else if (another >= 0 && !taken[size_t(another)]) {
        taken[size_t(another)] = &kept.emplace_back(text);
        touched.push_back(another);
      }
    };
    const auto take = [&](const auto& ids) {
      for (const auto& id : ids) add(SubjectPlace(id), id);
    };
    for (const std::u16string& text : keys) {
      const CString name(text.c_str());
      // The folders' lists hold shown subjects only.
      if (auto it = m_subjectsByFolderName.find(name); it != m_subjectsByFolderName.end())
        for (const CString& id : it->second) {
          const int at = SubjectPlace(id);
          if (at == -1)
            extras.push_back(id);
          else
            add(at, id);
        }
      take(m_items.Labels.FindByLabel(name).Get());
      take(m_folderKey.IsEmpty() ? m_composites->FindItemsByLabel(name)
                                 : m_composites->FindItems(m_folderKey, name));
      for (const CObjectID& folder : m_items.IncludedFolders) take(m_composites->FindItems(folder, name));
    }
    // In place order the ids go in at the set's end, and the list follows the set's order.
    std::sort(touched.begin(), touched.end());
    CIdSet members;
    std::vector<MEMBER> list;
    list.reserve(touched.size());
    for (const int at : touched) {
      const CString* text = taken[size_t(at)];
      const auto added = members.emplace_hint(members.end(), *text);
      list.push_back({&*added, at, text == places.ids[size_t(at)]});
      taken[size_t(at)] = nullptr;
    }
    if (!extras.empty()) {
      for (const CString& id : extras) members.insert(CObjectID(id));
      list = MembersOf(members);
    }
    place(group, members, list);
  }
  // The subjects no group took by their own texts, all of them when there are no groups.
  std::vector<MEMBER> rest;
  rest.reserve(count);
  if (std::all_of(grouped.begin(), grouped.end(), [](char done) { return done == 0; })) {
    for (size_t at = 0; at < count; ++at) rest.push_back({places.ids[at], int(at), true});
    place(input.groups.at({}), subjects, rest);
  } else {
    CIdSet ungrouped;
    for (size_t at = 0; at < count; ++at)
      if (!grouped[at])
        rest.push_back({&*ungrouped.emplace_hint(ungrouped.end(), *places.ids[at]), int(at), true});
    place(input.groups.at({}), ungrouped, rest);
  }
  auto& map = input.subjectGroups;
  for (const int at : places.byText) {
    if (grouped[size_t(at)] != 1) continue;
    const CObjectID& id = *places.ids[size_t(at)];
    map.emplace_hint(map.end(), std::piecewise_construct,
                     std::forward_as_tuple(id.GetString(), size_t(id.GetLength())),
                     std::forward_as_tuple(groupOf[size_t(at)]));
  }
}

// ----- item usage and naming --------------------------------------------------------------------

bool CCompositePage::IsItemUsed(IImage* item, int mode) {
  if (!item) _com_issue_error(E_POINTER);
  _variant_t usage = CompositeTemplateValue(item, u"usage");
  if (usage.vt != VT_BSTR || !usage.bstrVal) return true;
  const std::string text = QString::fromUtf16(usage.bstrVal).toStdString();
  int k = 0, v = 0;
  if (std::sscanf(text.c_str(), "%d/%d", &k, &v) != 2) return true;
  if (k == 0) {
    if (v == 0) return mode == 0 || mode == 1;
    if (v == 1) return mode == 0 || mode == 2;
    return true;
  }
  if (k == 1) {
    if (v == 0) return !m_unmatchedSubjects.empty();
    if (v == 1) return m_unmatchedSubjects.empty();
  }
  return true;
}

void CCompositePage::AddMiscItems(IImageComposite* image, int, LONG made) {
  CComPtr<yvoImage::IImageItemNames> names = QueryOrNull<yvoImage::IImageItemNames>(image);
  if (!names) return;
  const IID& iid = uuidof<yvoImage::IImageItemNames>();
  std::map<CString, int> byId;
  int misc = 0;
  for (LONG i = 0;;) {
    LONG count = 0;
    CompositeTemplateCheck(names->GetItemCount(&count), names, iid);
    if (i >= count - made) break;
    const _variant_t index(i);
    CComPtr<IUnknown> object;
    CompositeTemplateCheck(names->GetItem(index, &object), names, iid);
    if (QueryOrNull<yvoImage::IDesignOnlyItem>(object)) {
      VARIANT held;
      VariantInit(&held);
      held.vt = VT_UNKNOWN;
      held.punkVal = object;
      CompositeTemplateCheck(names->RemoveItem(held), names, iid);
      continue;
    }
    _variant_t current;
    CompositeTemplateCheck(names->GetItemName(index, &current), names, iid);
    if (current.vt != VT_EMPTY) {
      ++i;
      continue;
    }
    CString name;
    CHAR id[16] = {};
    HRESULT got = E_NOINTERFACE;
    if (auto withId = QueryOrNull<yvoImage::IImageObjectId>(object))
      got = withId->GetObjectId(id);
    else if (auto alternative = QueryOrNull<yvoImage::IImageObjectIdAlt>(object))
      got = alternative->GetObjectId(id);
    if (SUCCEEDED(got)) {
      GUID guid;
      static_assert(sizeof(guid) == 16);
      std::memcpy(&guid, id, 16);
      CString hex;
      hex.Format(u"%.8X%.4X%.4X%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X", unsigned(guid.Data1), unsigned(guid.Data2),
                 unsigned(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                 guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
      name.Format(u"%s/%d", hex.GetString(), byId[hex]++);
    } else {
      name.Format(u"misc/%d", misc++);
    }
    _variant_t value(reinterpret_cast<const WCHAR*>(name.GetString()));
    CompositeTemplateCheck(names->SetItemName(index, value), names, iid);
    ++i;
  }
}

// ----- block text height ------------------------------------------------------------------------

double CCompositePage::GetBlockTextHeight() {
  CComPtr<IImage> block = GetBlockImage(false);
  if (!block) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  const ImageSize size = CompositeTemplateSize(block);
  const TemplateFrame blockFrame{size.units, size.width / 2, size.height / 2,
                                 size.width, size.height,    size.angle};
  const IID& textIid = uuidof<yvoImage::ITextItem>();
  double answer = 0;
  CComPtr<IItemCollector> list = CompositeTemplateItems(block);
  for (LONG i = 0; i < CompositeTemplateCount(list); ++i) {
    CComPtr<IImageParseItem> item = CompositeTemplateItem(list, i);
    CComPtr<IUnknown> object;
    CompositeTemplateCheck(item->GetObject(&object), item, uuidof<IImageParseItem>());
    CComPtr<yvoImage::ITextItem> text = QueryOrNull<yvoImage::ITextItem>(object);
    if (!text) continue;
    LONG length = 0;
    CompositeTemplateCheck(text->GetLength(&length), text, textIid);
    BSTR raw = nullptr;
    const HRESULT read = text->GetText(0, length, &raw);
    const std::u16string chars = raw ? std::u16string(raw, SysStringLen(raw)) : std::u16string();
    SysFreeString(raw);
    CompositeTemplateCheck(read, text, textIid);
    VARIANT_BOOL automatic = VARIANT_FALSE;
    CompositeTemplateCheck(text->GetSizeMode(&automatic), text, textIid);
    const bool mode = automatic != VARIANT_FALSE;
    CComPtr<yvoImage::IEnumTextRuns> runs;
    CompositeTemplateCheck(text->EnumRuns(0, length, -1, &runs), text, textIid);
    if (!runs) _com_issue_error(E_POINTER);
    double largest = 0, total = 0;
    yvoImage::TextRun run{};
    while (runs->Next(1, &run, nullptr) == S_OK) {
      const size_t start = size_t(run.start);
      if (run.length == 1 || (start < chars.size() && chars[start] == u'\r')) continue;
      int lines = 1;
      for (size_t c = start; c < std::min(chars.size(), start + size_t(run.length)); ++c)
        if (chars[c] == u'\r') ++lines;
      // Every member zero but the size, and the mask asking for the height.
      yvoImage::TextCharFormat metrics;
      metrics.size = sizeof(metrics);
      metrics.mask = 1;
      CompositeTemplateCheck(text->GetRunMetrics(run.start, 1, &metrics), text, textIid);
      largest = std::max(largest, metrics.height);
      if (mode) total += lines * metrics.height;
    }
    if (largest == 0) continue;
    const double line = mode ? largest / total : largest;
    TemplateFrame itemFrame;
    CompositeTemplateCheck(item->GetFrame(&itemFrame), item, uuidof<IImageParseItem>());
    const TYvoSize mapped =
        blockFrame.MapSize({itemFrame.units, itemFrame.width, itemFrame.height, itemFrame.angle});
    answer = std::max(answer, mapped.height / size.height * line);
  }
  return answer;
}

// ----- poses and views --------------------------------------------------------------------------

namespace {

// The tab-separated alternatives of a text, empty ones kept.
std::vector<CString> CompositeTemplateAlternatives(const CString& text) {
  std::vector<CString> parts;
  int start = 0;
  for (;;) {
    const int tab = text.Find(u'\t', start);
    if (tab < 0) {
      parts.push_back(text.Mid(start));
      return parts;
    }
    parts.push_back(text.Mid(start, tab - start));
    start = tab + 1;
  }
}

template <class Test>
CCompositePage::NAME_PAIR CompositeTemplateResolve(const CString& text, Test&& test) {
  // An empty text has one empty alternative, which names nothing.
  if (text.IsEmpty()) return {};
  for (const CString& part : CompositeTemplateAlternatives(text)) {
    if (part.IsEmpty()) continue;
    const CString id = test(part);
    if (!id.IsEmpty()) return {id, part};
  }
  return {};
}

}  // namespace

CCompositePage::NAME_PAIR CCompositePage::ResolveView(const CString& view) {
  return CompositeTemplateResolve(view, [&](const CString& code) {
    auto it = m_imageViews.find(code);
    return it == m_imageViews.end() ? CString() : it->second;
  });
}

CCompositePage::NAME_PAIR CCompositePage::ResolvePose(const CString& subject, const CString& pose) {
  return CompositeTemplateResolve(pose, [&](const CString& alternative) {
    return m_composites->GetItemImageByPose(subject, alternative);
  });
}

CCompositePage::PICTURE CCompositePage::ResolveSubjectImage(const CString& subject,
                                                            std::span<const HOLDER_KEY> candidates) {
  PICTURE picture;
  for (const HOLDER_KEY& candidate : candidates) {
    const NAME_PAIR pose = ResolvePose(subject, candidate.pose);
    if (pose.id.IsEmpty()) continue;
    picture.image = pose.id;
    picture.poseUsed = pose.matched;
    break;
  }
  if (picture.image.IsEmpty()) {
    picture.image = m_composites->GetItemImage(subject);
    if (picture.image.IsEmpty()) return {};
  }
  for (const HOLDER_KEY& candidate : candidates) {
    const NAME_PAIR view = ResolveView(candidate.view);
    if (view.id.IsEmpty()) continue;
    picture.view = view.id;
    picture.viewCodeUsed = view.matched;
    break;
  }
  return picture;
}
