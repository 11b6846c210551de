// Composites of a database job: composite pages with their objects, copies overrides, labels and
// versions, the record cache that serves them, the operator's layout tweaks and the cache of
// computed arrangements.
#include <algorithm>
#include <set>

#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/composites/compositestoredtext.h"
#include "document/composites/compositesubjects.h"
#include "document/composites/compositetweakframes.h"
#include "document/documentdetailssql.h"
#include "document/documentruntime.h"
#include "document/thedocumentsql.h"
#include "document/thedocumentsqlimpl.h"

namespace {

// An arrangement cache bigger than this drops its least recently used entry.
constexpr size_t kCompArrangementLimit = 512;
// The width of the Description column.
constexpr int kCompDescriptionWidth = 255;

// Zero means that no reset handler is registered yet. Composites() stores here what
// AddJobStateResetHandler returns, so the registration is made on first use and shared by the back
// ends of the process.
int g_compositesResetHandler = 0;

// ----- values --------------------------------------------------------------------------------

sql::Value CompText(const CString& text) { return sql::Value(text.GetString()); }
// Hands over the CString itself, where CompText hands over its character pointer. Callers use this
// form for cells that may be NULL; the loader tells folder rows from subject rows by testing those
// cells for NULL, so the choice between the two helpers matters.
sql::Value CompTextOrNull(const CString& text) { return sql::Value(text); }
sql::Value CompFlag(bool on) { return sql::Value(int16_t(on ? 1 : 0)); }

// The raw bytes of a text or blob cell; empty for NULL.
std::string CompRawBytes(const sql::Value& v) {
  // Text and binary cells pass through byte for byte, because the callers decode or widen the
  // bytes themselves. A cell of another type, such as a number, yields its printed form.
  if (v.GetType() == sql::TypeText) return v.m_text.text;
  if (v.GetType() == sql::TypeBinary) return std::string(v.m_bytes.constData(), size_t(v.m_bytes.size()));
  if (v.IsNull()) return std::string();
  return v.ToStdString();
}

// A cell that cannot be fetched reads like NULL, as an empty string. Text and binary cells go
// through WidenCompositeText; the other types use the value's own conversion.
CString CompReadText(sql::Result& row, int column) {
  sql::Value v;
  if (!row.GetValue(column, &v) || v.IsNull()) return CString();
  if (v.GetType() == sql::TypeText || v.GetType() == sql::TypeBinary)
    return WidenCompositeText(CompRawBytes(v));
  return v.ToString();
}

// True also when the cell cannot be fetched. On false, v holds the cell, so a caller can go on
// with it without a second fetch, as CompReadInt and GetTweakEntry do.
bool CompReadNull(sql::Result& row, int column, sql::Value& v) {
  return !row.GetValue(column, &v) || v.IsNull();
}

// NULL counts as 0. The range checks in CompReadVersion build on this: a NULL flag is off, and a
// NULL choice becomes the value that belongs to 0.
int32_t CompReadInt(sql::Result& row, int column) {
  sql::Value v;
  return CompReadNull(row, column, v) ? 0 : v.ToInt();
}

double CompReadDouble(sql::Result& row, int column) {
  sql::Value v;
  return CompReadNull(row, column, v) ? 0.0 : v.ToDouble();
}

// Not NULL and non-zero.
bool CompReadTrue(sql::Result& row, int column) { return CompReadInt(row, column) != 0; }

// The first 255 characters, without splitting a surrogate pair.
CString CompCutDescription(const CString& text) {
  // Lengths count UTF-16 units. With 300 units and a high surrogate at index 254, its partner at
  // index 255 would be cut off, so the result has 254 units; otherwise it has 255.
  if (text.GetLength() <= kCompDescriptionWidth) return text;
  int length = kCompDescriptionWidth;
  const char16_t last = text[length - 1];
  if (last >= 0xD800 && last <= 0xDBFF) --length;
  return text.Left(length);
}

// ----- version rows --------------------------------------------------------------------------

constexpr const char* kCompVersionColumns =
    "VersionKey,Sequence,Code,Description,ImagePose,ImagePoseMain,ImageView,ImageViewMain,TopRowImagePose,"
    "TopRowImageView,TopRowImageGroup,BottomRowImagePose,BottomRowImageView,BottomRowImageGroup,"
    "ExcludeOnline,"
    "PageLayout,PageReSize,BlockLayout,MainBlockLayout,BoardLayout,BoardPlace,ForceNonRotated,"
    "KeepRotatedWithRest,PlaceBottomUp,NoImageBackground,RowType,GroupType,OverlapX,OverlapY,SameSizeText,"
    "RelativeHeights,PlaceHead,PlaceFeet,Randomize,RandomizeSeed,RandomizeMaxX,RandomizeMaxY,Sort1Type,"
    "Sort1By,Sort1Field,Sort1Ascending,Sort2Type,Sort2By,Sort2Field,Sort2Ascending,Sort3Type,Sort3By,"
    "Sort3Field,Sort3Ascending,Sort4Type,Sort4By,Sort4Field,Sort4Ascending,UnmatchedWhat,UnmatchedGetCopy";
// Must equal the number of names in kCompVersionColumns and the number of bind calls in
// CompBindVersion. The texts ?:55 and ?:56 in the two statement builders repeat it as literals, so
// a new column means changing all of these, plus the column numbers in CompReadVersion.
constexpr int kCompVersionValueCount = 55;

// The page id comes from the session variable @composite_page_id, not from a placeholder. The
// statement therefore has to run on the connection where AddComposite has just set that variable.
std::string CompVersionInsert() {
  return std::string("INSERT INTO CompositePageVersions (CompositePageID,") + kCompVersionColumns +
         ") VALUES(@composite_page_id,?:55)";
}

// Builds an insert that overwrites a row already stored for the version, with the page id as
// placeholder 0 and the 55 values after it. Updating in place keeps the row's
// CompositePageVersionID, which the tweak rows refer to; deleting and inserting again would give
// the version a new id.
std::string CompVersionUpsert() {
  std::string text = std::string("INSERT INTO CompositePageVersions (CompositePageID,") +
                     kCompVersionColumns + ") VALUES(?:56) ON DUPLICATE KEY UPDATE ";
  const std::string columns = kCompVersionColumns;
  // The update list starts at Sequence and comes out as
  // "Sequence=VALUES(Sequence),Code=VALUES(Code),..." to the last name. The names are cut at bare
  // commas, so a space in kCompVersionColumns would end up inside a name.
  size_t start = columns.find(',') + 1;  // every column after VersionKey
  bool first = true;
  while (start < columns.size()) {
    size_t end = columns.find(',', start);
    if (end == std::string::npos) end = columns.size();
    const std::string name = columns.substr(start, end - start);
    text += (first ? "" : ",") + name + "=VALUES(" + name + ")";
    first = false;
    start = end + 1;
  }
  return text;
}

// Binds the 55 values of one version from placeholder `first` on.
void CompBindVersion(sql::PreparedStmt& st, int first, const CString& key, int sequence,
                     const CComposite& v) {
  // The empty key marks the main version. Its Code and Description are written as NULL, and the
  // loader recognises the main version by that NULL Code, so other versions must write a text
  // there even when their code is empty.
  const bool main = key.IsEmpty();
  int i = first;
  // The placeholder number rises with each call, so the order of the calls below is the column
  // order of kCompVersionColumns. A call moved, added or dropped shifts the values after it into
  // wrong columns.
  auto bind = [&](const sql::Value& value) { st.Bind(i++, value); };
  bind(CompText(key));
  bind(sql::Value(int16_t(sequence)));
  bind(main ? sql::Value() : CompText(v.Code));
  bind(main ? sql::Value() : CompText(v.Description));
  bind(CompTextOrNull(v.Image.first));
  bind(CompTextOrNull(v.MainImage.first));
  bind(CompTextOrNull(v.Image.second));
  bind(CompTextOrNull(v.MainImage.second));
  for (const CCompositeRowImage* row : {&v.TopRowImage, &v.BottomRowImage}) {
    bind(CompTextOrNull(row->pose));
    bind(CompTextOrNull(row->view));
    bind(CompTextOrNull(row->group));
  }
  bind(CompFlag(v.ExcludeOnline));
  bind(CompTextOrNull(v.PageLayout));
  bind(CompTextOrNull(v.PageResize));
  bind(CompTextOrNull(v.BlockLayout));
  bind(CompTextOrNull(v.MainBlockLayout));
  bind(CompTextOrNull(v.BoardLayout));
  // A place of 0 or less is stored as NULL, which CompReadVersion turns back into 0.
  bind(v.BoardPlace > 0 ? sql::Value(int16_t(v.BoardPlace)) : sql::Value());
  bind(CompFlag(v.Options & CComposite::FORCE_NON_ROTATED));
  bind(CompFlag(v.Options & CComposite::KEEP_ROTATED_WITH_REST));
  bind(CompFlag(v.Options & CComposite::PLACE_BOTTOM_UP));
  bind(CompFlag(v.Options & CComposite::NO_IMAGE_BACKGROUND));
  // The row type is kept in the row word counting from 1 and in the column counting from 0: type 3
  // is stored as 2 and read back as 3. A word without a type stores -1, which the reader raises to
  // type 1.
  bind(sql::Value(int16_t((v.RowOptions & CComposite::ROW_TYPE_MASK) - 1)));
  bind(CompFlag(v.RowOptions & CComposite::ROW_GROUP_TYPE));
  bind(sql::Value(v.OverlapX));
  bind(sql::Value(v.OverlapY));
  bind(CompFlag(v.RowOptions & CComposite::ROW_SAME_SIZE_TEXT));
  bind(CompFlag(v.Options & CComposite::RELATIVE_HEIGHTS));
  bind(sql::Value(v.PlaceHead));
  bind(sql::Value(v.PlaceFeet));
  bind(CompFlag(v.Options & CComposite::RANDOMIZE));
  bind(sql::Value(int32_t(v.RandomizeSeed)));
  bind(sql::Value(v.RandomizeMaxX));
  bind(sql::Value(v.RandomizeMaxY));
  // 37 values are bound before this loop and 2 after it. The four sort keys supply the 16 between
  // them, which makes the 55 the statement expects.
  for (const CObjectsSortKey& sortKey : v.Settings.sort.keys) {
    bind(sql::Value(int16_t(sortKey.Type)));
    bind(sql::Value(int16_t(sortKey.By)));
    bind(CompText(sortKey.Field));
    bind(CompFlag(sortKey.Ascending));
  }
  bind(sql::Value(int16_t(v.Settings.UnmatchedWhat)));
  bind(CompFlag(v.Settings.UnmatchedGetCopy));
}

// A version from a row of the loader's version statement; column 0 is VersionKey.
CComposite CompReadVersion(sql::Result& row) {
  // The column numbers are those of the loader's SELECT, which leaves out Sequence. From Code on
  // they are therefore one lower than the positions in kCompVersionColumns and in CompBindVersion.
  auto text = [&](int column) { return CompReadText(row, column); };
  // The table groups poses before views, while the constructor wants a pose and view pair. The
  // version's own image is therefore columns 3 and 5, and the main image columns 4 and 6.
  CComposite v(text(1), text(2), {text(3), text(5)}, {text(4), text(6)}, {text(7), text(8), text(9)},
               {text(10), text(11), text(12)}, CompReadTrue(row, 13));
  v.PageLayout = text(14);
  v.PageResize = text(15);
  v.BlockLayout = text(16);
  v.MainBlockLayout = text(17);
  v.BoardLayout = text(18);
  // Places outside 0 to 5 fall back to 0, the same value a NULL gives.
  const int32_t place = CompReadInt(row, 19);
  v.BoardPlace = place >= 0 && place <= 5 ? place : 0;
  uint32_t options = 0;
  if (CompReadTrue(row, 20)) options |= CComposite::FORCE_NON_ROTATED;
  if (CompReadTrue(row, 21)) options |= CComposite::KEEP_ROTATED_WITH_REST;
  if (CompReadTrue(row, 22)) options |= CComposite::PLACE_BOTTOM_UP;
  if (CompReadTrue(row, 23)) options |= CComposite::NO_IMAGE_BACKGROUND;
  // Adds back the 1 that CompBindVersion took off and keeps the type within 1 to 5. NULL reads as
  // 0 and gives 1, a stored -1 also gives 1, and a stored 9 gives 5.
  uint16_t rowWord = uint16_t(std::clamp(CompReadInt(row, 24) + 1, 1, 5));
  // Unlike the flags read with CompReadTrue, this bit is set for exactly 1; any other number
  // leaves it clear.
  if (CompReadInt(row, 25) == 1) rowWord |= CComposite::ROW_GROUP_TYPE;
  v.OverlapX = CompReadDouble(row, 26);
  v.OverlapY = CompReadDouble(row, 27);
  if (CompReadTrue(row, 28)) rowWord |= CComposite::ROW_SAME_SIZE_TEXT;
  if (CompReadTrue(row, 29)) options |= CComposite::RELATIVE_HEIGHTS;
  v.PlaceHead = CompReadDouble(row, 30);
  v.PlaceFeet = CompReadDouble(row, 31);
  if (CompReadTrue(row, 32)) options |= CComposite::RANDOMIZE;
  v.RandomizeSeed = CompReadInt(row, 33);
  v.RandomizeMaxX = CompReadDouble(row, 34);
  v.RandomizeMaxY = CompReadDouble(row, 35);
  for (int k = 0; k < CObjectsSort::KeyCount; ++k) {
    CObjectsSortKey& key = v.Settings.sort.keys[k];
    // Four columns per sort key: key 0 takes columns 36 to 39 and key 3 takes 48 to 51, so the
    // unmatched settings follow at 52 and 53.
    const int column = 36 + 4 * k;
    const int32_t type = CompReadInt(row, column);
    // A type of 256 or more is replaced by 0, and so is a By other than 0 or 1. One odd cell thus
    // costs that setting and not the whole version.
    key.Type = type < 256 ? type : 0;
    const int32_t by = CompReadInt(row, column + 1);
    key.By = by == 0 || by == 1 ? by : 0;
    key.Field = text(column + 2);
    key.Ascending = CompReadTrue(row, column + 3);
  }
  const int32_t what = CompReadInt(row, 52);
  v.Settings.UnmatchedWhat = what >= 0 && what <= 2 ? what : 0;
  v.Settings.UnmatchedGetCopy = CompReadTrue(row, 53);
  v.Options = options;
  // The mark tells that the row word came from a table row. CompBindVersion picks single bits out
  // of the word and not this one, so the mark is not written back.
  v.RowOptions = uint16_t(rowWord | CComposite::ROW_FROM_DATABASE);
  return v;
}

// ----- item rows -----------------------------------------------------------------------------

// Object, copies-override and label rows of the items. `page` null: the rows belong to
// @composite_page_id (adding); otherwise to that id.
void CompWriteItemRows(CTheDocumentSQL& backEnd, const CompositeItemLists& items, const CString* page) {
  // The four lists are first brought into one row shape: included folders, excluded folders, then
  // the same for subjects. An empty id stands for all, so an empty id in IncludedFolders becomes
  // AllFolders=1 with no folder id. Rows are added here and not deleted; SetCompositeItems clears
  // the old ones beforehand.
  struct ObjectRow {
    bool allFolders;
    CString folder;
    bool allSubjects;
    CString subject;
    bool exclude;
  };
  std::vector<ObjectRow> objects;
  for (bool exclude : {false, true})
    for (const CObjectID& id : exclude ? items.ExcludedFolders : items.IncludedFolders)
      objects.push_back({id.IsEmpty(), id, false, CString(), exclude});
  for (bool exclude : {false, true})
    for (const CObjectID& id : exclude ? items.ExcludedSubjects : items.IncludedSubjects)
      objects.push_back({false, CString(), id.IsEmpty(), id, exclude});
  // With a page id, placeholder 0 holds it and the others move up by one: AllFolders is bound at 1
  // instead of 0, and the statement has 6 placeholders instead of 5. The two statements further
  // down shift in the same way.
  const int offset = page ? 1 : 0;
  {
    auto st = backEnd.Prepare(page ? "INSERT INTO CompositePageObjects "
                                     "(CompositePageID,AllFolders,FolderID,AllSubjects,SubjectID,Exclude) "
                                     "VALUES (?:6)"
                                   : "INSERT INTO CompositePageObjects "
                                     "(CompositePageID,AllFolders,FolderID,AllSubjects,SubjectID,Exclude) "
                                     "VALUES (@composite_page_id,?:5)",
                              5 + offset);
    for (const ObjectRow& row : objects) {
      if (page) st->Bind(0, CompTextOrNull(*page));
      st->Bind(offset + 0, CompFlag(row.allFolders));
      st->Bind(offset + 1, CompTextOrNull(row.folder));
      st->Bind(offset + 2, CompFlag(row.allSubjects));
      st->Bind(offset + 3, CompTextOrNull(row.subject));
      st->Bind(offset + 4, CompFlag(row.exclude));
      st->Execute();
    }
  }
  const auto& folders = items.FoldersWithoutCopies.Get();
  const auto& subjects = items.SubjectsWithoutCopies.Get();
  // Nothing is prepared when no override exists. The label step below does the same.
  if (!folders.empty() || !subjects.empty()) {
    auto st =
        backEnd.Prepare(page ? "INSERT INTO CompositePageCopiesOverrides (CompositePageID,FolderID,SubjectID,"
                               "Copies) VALUES (?:4)"
                             : "INSERT INTO CompositePageCopiesOverrides (CompositePageID,FolderID,SubjectID,"
                               "Copies) VALUES (@composite_page_id,?:3)",
                        3 + offset);
    auto write = [&](const CString& folder, const CString& subject) {
      if (page) st->Bind(0, CompTextOrNull(*page));
      st->Bind(offset + 0, CompTextOrNull(folder));
      st->Bind(offset + 1, CompTextOrNull(subject));
      // Zero copies is what makes an override mean "without copies"; the loader passes over rows
      // with another number.
      st->Bind(offset + 2, sql::Value(int32_t(0)));
      st->Execute();
    };
    // A row names either a folder or a subject, with the other cell left empty. The loader tests
    // both cells on their own and files the row accordingly.
    for (const CObjectID& id : folders) write(id, CString());
    for (const CObjectID& id : subjects) write(CString(), id);
  }
  const auto& labels = items.Labels.GetMap();
  if (!labels.empty()) {
    auto st = backEnd.Prepare(
        page ? "INSERT INTO CompositePageLabels (CompositePageID,SubjectID,Label) VALUES (?:3)"
             : "INSERT INTO CompositePageLabels (CompositePageID,SubjectID,Label) VALUES "
               "(@composite_page_id,?:2)",
        2 + offset);
    for (const auto& [subject, label] : labels) {
      if (page) st->Bind(0, CompTextOrNull(*page));
      st->Bind(offset + 0, CompTextOrNull(subject));
      st->Bind(offset + 1, CompTextOrNull(label));
      st->Execute();
    }
  }
}

// The versions in writing order: the main version, then each key of the list.
std::vector<std::pair<CString, CComposite>> CompVersionOrder(const CCompositeVersions& versions) {
  // The position in this list becomes the Sequence value, so the main version gets 0 and the first
  // listed key gets 1. The loader orders by that column to restore the list's order.
  std::vector<std::pair<CString, CComposite>> order{{CString(), versions.base}};
  for (const auto& entry : versions.versions)
    order.emplace_back(entry.first, versions.GetVersion(entry.first));
  return order;
}

// True when the main version has no settings and no key is listed. If a key is listed,
// AddComposite also writes the main row without settings, whereas SetCompositeVersions tests every
// version by itself and leaves such rows out.
bool CompWritesNoVersion(const CCompositeVersions& versions) {
  return !versions.base.HasSettings() && versions.versions.isEmpty();
}

// A set that lacks the id comes back as it is; otherwise a new set is built from the remaining
// ids.
CSharedIDSet CompWithout(const CSharedIDSet& set, const CObjectID& id) {
  if (!set.Get().count(id)) return set;
  CSharedIDSet kept;
  for (const CObjectID& other : set.Get())
    if (!(other == id)) kept.Add(other);
  return kept;
}

// Removes every occurrence, also when an id was listed more than once, and does nothing when it is
// absent.
void CompErase(std::vector<CObjectID>& ids, const CObjectID& id) {
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

}  // namespace

// What one back end remembers of its job's composites. It is created on first use by Composites()
// and dropped as a whole by the reset handler, so nothing of a previous job stays behind. The
// methods below write to the database first and then bring these copies in line.
struct CTheDocumentSQL::CompositesState {
  // The list counts for something once idsLoaded is set. Until then AddComposite and
  // RemoveComposite leave it alone, because a list holding just the new page would pass for the
  // complete one.
  CIdList ids;
  bool idsLoaded = false;
  bool idsUnsorted = true;
  std::map<CObjectID, CCompositeHolder> records;
  // In each entry, index 0 is the static layout and index 1 the rotated one, matching the column
  // order of the query in GetTweakEntry.
  std::map<CCompositeVersionRef, CTweakMaps> tweaks;
  struct Arrangement {
    CString text;
    uint64_t lastUse = 0;
  };
  std::map<CString, Arrangement> arrangements;
  // Orders the arrangements' uses; a counter cannot wrap or tie as a millisecond tick can.
  uint64_t useCounter = 0;
};

// Gives access to the state and creates it where it is missing, also after a reset. The returned
// reference ends with the next reset, so it should be fetched anew in each method and not stored.
CTheDocumentSQL::CompositesState& CTheDocumentSQL::Composites() {
  if (!g_compositesResetHandler)
    g_compositesResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_composites.reset(); });
  if (!m_composites) m_composites = std::make_shared<CompositesState>();
  return *m_composites;
}

