// The Archive's primitives and the model readers a job file reaches, each with its writer, in the
// order the archive harness's first byte selects them. The seed maker writes through the same table.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/archive.h"
#include "core/aspectratios.h"
#include "core/backgrounds.h"
#include "core/colorcorrect.h"
#include "core/cutmarks.h"
#include "core/objectid.h"
#include "core/objectssort.h"
#include "designs/composite.h"
#include "document/chromakey.h"
#include "document/composites/groupcopies.h"
#include "document/cropscale.h"
#include "document/details.h"
#include "document/detailsfields.h"
#include "document/detailstags.h"
#include "document/detailsvalues.h"
#include "document/familieslist.h"
#include "document/folderslist.h"
#include "document/graphics.h"
#include "document/group.h"
#include "document/groupimages.h"
#include "document/groupnames.h"
#include "document/groupslist.h"
#include "document/imageslist.h"
#include "document/itemrelationships.h"
#include "document/itemslist.h"
#include "document/itemsset.h"
#include "document/masks.h"
#include "document/matchtable.h"
#include "document/objectlinksmanymany.h"
#include "document/objectlinksonemany.h"
#include "document/objectlinksoneone.h"
#include "document/usagerecord.h"

namespace fuzz {

// A read value behind a common face, so the harness can read, write and read again any of them.
struct ArchiveValue {
  // Virtual because the harness owns each value through a unique_ptr to this base.
  virtual ~ArchiveValue() = default;
  // Refuses damaged data by throwing; the harness accepts Archive::Exception and CMyException as
  // refusals, and anything else escapes as a crash.
  virtual void Read(Archive& ar) = 0;
  // Must write a form that Read takes back byte for byte, since the harness compares two writes
  // with a read between them.
  virtual void Write(Archive& ar) const = 0;
  // Anything a caller does with a value once read (copies, lookups); a failure is a finding.
  virtual bool Use() const { return true; }
};

// Adapts a pair of free functions to ArchiveValue. The functions are template arguments, so each
// pair makes a type of its own and needs no stored pointers.
template <class T, auto ReadFn, auto WriteFn>
struct Model final : ArchiveValue {
  // The braces zero plain members, so a reader that leaves a member unset does not make the two
  // writes differ by chance.
  T value{};
  void Read(Archive& ar) override { ReadFn(ar, value); }
  void Write(Archive& ar) const override { WriteFn(ar, value); }
};

// Readers that take a flag say which form they read; the harness reads both.
template <bool Group>
struct ImagesList final : ArchiveValue {
  // Group goes to the reader and the writer alike; a mismatch would write one form and read the
  // other.
  CImagesList value;
  void Read(Archive& ar) override { ReadImagesList(ar, value, Group, 0); }
  void Write(Archive& ar) const override { WriteImagesList(ar, value, Group, 0); }
};

// The single-record counterpart of ImagesList, with the flag again fixed by the type so that each
// form has its own table entry.
template <bool Group>
struct ImageRecord final : ArchiveValue {
  CImageRecord value;
  void Read(Archive& ar) override { ReadImageRecord(ar, value, Group); }
  void Write(Archive& ar) const override { WriteImageRecord(ar, value, Group); }
};

struct Count final : ArchiveValue {
  int value = 0;
  void Read(Archive& ar) override {
    // ReadCount can also return the wide text marker, which is no number of items.
    value = ar.ReadCount();
    // The marker opens wide text; no count of its own follows the writer.
    if (value == Archive::WideTextMarker) throw Archive::BadSchema(__FILE__, __LINE__);
  }
  // The value is an int but the writer takes unsigned; the cast hands back the same bits that were
  // read.
  void Write(Archive& ar) const override { ar.WriteCount(unsigned(value)); }
};

// Covers ReadString and WriteString on their own, apart from the models that contain text.
struct String final : ArchiveValue {
  CString value;
  void Read(Archive& ar) override { ar.ReadString(value); }
  void Write(Archive& ar) const override { ar.WriteString(value); }
};

struct NarrowString final : ArchiveValue {
  CStringA value;
  void Read(Archive& ar) override { ar.ReadNarrowString(value); }
  void Write(Archive& ar) const override { ar.WriteNarrowString(value); }
};

// Owns what the VARIANT holds, such as a string or an array, from the constructor's VariantInit to
// the destructor's VariantClear.
struct Variant final : ArchiveValue {
  VARIANT value;
  // Needed before Read: a VARIANT starts with arbitrary contents, and the destructor would clear
  // those if the read threw early.
  Variant() { VariantInit(&value); }
  ~Variant() override { VariantClear(&value); }
  void Read(Archive& ar) override { ar.ReadVariant(value); }
  void Write(Archive& ar) const override { ar.WriteVariant(value); }
  // A value that reads must copy and clear, as the detail values do with it.
  bool Use() const override {
    VARIANT copy;
    // VariantCopy clears its destination first, so the copy must be a valid empty VARIANT.
    VariantInit(&copy);
    if (FAILED(VariantCopy(&copy, &value))) return false;
    // Clearing is part of the check: a copy that cannot be released counts as a failure too.
    return SUCCEEDED(VariantClear(&copy));
  }
};

// Owns the array that ReadSafeArray stores through the pointer.
struct SafeArray final : ArchiveValue {
  SAFEARRAY* value = nullptr;
  ~SafeArray() override {
    // Stays null when the read throws before making an array.
    if (value) SafeArrayDestroy(value);
  }
  void Read(Archive& ar) override { ar.ReadSafeArray(&value); }
  void Write(Archive& ar) const override { ar.WriteSafeArray(value); }
  bool Use() const override {
    SAFEARRAY* copy = nullptr;
    // Copying walks the array's bounds and elements, so a descriptor that was read but does not
    // hold together shows up here.
    if (FAILED(SafeArrayCopy(value, &copy))) return false;
    return SUCCEEDED(SafeArrayDestroy(copy));
  }
};

// Version-1 notes: a schema word and the text.
struct Notes final : ArchiveValue {
  // The high byte is the major version and the low byte the minor one; 0x0100 is 1.0.
  WORD schema = 0x0100;
  CString text;
  void Read(Archive& ar) override {
    schema = ar.ReadSchema();
    // Only the major version decides: 0x0103 shifted right by 8 is 1 and is read, while 0x0200
    // gives 2 and is refused before the text is touched.
    if ((schema >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
    ar.ReadString(text);
  }
  void Write(Archive& ar) const override {
    // Writes the word that was read, not a fixed 0x0100, so a minor version survives the round
    // trip.
    ar.WriteSchema(schema);
    ar.WriteString(text);
  }
};

using MakeValue = std::unique_ptr<ArchiveValue> (*)();

// Each instance is a plain function matching MakeValue, so the table can hold a pointer to it. A
// call returns a fresh value, which is how the harness gets its independent first and second.
template <class V>
std::unique_ptr<ArchiveValue> Make() {
  return std::make_unique<V>();
}

// Append only: a corpus input's first byte keeps naming the same reader.
inline const std::vector<std::pair<const char*, MakeValue>>& ArchiveReaders() {
  // The harness takes its first byte modulo the table's size: with these 43 entries, bytes 3 and
  // 46 both pick "variant". Inserting or moving an entry would shift the ones behind it. The cast
  // at "backgrounds" selects one overload of ReadBackgrounds, which a template argument cannot do
  // by itself. "graphics" and "masks" have readers of their own but share WriteBackgrounds. The
  // flagged forms stand as separate entries, so both are reached.
  static const std::vector<std::pair<const char*, MakeValue>> readers = {
      {"count", Make<Count>},
      {"string", Make<String>},
      {"narrow-string", Make<NarrowString>},
      {"variant", Make<Variant>},
      {"safearray", Make<SafeArray>},
      {"object-id", Make<Model<CObjectID, ReadObjectID, WriteObjectID>>},
      {"typed-object-id", Make<Model<CTypedObjectID, ReadTypedObjectID, WriteTypedObjectID>>},
      {"objects-sort", Make<Model<CObjectsSort, ReadObjectsSort, WriteObjectsSort>>},
      {"aspect-ratios", Make<Model<CAspectRatios, ReadAspectRatios, WriteAspectRatios>>},
      {"backgrounds",
       Make<Model<CBackgrounds, static_cast<Archive& (*)(Archive&, CBackgrounds&)>(ReadBackgrounds),
                  WriteBackgrounds>>},
      {"graphics", Make<Model<CGraphics, ReadGraphics, WriteBackgrounds>>},
      {"masks", Make<Model<CMasks, ReadMasks, WriteBackgrounds>>},
      {"color-correct", Make<Model<CColorCorrect, ReadColorCorrect, WriteColorCorrect>>},
      {"cut-marks", Make<Model<CCutMarks, ReadCutMarks, WriteCutMarks>>},
      {"composite-settings", Make<Model<CCompositeSettings, ReadCompositeSettings, WriteCompositeSettings>>},
      {"chroma-key", Make<Model<CChromaKey, ReadChromaKey, WriteChromaKey>>},
      {"crop-scale", Make<Model<CCropScale, ReadCropScale, WriteCropScale>>},
      {"details", Make<Model<CDetails, ReadDetails, WriteDetails>>},
      {"detail-fields", Make<Model<CDetailFields, ReadDetailFields, WriteDetailFields>>},
      {"detail-tags", Make<Model<CDetailTags, ReadDetailTags, WriteDetailTags>>},
      {"detail-values", Make<Model<CDetailValues, ReadDetailValues, WriteDetailValues>>},
      {"folders-list", Make<Model<CFoldersList, ReadFoldersList, WriteFoldersList>>},
      {"items-list", Make<Model<CItemsList, ReadItemsList, WriteItemsList>>},
      {"items-set", Make<Model<CItemsSet, ReadItemsSet, WriteItemsSet>>},
      {"item-relationships", Make<Model<CItemRelationships, ReadItemRelationships, WriteItemRelationships>>},
      {"families-list", Make<Model<CFamiliesList, ReadFamiliesList, WriteFamiliesList>>},
      {"family-sets", Make<Model<CFamilySets, ReadFamilySets, WriteFamilySets>>},
      {"family-member-atts", Make<Model<CFamilyMemberAtts, ReadFamilyMemberAtts, WriteFamilyMemberAtts>>},
      {"match-table", Make<Model<CMatchTable, ReadMatchTable, WriteMatchTable>>},
      {"links-one-one", Make<Model<CObjectLinksOneOne, ReadObjectLinksOneOne, WriteObjectLinksOneOne>>},
      {"links-one-many", Make<Model<CObjectLinksOneMany, ReadObjectLinksOneMany, WriteObjectLinksOneMany>>},
      {"links-many-many",
       Make<Model<CObjectLinksManyMany, ReadObjectLinksManyMany, WriteObjectLinksManyMany>>},
      {"usage-record", Make<Model<CUsageRecord, ReadUsageRecord, WriteUsageRecord>>},
      {"group-record", Make<Model<CGroupRecord, ReadGroupRecord, WriteGroupRecord>>},
      {"group-copies", Make<Model<CGroupCopies, ReadGroupCopies, WriteGroupCopies>>},
      {"group-images", Make<Model<std::vector<CGroupImage>, ReadGroupImages, WriteGroupImages>>},
      {"group-names", Make<Model<CGroupNames, ReadGroupNames, WriteGroupNames>>},
      {"groups-list", Make<Model<CGroupsList, ReadGroupsList, WriteGroupsList>>},
      {"images-list", Make<ImagesList<false>>},
      {"group-images-list", Make<ImagesList<true>>},
      {"image-record", Make<ImageRecord<false>>},
      {"group-image-record", Make<ImageRecord<true>>},
      {"notes", Make<Notes>},
  };
  // The table is static, so the references the harness binds to an entry stay valid for the whole
  // run.
  return readers;
}

}  // namespace fuzz