// ----- the record cache and its loader ---------------------------------------------------------

CCompositeHolder& CTheDocumentSQL::GetCompositeRecord(const CString& page) {
  // Serves the record from the cache or builds it with four queries. It enters the cache after the
  // last of them, so an error midway leaves no partial record. The reference stays valid while
  // other pages are loaded, since map entries do not move, and ends when the page is erased or the
  // state reset. A page id without rows yields an empty record, which is cached too.
  CompositesState& state = Composites();
  const CObjectID id(page);
  if (auto it = state.records.find(id); it != state.records.end()) return it->second;

  CCompositeHolder record;
  CompositeItemLists& items = record.Items;
  {
    // The outer join repeats the page's columns once per object row and still returns one row,
    // with NULL object cells, for a page without objects. Such a row matches none of the four
    // tests below and adds nothing to the lists.
    auto st = Prepare(
        "SELECT "
        "CompositePageKey,Description,SubType,CopiesFromOrder,DefaultCopies,ExtraCopies,Objects.AllFolders,"
        "Objects.FolderID,Objects.AllSubjects,Objects.SubjectID,Objects.Exclude FROM CompositePages  LEFT "
        "OUTER "
        "JOIN CompositePageObjects AS Objects USING (CompositePageID) WHERE CompositePages.CompositePageID=?",
        1);
    st->Bind(0, CompTextOrNull(page));
    auto row = st->Execute();
    bool first = true;
    while (row->Next()) {
      if (first) {
        record.Key = CompReadText(*row, 0);
        record.Description = CompReadText(*row, 1);
        record.SubType = CompReadText(*row, 2);
        items.CopiesFromOrder = CompReadTrue(*row, 3);
        items.ExtraCopies = int16_t(CompReadInt(*row, 5));
        first = false;
      }
      sql::Value v;
      // This is the reverse of CompWriteItemRows. The "all" flags are tested before the ids, and a
      // set flag becomes an empty id: AllFolders=1 with Exclude=1 puts an empty id into
      // ExcludedFolders.
      const bool exclude = CompReadTrue(*row, 10);
      if (CompReadTrue(*row, 6))
        (exclude ? items.ExcludedFolders : items.IncludedFolders).push_back(CObjectID());
      else if (CompReadTrue(*row, 8))
        (exclude ? items.ExcludedSubjects : items.IncludedSubjects).push_back(CObjectID());
      else if (!CompReadNull(*row, 7, v))
        (exclude ? items.ExcludedFolders : items.IncludedFolders).push_back(CObjectID(CompReadText(*row, 7)));
      else if (!CompReadNull(*row, 9, v))
        (exclude ? items.ExcludedSubjects : items.IncludedSubjects)
            .push_back(CObjectID(CompReadText(*row, 9)));
    }
  }
  {
    auto st = Prepare(
        "SELECT FolderID,SubjectID,Copies FROM CompositePageCopiesOverrides WHERE CompositePageID=?", 1);
    st->Bind(0, CompTextOrNull(page));
    auto row = st->Execute();
    sql::Value v;
    while (row->Next()) {
      // A NULL number of copies reads as 0 through CompReadInt, so the cell is tested for NULL
      // here; otherwise a row without a number would switch the copies off.
      if (CompReadNull(*row, 2, v) || v.ToInt() != 0) continue;
      if (!CompReadNull(*row, 0, v)) items.FoldersWithoutCopies.Add(CObjectID(CompReadText(*row, 0)));
      if (!CompReadNull(*row, 1, v)) items.SubjectsWithoutCopies.Add(CObjectID(CompReadText(*row, 1)));
    }
  }
  {
    auto st = Prepare("SELECT SubjectID,Label FROM CompositePageLabels WHERE CompositePageID=?", 1);
    st->Bind(0, CompTextOrNull(page));
    auto row = st->Execute();
    sql::Value v;
    // Collecting the labels in a map first leaves one label per subject, the last row read, and
    // sets them in the order of the ids.
    std::map<CObjectID, CString> labels;
    while (row->Next())
      if (!CompReadNull(*row, 0, v)) labels[CObjectID(CompReadText(*row, 0))] = CompReadText(*row, 1);
    for (const auto& [subject, label] : labels) items.Labels.SetLabel(subject, label);
  }
  {
    // Sequence serves the ordering alone and is cut from the column list, which puts Code at
    // column 1 as CompReadVersion expects. Both searched names must remain in kCompVersionColumns:
    // replace throws when find does not hit.
    static const std::string select = [] {
      std::string text = kCompVersionColumns;
      text.replace(text.find("Sequence,"), 9, "");
      text.replace(text.find("PageReSize"), 10, "PageResize");
      return "SELECT " + text + " FROM CompositePageVersions WHERE CompositePageID=? ORDER BY Sequence";
    }();
    auto st = Prepare(select, 1);
    st->Bind(0, CompTextOrNull(page));
    auto row = st->Execute();
    sql::Value v;
    while (row->Next()) {
      CComposite version = CompReadVersion(*row);
      // Column 1 is Code, and NULL there marks the main version. The other rows are added in
      // Sequence order, which restores the order in which the keys were listed.
      if (CompReadNull(*row, 1, v))
        record.Versions.base = version;
      else
        record.Versions.AddVersion(CompReadText(*row, 0), version);
    }
  }
  return state.records[id] = std::move(record);
}

// Takes a deleted folder or subject out of the records in memory; the tables are not touched and
// no page is loaded for it. The id must not be empty, because an empty entry in these lists stands
// for all folders or all subjects.
void CTheDocumentSQL::DropFromCompositeRecords(const CString& removed, bool folder) {
  if (!m_composites) return;
  const CObjectID id(removed);
  for (auto& [page, record] : m_composites->records) {
    CompositeItemLists& items = record.Items;
    if (folder) {
      CompErase(items.IncludedFolders, id);
      CompErase(items.ExcludedFolders, id);
      items.FoldersWithoutCopies = CompWithout(items.FoldersWithoutCopies, id);
    } else {
      CompErase(items.IncludedSubjects, id);
      CompErase(items.ExcludedSubjects, id);
      items.SubjectsWithoutCopies = CompWithout(items.SubjectsWithoutCopies, id);
      items.Labels.SetLabel(id, CString());
    }
  }
}

// ----- slots ---------------------------------------------------------------------------------

std::vector<CObjectID> CTheDocumentSQL::GetAllComposites() {
  // Hands over the cached list with its two flags. In between, AddComposite appends to the list
  // and sets idsUnsorted, and RemoveComposite takes ids out, which leaves the order as it was.
  CompositesState& state = Composites();
  return docsql::SortedJobIds(*this, "SELECT CompositePageID FROM CompositePages WHERE JobID=?", state.ids,
                              state.idsLoaded, state.idsUnsorted);
}

// Writes the page, its versions and its item rows in one transaction and changes the caches after
// it has returned. If the transaction throws, neither the id list nor the records have heard of
// the page, and no event is fired.
CObjectID CTheDocumentSQL::AddComposite(const CCompositeDescription& description,
                                        const CompositeItemLists& items, const CCompositeVersions& versions) {
  CompositesState& state = Composites();
  sql::RunTransaction(GetServer(), [&] {
    auto page = Prepare(
        "INSERT INTO CompositePages (CompositePageKey,JobID,Description,SubType,CopiesFromOrder,ExtraCopies) "
        "VALUES(RandomUserKey(),?:5)",
        5);
    page->Bind(0, sql::Value(GetJobID()));
    page->Bind(1, CompTextOrNull(CompCutDescription(description.first)));
    page->Bind(2, CompTextOrNull(description.second));
    page->Bind(3, CompFlag(items.CopiesFromOrder));
    page->Bind(4, sql::Value(int16_t(items.ExtraCopies)));
    page->Execute();
    // Has to come directly after the page insert, because a later insert can change what
    // LAST_INSERT_ID() returns. The session variable then carries the id through the version and
    // item rows and to the query after the transaction.
    GetServer().Execute("SET @composite_page_id:=LAST_INSERT_ID()");
    if (!CompWritesNoVersion(versions)) {
      static const std::string insert = CompVersionInsert();
      auto st = Prepare(insert, kCompVersionValueCount);
      std::set<CString> written;
      int sequence = 0;
      for (const auto& [key, version] : CompVersionOrder(versions)) {
        // The number is taken before repeated keys are skipped, so gaps can appear. With the keys
        // A, B, A, C the main version gets 0, A gets 1, B gets 2 and C gets 4. The order is what
        // counts, so the gap does no harm.
        const int number = sequence++;
        // A key listed twice is one row, at its first place.
        if (!written.insert(key).second) continue;
        CompBindVersion(*st, 0, key, number, version);
        st->Execute();
      }
    }
    CompWriteItemRows(*this, items, nullptr);
  });
  sql::Value v;
  GetServer().Execute("SELECT @composite_page_id")->GetScalar(v);
  const CObjectID id(v.IsNull() ? CString() : v.ToString());
  // The new id goes to the end, so the list has to be sorted again before it is handed out. If the
  // list has not been loaded, the next load finds the page in the table.
  if (state.idsLoaded) {
    state.ids.push_back(id);
    state.idsUnsorted = true;
  }
  // The record as the database now holds it: its new key and the description as stored.
  state.records.erase(id);
  GetCompositeRecord(id);
  // Fired last, so that a listener asking for the page meets the finished record and an up-to-date
  // id list.
  Fire(AddCompositeEvent(id));
  return id;
}

void CTheDocumentSQL::RemoveComposite(const CString& page) {
  // The row goes first: if the statement throws, the caches still describe a page that exists.
  docsql::ExecuteWith(*this, "DELETE FROM CompositePages WHERE CompositePageID=?", {CompTextOrNull(page)});
  CompositesState& state = Composites();
  const CObjectID id(page);
  if (state.idsLoaded) CompErase(state.ids, id);
  state.tweaks.erase(CCompositeVersionRef{id, CString()});
  state.records.erase(id);
  Fire(RemoveCompositeEvent(id));
}

// A page receives its key from RandomUserKey() when it is inserted, so reading the key is enough
// here and nothing is created.
CString CTheDocumentSQL::EnsureCompositeKey(const CString& page) { return GetCompositeKey(page); }

// Replaces the key with a freshly made one and returns it. No event is fired.
CString CTheDocumentSQL::SetCompositeKey(const CString& page) {
  const CString key = MakeRandomCode();
  docsql::ExecuteWith(*this, "UPDATE CompositePages SET CompositePageKey=? WHERE CompositePageID=?",
                      {CompText(key), CompTextOrNull(page)});
  CompositesState& state = Composites();
  // A page that is not cached needs no load here, as its record will later be read with the new
  // key.
  if (auto it = state.records.find(CObjectID(page)); it != state.records.end()) it->second.Key = key;
  return key;
}

CString CTheDocumentSQL::GetCompositeKey(const CString& page) { return GetCompositeRecord(page).Key; }

// Asks the table and not the record cache, because the cache holds just the pages used so far. The
// search is limited to this job.
CObjectID CTheDocumentSQL::FindCompositeByKey(const CString& key) {
  return docsql::FindInJob(*this,
                           "SELECT CompositePageID FROM CompositePages WHERE JobID=? AND CompositePageKey=?",
                           CompTextOrNull(key));
}

CCompositeDescription CTheDocumentSQL::GetCompositeDescription(const CString& page) {
  const CCompositeHolder& record = GetCompositeRecord(page);
  return {record.Description, record.SubType};
}

// The shortened description goes both to the table and to the record, so the two agree: of 300
// characters both keep at most 255. The sub-type is passed on uncut.
void CTheDocumentSQL::SetCompositeDescription(const CString& page, const CCompositeDescription& description) {
  const CString stored = CompCutDescription(description.first);
  docsql::ExecuteWith(*this, "UPDATE CompositePages SET Description=?,SubType=? WHERE CompositePageID=?",
                      {CompText(stored), CompText(description.second), CompTextOrNull(page)});
  CCompositeHolder& record = GetCompositeRecord(page);
  record.Description = stored;
  record.SubType = description.second;
  Fire(CompositeChangedEvent(page));
  Fire(CompositeNameChangedEvent(page));
}

// Returns a copy. Changing it has no effect on the page until it is passed to SetCompositeItems.
CompositeItemLists CTheDocumentSQL::GetCompositeItems(const CString& page) {
  return GetCompositeRecord(page).Items;
}

// Replaces the three item tables' rows for the page instead of comparing old and new. Deleting and
// writing share one transaction, so that an error between them does not leave the page without its
// lists.
void CTheDocumentSQL::SetCompositeItems(const CString& page, const CompositeItemLists& items) {
  sql::RunTransaction(GetServer(), [&] {
    docsql::ExecuteWith(
        *this, "UPDATE CompositePages SET CopiesFromOrder=?,ExtraCopies=? WHERE CompositePageID=?",
        {CompFlag(items.CopiesFromOrder), sql::Value(int16_t(items.ExtraCopies)), CompTextOrNull(page)});
    for (const char* text : {"DELETE FROM CompositePageObjects WHERE CompositePageID=?",
                             "DELETE FROM CompositePageCopiesOverrides WHERE CompositePageID=?",
                             "DELETE FROM CompositePageLabels WHERE CompositePageID=?"})
      docsql::ExecuteWith(*this, text, {CompTextOrNull(page)});
    CompWriteItemRows(*this, items, &page);
  });
  // Runs after the transaction has returned. A page not cached so far is loaded here first, which
  // also fills in its key, description and versions.
  GetCompositeRecord(page).Items = items;
  Fire(CompositeChangedEvent(page));
  Fire(CompositeItemsChangedEvent(page, items));
}

CCompositeVersions CTheDocumentSQL::GetCompositeVersions(const CString& page) {
  return GetCompositeRecord(page).Versions;
}

// Writes the versions over the existing rows and then deletes the rows whose keys were not
// written. Rows that stay keep their ids, and with them the tweaks saved for those versions.
void CTheDocumentSQL::SetCompositeVersions(const CString& page, const CCompositeVersions& versions) {
  sql::RunTransaction(GetServer(), [&] {
    std::vector<CString> kept;
    if (!CompWritesNoVersion(versions)) {
      static const std::string upsert = CompVersionUpsert();
      auto st = Prepare(upsert, kCompVersionValueCount + 1);
      int sequence = 0;
      for (const auto& [key, version] : CompVersionOrder(versions)) {
        const int number = sequence++;
        // A version without settings gets no row, and an older row of its key falls to the delete
        // below. It still uses up a number: with an empty main version, then A, an empty B and C,
        // rows remain for A with 1 and C with 3.
        if (!version.HasSettings()) continue;
        st->Bind(0, CompTextOrNull(page));
        CompBindVersion(*st, 1, key, number, version);
        st->Execute();
        kept.push_back(key);
      }
    }
    // An empty NOT IN list is not valid SQL, so this case has a statement of its own. The return
    // leaves the transaction's lambda alone; the record is updated and the events are fired all
    // the same.
    if (kept.empty()) {
      docsql::ExecuteWith(*this, "DELETE FROM CompositePageVersions WHERE CompositePageID=?",
                          {CompTextOrNull(page)});
      return;
    }
    // Every kept key is a bound value: a key is data, whatever characters it holds.
    auto remove =
        Prepare("DELETE FROM CompositePageVersions WHERE CompositePageID=? AND VersionKey NOT IN (?:" +
                    std::to_string(kept.size()) + ")",
                int(kept.size()) + 1);
    // Placeholder 0 is the page and the keys start at 1. With the main version and A kept, the
    // text ends in NOT IN (?:2) and three values are bound, one of them the main version's empty
    // key.
    remove->Bind(0, CompTextOrNull(page));
    for (size_t i = 0; i < kept.size(); ++i) remove->Bind(int(i) + 1, CompText(kept[i]));
    remove->Execute();
  });
  CCompositeVersions& stored = GetCompositeRecord(page).Versions;
  stored.base = versions.base;
  stored.versions = versions.versions;
  stored.map = versions.map;
  Fire(CompositeChangedEvent(page));
  Fire(CompositeVersionsChangedEvent(page, stored));
}

CCompositeSubjectSets CTheDocumentSQL::GetCompositeSubjectSets(const CString& page) {
  // Works on a copy, so the lists hold still while ResolveCompositeSubjects uses the back end,
  // even if the record is dropped meanwhile.
  const CompositeItemLists items = GetCompositeRecord(page).Items;
  return ResolveCompositeSubjects(*this, items);
}

// ----- tweaks --------------------------------------------------------------------------------

CTweakMaps& CTheDocumentSQL::GetTweakEntry(const CCompositeVersionRef& version) {
  // Loads both layouts of a version once and caches them. A version without saved tweaks gets two
  // empty maps, which are cached as well, so asking again costs no query.
  CompositesState& state = Composites();
  if (auto it = state.tweaks.find(version); it != state.tweaks.end()) return it->second;
  auto st = GetServer().Prepare(
      "SELECT Static,Rotated FROM CompositePageVersionTweaks WHERE CompositePageVersionID=(SELECT "
      "CompositePageVersionID FROM CompositePageVersions WHERE CompositePageID=? AND VersionKey=? LIMIT 1) "
      "AND "
      "`Grouping`=''",
      2);
  st->Bind(0, CompTextOrNull(version.page));
  st->Bind(1, CompText(version.version));
  auto row = st->Execute();
  CTweakMaps maps;
  if (row->Next()) {
    try {
      for (int column : {0, 1}) {
        sql::Value v;
        if (!CompReadNull(*row, column, v)) ReadTweakText(DecodeStoredText(CompRawBytes(v)), maps[column]);
      }
    } catch (const std::exception&) {
      // A damaged text loses what follows the damage; the layout then shows the design's frames.
    }
  }
  return state.tweaks[version] = std::move(maps);
}

// Saves one layout's map; layout must be 0 for static or 1 for rotated, as it indexes the
// statements without a check. Each statement updates its own column, so saving one layout leaves
// the stored text of the other alone.
void CTheDocumentSQL::StoreTweakMap(const CCompositeVersionRef& version, int layout, CTweakMap map) {
  static const char* const kStatements[2] = {
      "INSERT INTO CompositePageVersionTweaks SET CompositePageVersionID=(SELECT CompositePageVersionID FROM "
      "CompositePageVersions WHERE CompositePageID=? AND VersionKey=? LIMIT 1),`Grouping`='',Static=? ON "
      "DUPLICATE KEY UPDATE Static=VALUES(Static)",
      "INSERT INTO CompositePageVersionTweaks SET CompositePageVersionID=(SELECT CompositePageVersionID FROM "
      "CompositePageVersions WHERE CompositePageID=? AND VersionKey=? LIMIT 1),`Grouping`='',Rotated=? ON "
      "DUPLICATE KEY UPDATE Rotated=VALUES(Rotated)"};
  auto st = GetServer().Prepare(kStatements[layout], 3);
  st->Bind(0, CompTextOrNull(version.page));
  st->Bind(1, CompText(version.version));
  st->Bind(2, sql::Value(EncodeStoredText(FormatTweakText(map))));
  st->Execute();
  CompositesState& state = Composites();
  // Changed just when both layouts are already cached. A new entry made here would hold one
  // layout, and GetTweakEntry would then take the other for empty without looking in the table.
  if (auto it = state.tweaks.find(version); it != state.tweaks.end()) it->second[layout] = std::move(map);
}

void CTheDocumentSQL::SetCompositeTweaks(const CCompositeVersionRef& version, CComPtr<IUnknown> staticBase,
                                         CComPtr<IUnknown> staticTweaked, CComPtr<IUnknown> rotatedBase,
                                         CComPtr<IUnknown> rotatedTweaked) {
  (void)staticBase, (void)rotatedBase;
  // Plain pointers suffice, as the parameters hold their references until the method returns. A
  // null layout is skipped and keeps what is stored for it.
  IUnknown* tweaked[2] = {staticTweaked, rotatedTweaked};
  for (int layout : {0, 1})
    if (tweaked[layout]) StoreTweakMap(version, layout, BuildTweakFrameMap(tweaked[layout]));
  Fire(CompositeChangedEvent(version.page));
}

void CTheDocumentSQL::ApplyCompositeTweaks(const CCompositeVersionRef& version,
                                           CComPtr<IUnknown> staticLayout, CComPtr<IUnknown> rotatedLayout) {
  // A layout passed as null is not touched, and its tweaks are not looked up. When both are given,
  // the second lookup is served from the cache.
  if (staticLayout) ApplyTweakFrames(GetTweakEntry(version)[0], staticLayout);
  if (rotatedLayout) ApplyTweakFrames(GetTweakEntry(version)[1], rotatedLayout);
}

bool CTheDocumentSQL::HasCompositeTweaks(const CCompositeVersionRef& version) {
  const CTweakMaps& maps = GetTweakEntry(version);
  return !maps[0].empty() || !maps[1].empty();
}

void CTheDocumentSQL::ClearCompositeTweaks(const CCompositeVersionRef& version) {
  const CTweakMaps& maps = GetTweakEntry(version);
  // Without tweaks there is nothing to delete, and listeners are not told of a change. The maps
  // are a reference into the cache and end with the erase further down, so they must not be read
  // after it.
  if (maps[0].empty() && maps[1].empty()) return;
  auto st = GetServer().Prepare(
      "DELETE FROM CompositePageVersionTweaks WHERE CompositePageVersionID=(SELECT CompositePageVersionID "
      "FROM "
      "CompositePageVersions WHERE CompositePageID=? AND VersionKey=? LIMIT 1)",
      2);
  st->Bind(0, CompTextOrNull(version.page));
  st->Bind(1, CompText(version.version));
  st->Execute();
  Composites().tweaks.erase(version);
  Fire(CompositeChangedEvent(version.page));
}

// ----- arrangements --------------------------------------------------------------------------

CString& CTheDocumentSQL::TouchArrangement(const CString& key) {
  // Marks the key as just used and returns its text for reading or assigning. A missing key is
  // created with an empty text, so callers that must know whether it was cached have to ask before
  // calling this. The reference holds until the entry is dropped.
  CompositesState& state = Composites();
  auto it = state.arrangements.find(key);
  if (it == state.arrangements.end()) {
    // Makes room before adding: at 512 entries the one with the smallest lastUse goes, leaving
    // 511, and the new key brings the number back to 512. The search walks through the whole map,
    // which the limit keeps short.
    if (state.arrangements.size() >= kCompArrangementLimit) {
      auto oldest =
          std::min_element(state.arrangements.begin(), state.arrangements.end(),
                           [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
      state.arrangements.erase(oldest);
    }
    it = state.arrangements.emplace(key, CompositesState::Arrangement()).first;
  }
  it->second.lastUse = ++state.useCounter;
  return it->second.text;
}

CString CTheDocumentSQL::GetCompositeArrangement(const CString& key) {
  CompositesState& state = Composites();
  // Tested with count, because TouchArrangement would create the entry and hide that it was
  // missing. A key without a row is cached as an empty text, so it is not queried again while the
  // entry lives.
  if (!state.arrangements.count(key)) {
    auto st = Prepare(
        "SELECT Arrangement FROM CompositePageArrangements WHERE JobID=? AND CompositePageArrangementKey=?",
        2);
    st->Bind(0, sql::Value(GetJobID()));
    st->Bind(1, CompText(key));
    auto row = st->Execute();
    CString text;
    sql::Value v;
    if (row->Next() && !CompReadNull(*row, 0, v))
      text = WidenCompositeText(DecodeStoredText(CompRawBytes(v)));
    TouchArrangement(key) = text;
  }
  return TouchArrangement(key);
}

void CTheDocumentSQL::SetCompositeArrangement(const CString& key, const CString& arrangement) {
  // The table is not consulted here. For an uncached key the comparison is with the new empty
  // entry, so an empty arrangement returns without being written.
  CString& cached = TouchArrangement(key);
  if (cached == arrangement) return;
  auto st = GetServer().Prepare(
      "INSERT IGNORE INTO CompositePageArrangements SET CompositePageArrangementKey=?,JobID=?,Arrangement=?",
      3);
  st->Bind(0, CompText(key));
  st->Bind(1, sql::Value(GetJobID()));
  st->Bind(2, sql::Value(EncodeStoredText(NarrowCompositeText(arrangement))));
  st->Execute();
  // Assigned after the insert has run. The reference is still good, since no other arrangement was
  // touched in between.
  cached = arrangement;
}

// ----- a subject's composites ----------------------------------------------------------------

std::vector<CObjectID> CTheDocumentSQL::GetItemComposites(const CString& subject, const CString& subType) {
  // The pointer carries the difference between two requests: an empty sub-type asks for composites
  // without one, while the null passed by GetItemCompositesAllTypes asks for no filter at all.
  return SelectItemComposites(subject, &subType);
}

std::vector<CObjectID> CTheDocumentSQL::GetItemCompositesAllTypes(const CString& subject) {
  return SelectItemComposites(subject, nullptr);
}

// Finds the composites a subject belongs to. One UNION query gathers object rows that concern the
// subject directly or through its folders, and the loop afterwards decides page by page from those
// rows.
std::vector<CObjectID> CTheDocumentSQL::SelectItemComposites(const CString& subject, const CString* subType) {
  if (subject.IsEmpty()) return {};
  std::vector<sql::Value> values;
  // The sub-type filter; its text, like every id, travels as a bound value.
  auto filter = [&]() -> std::string {
    // Null adds no condition. An empty sub-type matches both NULL and '', as AddComposite and
    // SetCompositeDescription use different helpers for this column. Any other text adds one bound
    // value.
    if (!subType) return std::string();
    if (subType->IsEmpty()) return " AND IFNULL(CompositePages.SubType,'')=''";
    values.push_back(CompText(*subType));
    return " AND CompositePages.SubType=?";
  };
  // Stores the value and returns its placeholder in one go, so the calls must happen in the order
  // in which the question marks stand in the text.
  auto id = [&](const CString& value) {
    values.push_back(CompText(value));
    return std::string("?");
  };
  const std::string head =
      ",CompositePageID,SubType,SubjectID,FolderID,Exclude FROM CompositePageObjects LEFT "
      "JOIN CompositePages USING (CompositePageID) WHERE ";
  std::string parts = "(SELECT 0 AS sort" + head;
  parts +=
      "CompositePageID IN (SELECT CompositePageID FROM CompositePageObjects WHERE SubjectID=" + id(subject);
  parts +=
      " AND (SELECT Count(*) FROM CompositePageObjects WHERE SubjectID=" + id(subject) + " AND Exclude=0)=1)";
  parts += filter() + ")";
  // Without a home folder this branch and the climb below are skipped, leaving the direct rows and
  // those from SubjectFolders.
  const CString home = GetItemFolder(subject);
  if (!home.IsEmpty()) {
    parts += " UNION (SELECT 1" + head;
    parts +=
        "CompositePageID IN (SELECT CompositePageID FROM CompositePageObjects WHERE FolderID=" + id(home);
    parts +=
        " AND (SELECT Count(*) FROM CompositePageObjects WHERE FolderID=" + id(home) + " AND Exclude=0)=1)";
    parts += filter() + ")";
  }
  // Numbers the parts for sorting. With a home folder and one parent they get 2 and 3, and the
  // SubjectFolders part gets 4; without a home folder that last part gets 2.
  int n = 2;
  std::set<CObjectID> visited;
  // Climbs from the home folder to the top, one part per folder. The visited set ends the loop if
  // the parents form a ring: for A, B, A the second insert of A fails.
  for (CObjectID folder(home); !folder.IsEmpty() && visited.insert(folder).second;
       folder = GetFolderParent(folder), ++n) {
    // One value per statement: the placeholders are numbered in the order they are appended.
    parts += " UNION (SELECT " + std::to_string(n) + head + "FolderID=" + id(folder);
    parts += filter() + ")";
  }
  parts += " UNION (SELECT " + std::to_string(n) + head +
           "FolderID IN (SELECT FolderID FROM SubjectFolders WHERE SubjectID=" + id(subject) +
           " AND Type>=0)";
  parts += filter() + ")";
  // The same object row can come from several parts with different sort numbers, which UNION keeps
  // apart. The outer SELECT drops the number, and DISTINCT then merges the copies.
  const std::string text = "SELECT DISTINCT CompositePageID,SubType,SubjectID,FolderID,Exclude FROM (" +
                           parts + " ORDER BY IFNULL(SubType,''),sort,CompositePageID) result";
  auto st = GetServer().Prepare(text, int(values.size()));
  for (size_t i = 0; i < values.size(); ++i) st->Bind(int(i), values[i]);
  auto row = st->Execute();

  struct Decision {
    int state = 0;  // 1 the subject is included, 2 excluded
    std::set<int32_t> included;
    std::set<int32_t> excluded;
  };
  // By sub-type as text, then by id in identifier order.
  struct DecisionLess {
    bool operator()(const std::pair<CString, CObjectID>& a, const std::pair<CString, CObjectID>& b) const {
      // Compares the sub-types through their standard strings. This map sets the order of the
      // result, whatever order the query delivered.
      if (a.first != b.first) return a.first.GetStdString() < b.first.GetStdString();
      return a.second < b.second;
    }
  };
  std::map<std::pair<CString, CObjectID>, Decision, DecisionLess> decisions;
  sql::Value v;
  while (row->Next()) {
    Decision& d = decisions[{CompReadText(*row, 1), CObjectID(CompReadText(*row, 0))}];
    const bool exclude = CompReadTrue(*row, 4);
    // A row that names the subject itself fills state, while folder rows are merely collected. The
    // verdict waits until the loop below, because rows of one page may arrive in any mixture.
    if (!CompReadNull(*row, 2, v) && CompReadText(*row, 2) == subject) d.state = exclude ? 2 : 1;
    if (!CompReadNull(*row, 3, v)) (exclude ? d.excluded : d.included).insert(v.ToInt());
  }
  std::vector<CObjectID> result;
  for (auto& [key, d] : decisions) {
    // Naming the subject outranks the folders: an exclusion drops the page and an inclusion takes
    // it. Otherwise excluded folders are struck from the included ones and one must remain.
    // Included 7 and 9 with 9 excluded leaves 7, so the page counts; included 9 alone leaves
    // nothing, so it does not.
    if (d.state == 2) continue;
    if (d.state == 0) {
      for (int32_t folder : d.excluded) d.included.erase(folder);
      if (d.included.empty()) continue;
    }
    result.push_back(key.second);
  }
  return result;
}
