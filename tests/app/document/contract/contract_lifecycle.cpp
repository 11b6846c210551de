// The document contract for the job's lifecycle and job-wide queries, the subject, folder and
// family operations that the record tables leave, and matching by image position and sliding runs
// of matches.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <typeinfo>

#include "afx/dialoghook.h"
#include "contractjob.h"
#include "core/myexception.h"
#include "document/details.h"
#include "document/documentruntime.h"
#include "document/documentsqlevents.h"
#include "document/imageevents.h"
#include "document/subjectevents.h"
#include "document/thedocumentuser.h"

// Readable ids in failure messages.
void PrintTo(const CObjectID& id, std::ostream* out) { *out << '"' << CStringToUtf8(id) << '"'; }

// Named, not anonymous: the suite's files may be compiled as one.
namespace contractlifecycle {

// Gives a literal the type CString, so both sides of a gtest comparison are CString values and not
// one string and one pointer.
CString W(const char16_t* text) { return CString(text); }
// Goes through UTF-16, so a path built from j.dir can be compared directly with the CString that
// GetPathName returns.
CString Wide(const std::filesystem::path& path) { return CString(path.u16string().c_str()); }

// Lets two id lists be compared where their order does not matter. Duplicates fall away as well:
// {B, B, D} counts as equal to {B, D}, so a repeated id is not noticed by this comparison.
template <class List>
std::set<CObjectID> AsSet(const List& list) {
  return std::set<CObjectID>(list.begin(), list.end());
}

// The kinds of event the document raised, and the record it last announced as chosen.
class EventLog : public CTheDocumentUser {
 public:
  // Nothing raised before the log was made can be in it. The cases therefore create it after their
  // preparation, just before the call whose events they check.
  explicit EventLog(CTheDocument& document) : CTheDocumentUser(&document) {}
  void OnEvent(EventSource*, const Event& event) override {
    // typeid on the reference gives the event's real class, not Event, so each event is logged
    // under its most derived type.
    names.insert(typeid(event).name());
    // The two select events hold the id under different member names, so each needs a cast of its
    // own. A later announcement replaces an earlier one, and selected stays empty as long as none
    // has come.
    if (const auto* chosen = dynamic_cast<const ObjectSelectEvent*>(&event)) selected = chosen->Id;
    if (const auto* image = dynamic_cast<const ImageSelectEvent*>(&event)) selected = image->imageId;
  }
  template <class E>
  bool Saw() const {
    // Matches the exact class only. Asking for a base class does not find an event of a class
    // derived from it.
    return names.count(typeid(E).name()) != 0;
  }
  std::set<std::string> names;
  CString selected;
};

// Answers the file dialogs with one path and every message box with one button.
class ScriptedDialogs : public afx::DialogHook {
 public:
  // Puts itself in place as the dialog hook and keeps the hook it replaced, which the destructor
  // restores. Because the hook is this object's address, it has to stay where it was made, and
  // nested ones must end in reverse order, as block scopes ensure.
  explicit ScriptedDialogs(int answer, std::u16string file = {}) : answer(answer), file(std::move(file)) {
    previous = afx::SetDialogHook(this);
  }
  ~ScriptedDialogs() override { afx::SetDialogHook(previous); }
  int MessageBox(HWND, const std::u16string&, const std::u16string&, UINT) override {
    // Counts message boxes only, not file dialogs, so a case can prove that a question was or was
    // not asked.
    ++asked;
    return answer;
  }
  std::optional<std::u16string> BrowseForFolder(HWND, const std::u16string&, const std::u16string&) override {
    // No value means that the operator cancelled the folder choice.
    return std::nullopt;
  }
  std::optional<std::u16string> FileDialog(HWND, bool, const std::u16string&, const std::u16string&,
                                           const std::u16string&, const std::u16string&, DWORD) override {
    // Without a scripted path the file dialog counts as cancelled, so ScriptedDialogs(IDCANCEL)
    // turns down both message boxes and file dialogs.
    if (file.empty()) return std::nullopt;
    return file;
  }
  int answer;
  std::u16string file;
  int asked = 0;
  afx::DialogHook* previous = nullptr;
};

// For job file cases only. The cast is to a reference, so on a database job it throws
// std::bad_cast instead of returning null; callers test Database() first.
CTheDocumentVOJ& VojOf(ContractJob& j) { return dynamic_cast<CTheDocumentVOJ&>(j.Impl()); }

// The database job's row, read on the second connection.
int JobColumn(ContractJob& j, const char* column) {
  // A column name cannot be a bound parameter, so it becomes part of the statement's text, while
  // the job key is bound to the one question mark. The callers pass literal column names.
  auto statement = j.second->Prepare(std::string("SELECT ") + column + " FROM Jobs WHERE JobKey=?", 1);
  statement->Bind(0, sql::Value(j.Impl().GetJobKey().GetString()));
  sql::Value value;
  statement->Execute()->GetScalar(value);
  // A null column becomes -1, which cannot be mistaken for the 0 or 1 of a flag column.
  return value.IsNull() ? -1 : value.ToInt();
}

CString Field(CTheDocumentImpl& impl, bool job, const char16_t* name) {
  _variant_t value;
  const bool found = job ? impl.LookupJobField(name, &value, 0) : impl.LookupCommonField(name, &value, 0);
  if (!found || value.vt != VT_BSTR) return u"<none>";
  return CString(value.bstrVal);
}

// Keys every image without a key of its own on the green channel.
bool GreenKeyForAll(const CString&, CChromaKey& key) {
  key.On = true;
  // The SetImageCallback case looks for this same 1 in the key that GetDefaultChromaKey returns,
  // which shows that the key came from here.
  key.Param1 = 1;
  return true;
}

// ----- the job's lifecycle and job-wide queries -------------------------------------------------

extern const ContractCase kLifecycleCases[] = {
    {"NewDocument",
     [](ContractJob& j) {
       // This reference is used again after NewDocument, so the case relies on the document
       // keeping the same implementation object when it starts a new job.
       CTheDocumentImpl& impl = j.Impl();
       CString made;
       if (j.Database()) {
         ASSERT_TRUE(impl.DeleteJob());
         // The random code keeps the name apart from jobs that are already in the database.
         made = u"Contract new " + MakeRandomCode();
       } else {
         // Clears the modified mark first, so that closing finds no unsaved changes to deal with.
         VojOf(j).SetModified(false);
         ASSERT_TRUE(impl.CloseDocument());
         made = Wide(j.dir / "fresh.voj");
       }
       ASSERT_TRUE(j.Doc().NewDocument(made.GetString(), 0, {}, true));
       EXPECT_TRUE(impl.IsOpen());
       EXPECT_TRUE(impl.GetAllFolders().empty());
       // The fixture must know the new job's path before ImplAgain, or the job read again would
       // not be the one just made.
       j.job.jobPath = impl.GetPathName();
       if (!j.Database()) {
         EXPECT_EQ(j.job.jobPath, made);
       }
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_TRUE(again.GetAllItems().empty());
       EXPECT_EQ(again.GetJobKey(), j.Impl().GetJobKey());
     }},
    {"Reopen",
     [](ContractJob& j) {
       // A job file drops what was not saved; a database job stored it as it was made.
       j.Impl().RenameFolder(j.folderA, u"Class 5A");
       ASSERT_TRUE(j.Impl().Reopen(0));
       EXPECT_TRUE(j.Impl().IsOpen());
       EXPECT_EQ(j.Impl().GetFolderName(j.folderA), j.Database() ? W(u"Class 5A") : W(u"Class 4A"));
       // The four are the fixture's subjects A to D; renaming a folder and reopening must not
       // change them.
       EXPECT_EQ(j.Impl().GetAllItems().size(), 4u);
     }},
    {"SaveDocumentAs",
     [](ContractJob& j) {
       if (j.Database()) {
         EXPECT_TRUE(j.Doc().SaveDocumentAs());  // nothing to ask: every change is stored
         return;
       }
       {
         // The block ends this hook before the next one is installed. A cancelled dialog must make
         // SaveDocumentAs return false.
         ScriptedDialogs cancelled(IDCANCEL);
         EXPECT_FALSE(j.Doc().SaveDocumentAs());
       }
       const auto other = j.dir / "renamed.voj";
       // Renamed but not saved, so the last check shows that saving under another name writes the
       // pending change to the new file.
       j.Impl().RenameFolder(j.folderA, u"Class 5A");
       {
         ScriptedDialogs chosen(IDOK, other.u16string());
         ASSERT_TRUE(j.Doc().SaveDocumentAs());
       }
       EXPECT_EQ(j.Impl().GetPathName(), Wide(other));
       EXPECT_FALSE(j.Impl().IsModified());
       // From here on the job is the renamed file, and reading it again has to open that one and
       // not the first.
       j.job.jobPath = Wide(other);
       EXPECT_EQ(j.ImplAgain().GetFolderName(j.folderA), W(u"Class 5A"));
     }},
    {"CompactDocument",
     [](ContractJob& j) {
       if (j.Database()) {
         EXPECT_TRUE(j.Doc().CompactDocument());
         EXPECT_TRUE(j.Impl().IsOpen());
         return;
       }
       j.Impl().RenameFolder(j.folderA, u"Class 5A");
       // The rename has to be in the file before compacting, because compacting closes the job and
       // the case then reads everything back from disk.
       ASSERT_TRUE(j.Impl().SaveDocument());
       // Compacting closes the job; the file keeps all of it.
       ASSERT_TRUE(j.Doc().CompactDocument());
       EXPECT_FALSE(j.Impl().IsOpen());
       // No file of this name may be left beside the job once compacting is done.
       EXPECT_FALSE(std::filesystem::exists(j.dir / "contract.voj.cmp"));
       ASSERT_TRUE(j.Doc().OpenDocument(j.job.jobPath, 0));
       EXPECT_EQ(j.Impl().GetFolderName(j.folderA), W(u"Class 5A"));
       // Six is the number of the fixture's individual images, so a smaller count would mean that
       // compacting lost some.
       EXPECT_EQ(j.Impl().GetImageCount(-2), 6);
     }},
    {"DeleteJob",
     [](ContractJob& j) {
       ASSERT_TRUE(j.Impl().DeleteJob());
       EXPECT_FALSE(j.Impl().IsOpen());
       if (!j.Database()) {
         EXPECT_FALSE(std::filesystem::exists(j.dir / "contract.voj"));
         return;
       }
       // Tries to open the deleted job on the second connection. The reader starts without a
       // document type and is given its SQL implementation by hand, so that it uses j.second.
       CTheDocument reader(DOCUMENT_TYPE_NONE);
       auto other = std::make_shared<CTheDocumentSQL>(j.second, &reader);
       reader.SetImpl(other);
       // Both ways of refusing count as a pass: OpenDocument may return false or throw
       // CMyException, and in either case opened stays false. An exception of another type is not
       // caught here and fails the case.
       bool opened = false;
       try {
         opened = other->OpenDocument(j.job.jobPath, 0);
       } catch (const CMyException&) {
       }
       EXPECT_FALSE(opened);
     }},
    {"SaveCopy",
     [](ContractJob& j) {
       const CString copy = Wide(j.dir / "copy.voj");
       if (j.Database()) {
         // A database job has no file to copy, so the call must return false and leave no file
         // behind.
         EXPECT_FALSE(j.Doc().SaveCopy(copy));
         EXPECT_FALSE(std::filesystem::exists(j.dir / "copy.voj"));
         return;
       }
       // The copy is the file as last saved.
       j.Impl().RenameFolder(j.folderA, u"Class 5A");
       ASSERT_TRUE(j.Doc().SaveCopy(copy));
       // Saving a copy does not save the job itself: the rename is still pending afterwards, and
       // so the copy below still holds "Class 4A".
       EXPECT_TRUE(j.Impl().IsModified());
       // A separate document reads the copy, so the job under test stays open with its unsaved
       // rename.
       CTheDocument reader(DOCUMENT_TYPE_VOJ);
       ASSERT_TRUE(reader.OpenDocument(copy, 0));
       EXPECT_EQ(reader.GetImpl()->GetFolderName(j.folderA), W(u"Class 4A"));
       EXPECT_EQ(reader.GetImpl()->GetImageCount(-2), 6);
       reader.CloseDocument();
     }},
    {"SetJobActive",
     [](ContractJob& j) {
       if (!j.Database()) {
         // Starts from a job just read, so a modified mark found below could only come from
         // SetJobActive.
         j.Again();
         j.Impl().SetJobActive(false);  // a job file keeps no such state
         EXPECT_FALSE(j.Impl().IsModified());
         EXPECT_TRUE(j.Impl().IsOpen());
         return;
       }
       j.Impl().SetJobActive(false);
       // Read on the second connection with no save in between, so the flag must have been stored
       // by the call itself.
       EXPECT_EQ(JobColumn(j, "IsActive"), 0);
       j.Impl().SetJobActive(true);
       EXPECT_EQ(JobColumn(j, "IsActive"), 1);
     }},
    {"Refresh",
     [](ContractJob& j) {
       // Reads the name before it changes elsewhere. If the document kept names in memory it would
       // now hold the old one, so the last check shows that Refresh really drops it.
       EXPECT_EQ(j.Impl().GetFolderName(j.folderA), W(u"Class 4A"));
       // Another workstation renames the class; a refreshed database job reads it anew.
       if (j.Database()) j.ImplAgain().RenameFolder(j.folderA, u"Class 5A");
       EventLog log(j.Doc());
       j.Impl().Refresh();
       EXPECT_TRUE(j.Impl().IsOpen());
       // Only the database job announces a refresh. For the job file no one renamed the class, so
       // its name is expected to stay as it was.
       EXPECT_EQ(log.Saw<FileRefreshEvent>(), j.Database());
       EXPECT_EQ(j.Impl().GetFolderName(j.folderA), j.Database() ? W(u"Class 5A") : W(u"Class 4A"));
     }},
    {"SaveModified",
     [](ContractJob& j) {
       j.Impl().RenameFolder(j.folderA, u"Class 5A");
       if (j.Database()) {
         // Cancel is the answer that would make SaveModified return false, so a true result
         // together with a count of 0 proves that a database job asks nothing.
         ScriptedDialogs dialogs(IDCANCEL);
         EXPECT_TRUE(j.Doc().SaveModified());
         EXPECT_EQ(dialogs.asked, 0);
         return;
       }
       {
         ScriptedDialogs cancel(IDCANCEL);
         // False tells the caller not to go on, for instance with closing. The change must still
         // be pending after it.
         EXPECT_FALSE(j.Doc().SaveModified());
         EXPECT_TRUE(j.Impl().IsModified());
       }
       {
         ScriptedDialogs no(IDNO);
         // Answering no lets the caller go on but saves nothing, so the result is true while the
         // modified mark stays.
         EXPECT_TRUE(j.Doc().SaveModified());
         EXPECT_TRUE(j.Impl().IsModified());
       }
       {
         ScriptedDialogs yes(IDYES);
         EXPECT_TRUE(j.Doc().SaveModified());
         EXPECT_FALSE(j.Impl().IsModified());
         // Nothing left to save: no question.
         EXPECT_TRUE(j.Doc().SaveModified());
         // SaveModified ran twice under this hook, but only the first call had something to save,
         // so one question is the right count.
         EXPECT_EQ(yes.asked, 1);
       }
       EXPECT_EQ(j.ImplAgain().GetFolderName(j.folderA), W(u"Class 5A"));
     }},
    {"HeaderFlag",
     [](ContractJob& j) {
       EXPECT_FALSE(j.Impl().HeaderFlag());
       EXPECT_FALSE(j.ImplAgain().HeaderFlag());
     }},
    {"NewJobKey",
     [](ContractJob& j) {
       const CString before = j.Impl().GetJobKey();
       const CString made = j.Impl().NewJobKey();
       EXPECT_EQ(made.GetLength(), 8);
       EXPECT_NE(made, before);
       // The new key is not just returned but taken over by the open job, and the reading below
       // shows that it was stored too.
       EXPECT_EQ(j.Impl().GetJobKey(), made);
       j.job.jobPath = j.Impl().GetPathName();  // a database job is opened by its key
       EXPECT_EQ(j.ImplAgain().GetJobKey(), made);
     }},
    {"GetIndexedImages",
     [](ContractJob& j) {
       EXPECT_FALSE(j.Impl().GetIndexedImages(-2));
       if (j.Database()) return;  // keeps no such setting
       VojOf(j).IndexedImages = true;
       // The setting is written straight into the implementation, so the job is marked as modified
       // by hand before it is read again.
       VojOf(j).SetModified();
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_TRUE(again.GetIndexedImages(-2));
       EXPECT_FALSE(again.GetIndexedImages(-1));  // only the individual images keep their numbers
     }},
    {"GetPrimaryIsFirst",
     [](ContractJob& j) {
       // The starting value is taken from the document and not assumed, since both branches
       // compare against it.
       const bool first = j.Doc().GetPrimaryIsFirst();
       if (j.Database()) {
         EXPECT_EQ(JobColumn(j, "IsPrimaryImageFirst"), first ? 1 : 0);
         return;
       }
       // Flips the setting instead of setting a fixed value, so what is read back cannot be right
       // merely because it equals the starting value.
       VojOf(j).PrimaryIsFirst = !first;
       VojOf(j).SetModified();
       EXPECT_EQ(j.ImplAgain().GetPrimaryIsFirst(), !first);
     }},
    {"LookupCommonField",
     [](ContractJob& j) {
       EXPECT_NE(Field(j.Impl(), false, u"date"), W(u"<none>"));
       EXPECT_NE(Field(j.Impl(), false, u"time"), W(u"<none>"));
       // A day further on is another date.
       EXPECT_NE(Field(j.Impl(), false, u"date(1)"), Field(j.Impl(), false, u"date"));
       // The two lookups keep their names apart: jobname is known only to the job's lookup and
       // date only to the common one. LookupJobField checks the opposite direction.
       EXPECT_EQ(Field(j.Impl(), false, u"jobname"), W(u"<none>"));
     }},
    {"LookupJobField",
     [](ContractJob& j) {
       EXPECT_EQ(Field(j.Impl(), true, u"jobname"), j.Impl().GetJobName());
       EXPECT_EQ(Field(j.Impl(), true, u"pathfilename"), j.Impl().GetPathName());
       if (!j.Database()) {
         EXPECT_EQ(Field(j.Impl(), true, u"filename"), W(u"contract.voj"));
       }
       EXPECT_EQ(Field(j.Impl(), true, u"date"), W(u"<none>"));
     }},
    {"SetImageCallback",
     [](ContractJob& j) {
       j.Again();
       const CString image = j.job.images[0];
       // Taken before the callback is set, to show that keying does not alter the reported image
       // size.
       const auto size = j.Impl().GetImageSize(image, false);
       // Unprocessed, the shown picture is the loaded one.
       ASSERT_TRUE(j.Impl().GetProcessedThumbnail(image, 0));
       // This equality is the baseline for the inequality further down. Without it, the two
       // pictures might differ for a reason other than the callback's key.
       EXPECT_EQ(j.Impl().GetProcessedThumbnail(image, 2), j.Impl().GetProcessedThumbnail(image, 0));
       j.Doc().SetImageCallback(&GreenKeyForAll);
       // Not a change of the job.
       EXPECT_FALSE(j.Impl().IsModified());
       EXPECT_EQ(j.Impl().GetImageSize(image, false), size);
       const CChromaKey key = j.Impl().GetDefaultChromaKey(image);
       EXPECT_TRUE(key.On);
       EXPECT_EQ(key.Param1, 1);
       // The picture shown is keyed with the callback's key from now on.
       ASSERT_TRUE(j.Impl().GetProcessedThumbnail(image, 2));
       EXPECT_NE(j.Impl().GetProcessedThumbnail(image, 2), j.Impl().GetProcessedThumbnail(image, 0));
       // A null callback takes the key away again, so the image falls back to having none switched
       // on.
       j.Doc().SetImageCallback(nullptr);
       EXPECT_FALSE(j.Impl().GetDefaultChromaKey(image).On);
     }},
    {"SelectImages",
     [](ContractJob& j) {
       if (!j.Database()) {
         EXPECT_FALSE(j.Impl().SelectImages());
         return;
       }
       const CString chosen = j.job.images[2];
       CTheDocumentSQL::SelectionLookups lookups;
       // Stands in for the operator's search: returning true with an id means that something was
       // chosen, and false means that the search was cancelled. The lambda refers to chosen, which
       // must live as long as the lookup is installed.
       lookups.findImage = [&](CTheDocumentSQL&, CString& id) {
         id = chosen;
         return true;
       };
       CTheDocumentSQL::SetSelectionLookups(lookups);
       EventLog log(j.Doc());
       const bool selected = j.Impl().SelectImages();
       lookups.findImage = [](CTheDocumentSQL&, CString&) { return false; };
       CTheDocumentSQL::SetSelectionLookups(lookups);
       EXPECT_TRUE(selected);
       EXPECT_EQ(log.selected, chosen);
       // The operator cancels the search.
       EXPECT_FALSE(j.Impl().SelectImages());
       // The lookups are set through a static function and not on one document, so they are
       // cleared here to keep them from reaching later cases.
       CTheDocumentSQL::SetSelectionLookups({});
     }},
    {"SelectObjects",
     [](ContractJob& j) {
       if (!j.Database()) {
         EXPECT_FALSE(j.Impl().SelectObjects());
         return;
       }
       const CString chosen = j.subjectC;
       CTheDocumentSQL::SelectionLookups lookups;
       lookups.findSubject = [&](CTheDocumentSQL&, CString& id) {
         id = chosen;
         return true;
       };
       CTheDocumentSQL::SetSelectionLookups(lookups);
       EventLog log(j.Doc());
       const bool selected = j.Impl().SelectObjects();
       // Cleared before the checks, as the lookup refers to the local chosen and must not outlast
       // this case. The result was put in selected for that reason.
       CTheDocumentSQL::SetSelectionLookups({});
       EXPECT_TRUE(selected);
       EXPECT_TRUE(log.Saw<ItemSelectEvent>());
       EXPECT_EQ(log.selected, chosen);
     }},
    {"CanSelectObjects", [](ContractJob& j) { EXPECT_EQ(j.Impl().CanSelectObjects(), j.Database()); }},
};
extern const size_t kLifecycleCaseCount = std::size(kLifecycleCases);

// ----- subjects, folders and families -----------------------------------------------------------

extern const ContractCase kRecordCases[] = {
    {"NotifyFolderChanged",
     [](ContractJob& j) {
       EventLog log(j.Doc());
       j.Impl().NotifyFolderChanged(j.folderA, u"ROOM-12");
       EXPECT_TRUE(log.Saw<ChangeFolderEvent>());
       EXPECT_TRUE(log.Saw<FolderEvent>());
       // The job file keeps the text as the folder's key text; the job database keeps nothing.
       const CString key = j.ImplAgain().GetFolderKey(j.folderA);
       // The database makes a folder key of its own, so its exact text is unknown here and the
       // case can only check that it is not the text passed in.
       if (j.Database())
         EXPECT_NE(key, W(u"ROOM-12"));
       else
         EXPECT_EQ(key, W(u"ROOM-12"));
     }},
    {"ClearFolderPrimaryImages",
     [](ContractJob& j) {
       // The mark is set first, because clearing would otherwise prove nothing: an image that was
       // never primary looks just like a cleared one.
       j.Impl().SetMatchPrimary(j.Impl().GetImageMatch(j.folderImage), true);
       j.Impl().ClearFolderPrimaryImages(j.folderA);
       // The job file clears the folder's primary marks; the job database keeps them.
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.IsMatchPrimary(again.GetImageMatch(j.folderImage)), j.Database());
       // Only the primary mark is affected. The image stays matched to the folder for both kinds
       // of job.
       EXPECT_EQ(again.GetFolderImage(j.folderA), j.folderImage);
     }},
    {"NotifyItemChanged",
     [](ContractJob& j) {
       EventLog log(j.Doc());
       j.Impl().NotifyItemChanged(j.subjectB, 1);
       EXPECT_TRUE(log.Saw<ChangeItemEvent>());
       EXPECT_TRUE(log.Saw<ItemEvent>());
       // Only the job file keeps the flag.
       EXPECT_EQ(j.ImplAgain().GetItemFlag(j.subjectB), !j.Database());
     }},
    {"GetItemFlag",
     [](ContractJob& j) {
       EXPECT_FALSE(j.Impl().GetItemFlag(j.subjectA));
       // An id that belongs to no subject must give a plain false and not an error.
       EXPECT_FALSE(j.Impl().GetItemFlag(u"999999"));
       j.Impl().NotifyItemChanged(j.subjectA, 1);
       EXPECT_EQ(j.Impl().GetItemFlag(j.subjectA), !j.Database());
       j.Impl().NotifyItemChanged(j.subjectA, 0);
       EXPECT_FALSE(j.Impl().GetItemFlag(j.subjectA));
     }},
    {"FindItems",
     [](ContractJob& j) {
       CTheDocument& doc = j.Doc();
       j.Impl().SetItemLabels(j.subjectB, u"Twin");
       j.Impl().SetItemLabels(j.subjectD, u"Twin");
       // The folder's own subject of that label; without one, every subject of that label.
       EXPECT_EQ(doc.FindItems(j.folderA, u"twin"), CIdList{j.subjectB});
       FolderRecord empty;
       empty.ID = NewObjectKeyString2();
       empty.Name = u"Staff";
       const CObjectID staff = j.Impl().AddFolder(empty, CString());
       // The new folder has no subjects, so the search widens to the whole job and finds both B
       // and D.
       EXPECT_EQ(AsSet(doc.FindItems(staff, u"Twin")), AsSet(CIdList{j.subjectB, j.subjectD}));
       // A subject related to the folder by that text comes first.
       j.Impl().AddItemRelationship(j.subjectC, j.folderA);
       j.Impl().SetItemRelationship(j.subjectC, j.folderA, u"Twin");
       // B still has the label and is in this folder, yet the result is C alone. The
       // relationship's text therefore takes precedence over the label and does not add to it.
       EXPECT_EQ(j.Again().FindItems(j.folderA, u"Twin"), CIdList{j.subjectC});
       EXPECT_TRUE(j.Again().FindItems(j.folderA, u"Nobody").empty());
     }},
    {"GetItemFolderList",
     [](ContractJob& j) {
       EXPECT_EQ(j.Doc().GetItemFolderList(j.subjectA), CIdList{j.folderA});
       // Adds a second folder without taking the subject out of the first, so both must be listed
       // afterwards.
       j.Impl().AddItemFolder(j.subjectA, j.folderB);
       EXPECT_EQ(AsSet(j.Again().GetItemFolderList(j.subjectA)), AsSet(CIdList{j.folderA, j.folderB}));
     }},
    {"GetItemRelationships",
     [](ContractJob& j) {
       EXPECT_TRUE(j.Impl().GetItemRelationships(j.subjectC).empty());
       j.Impl().AddItemRelationship(j.subjectC, j.folderA);
       j.Impl().SetItemRelationship(j.subjectC, j.folderA, u"Sibling");
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetItemRelationships(j.subjectC), CIdList{j.folderA});
       EXPECT_EQ(again.GetItemRelationship(j.subjectC, j.folderA), W(u"Sibling"));
     }},
    {"ClearItemPrimaryImages",
     [](ContractJob& j) {
       j.Impl().SetMatchPrimary(j.Impl().GetImageMatch(j.job.images[0]), true);
       j.Impl().ClearItemPrimaryImages(j.subjectA);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.IsMatchPrimary(again.GetImageMatch(j.job.images[0])), j.Database());
     }},
    {"CollectItems",
     [](ContractJob& j) {
       j.Impl().UnmatchImage(j.Impl().GetImageMatch(j.job.images[1]));
       CTheDocumentImpl& impl = j.ImplAgain();
       // The first class, less subject A, with subject D; B has lost its image.
       CCollectedItems got = impl.CollectItems({j.folderA}, {}, {j.subjectD}, {j.subjectA});
       // The first class gives A and B; adding D and taking A away leaves B and D. D still has its
       // image, so only B is reported as being without one.
       EXPECT_EQ(got.items, (CIdSet{j.subjectB, j.subjectD}));
       EXPECT_EQ(got.withoutImage, CIdSet{j.subjectB});
       // An empty folder id takes every subject; an excluded folder takes its subjects away.
       got = impl.CollectItems({CObjectID()}, {j.folderB}, {}, {});
       // All four subjects less C and D of the second class leave A and B.
       EXPECT_EQ(got.items, (CIdSet{j.subjectA, j.subjectB}));
       // An unknown folder id selects nothing. It must not be treated like the empty id, which
       // selects every subject.
       EXPECT_TRUE(impl.CollectItems({u"999999"}, {}, {}, {}).items.empty());
     }},
    {"NotifyFamilyChanged",
     [](ContractJob& j) {
       EventLog log(j.Doc());
       j.Impl().NotifyFamilyChanged(j.familyA, u"FAM-7");
       EXPECT_TRUE(log.Saw<ChangeFamilyEvent>());
       EXPECT_TRUE(log.Saw<FamilyEvent>());
       const CString key = j.ImplAgain().GetFamilyKey(j.familyA);
       if (j.Database())
         EXPECT_NE(key, W(u"FAM-7"));
       else
         EXPECT_EQ(key, W(u"FAM-7"));
     }},
    {"GetFamilyMemberInfo",
     [](ContractJob& j) {
       const FamilyMemberInfo none = j.Doc().GetFamilyMemberInfo(j.familyA, j.subjectB);
       // Asking about a subject that is not in the family gives an empty record, with no sort
       // order and no responsibility.
       EXPECT_TRUE(none.SortOrder.IsEmpty());
       EXPECT_FALSE(none.Responsibility);
       const FamilyMemberInfo member = j.ImplAgain().GetFamilyMemberInfo(j.familyA, j.subjectA);
       EXPECT_FALSE(member.Responsibility);
     }},
    {"SetFamilyMemberOrder",
     [](ContractJob& j) {
       EventLog log(j.Doc());
       j.Impl().SetFamilyMemberOrder(j.familyA, j.subjectA, FamilyMemberInfo{u"2", true});
       EXPECT_TRUE(log.Saw<FamilyItemsEvent>());
       // One responsible member at a time.
       j.Impl().SetFamilyMemberOrder(j.familyA, j.subjectC, FamilyMemberInfo{u"1", true});
       CTheDocumentImpl& again = j.ImplAgain();
       const FamilyMemberInfo a = again.GetFamilyMemberInfo(j.familyA, j.subjectA);
       const FamilyMemberInfo c = again.GetFamilyMemberInfo(j.familyA, j.subjectC);
       // A keeps its sort order when C becomes responsible; only the responsibility passes from
       // one to the other.
       EXPECT_EQ(a.SortOrder, W(u"2"));
       EXPECT_FALSE(a.Responsibility);
       EXPECT_EQ(c.SortOrder, W(u"1"));
       EXPECT_TRUE(c.Responsibility);
     }},
    {"ClearFamilyPrimaryImages",
     [](ContractJob& j) {
       j.Impl().SetMatchPrimary(j.Impl().GetImageMatch(j.familyImage), true);
       j.Impl().ClearFamilyPrimaryImages(j.familyA);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.IsMatchPrimary(again.GetImageMatch(j.familyImage)), j.Database());
     }},
    {"AddFolder",
     [](ContractJob& j) {
       FolderRecord record;
       record.Name = u"Staff";
       record.ID = NewObjectKeyString2();  // the job file keeps it, the job database numbers its own
       const CObjectID staff = j.Impl().AddFolder(record, CString());
       ASSERT_FALSE(staff.IsEmpty());
       EXPECT_EQ(staff == record.ID, !j.Database());
       // The record is used a second time, so it needs a fresh id. The job file keeps the id it is
       // given, and two folders would otherwise share one.
       record.ID = NewObjectKeyString2();
       record.Name = u"Office";
       // The parent is the id that AddFolder returned and not the record's, because a database job
       // numbers the folder itself.
       const CObjectID office = j.Impl().AddFolder(record, staff);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetFolderName(staff), W(u"Staff"));
       EXPECT_EQ(again.GetFolderParent(office), staff);
       // The job database makes a key where the record has none; the job file keeps the record's.
       EXPECT_EQ(again.GetFolderKey(staff).IsEmpty(), !j.Database());
       // The fixture's two classes and the two folders added here.
       EXPECT_EQ(again.GetAllFolders().size(), 4u);
     }},
    {"AddItem",
     [](ContractJob& j) {
       ItemRecord record;
       record.Label = u"New pupil";
       record.ID = NewObjectKeyString2();  // the job file keeps it, the job database numbers its own
       const CObjectID added = j.Impl().AddItem(record, j.folderB);
       ASSERT_FALSE(added.IsEmpty());
       EXPECT_EQ(added == record.ID, !j.Database());
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_TRUE(again.IsValidItem(added));
       EXPECT_EQ(again.GetItemFolder(added), j.folderB);
       EXPECT_EQ(again.GetAllItems().size(), 5u);
       EXPECT_TRUE(AsSet(again.GetFolderItems(j.folderB)).count(added));
     }},
    {"AddFamilySet",
     [](ContractJob& j) {
       FamilySetRecord record;
       record.Name = u"Siblings";
       record.ID = NewObjectKeyString2();  // the job file keeps it, the job database numbers its own
       const CObjectID set = j.Impl().AddFamilySet(record);
       ASSERT_FALSE(set.IsEmpty());
       EXPECT_EQ(set == record.ID, !j.Database());
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetFamilySetName(set), W(u"Siblings"));
       EXPECT_TRUE(AsSet(again.GetFamilySets()).count(set));
       EXPECT_EQ(again.GetFamilySetKey(set).IsEmpty(), !j.Database());
     }},
    {"AddFamily",
     [](ContractJob& j) {
       FamilySetRecord setRecord;
       setRecord.ID = NewObjectKeyString2();
       setRecord.Name = u"Siblings";
       // The set is added first, since the family is created with the id returned for it.
       const CObjectID set = j.Impl().AddFamilySet(setRecord);
       FamilyRecord record;
       record.Name = u"Baptiste";
       record.ID = NewObjectKeyString2();  // the job file keeps it, the job database numbers its own
       const CObjectID family = j.Impl().AddFamily(record, set, j.folderB);
       ASSERT_FALSE(family.IsEmpty());
       EXPECT_EQ(family == record.ID, !j.Database());
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetFamilyName(family), W(u"Baptiste"));
       EXPECT_EQ(again.GetFamilySet(family), set);
       EXPECT_EQ(again.GetFamilyFolder(family), j.folderB);
       EXPECT_TRUE(again.GetFamilyMembers(family).empty());
     }},
};
extern const size_t kRecordCaseCount = std::size(kRecordCases);

// ----- matching by position and sliding matches -------------------------------------------------
// The fixture's six individual images are matched in order to subjects A, B, C, D, the first class
// and the first family.

CObjectID MatchOf(CTheDocumentImpl& impl, ContractJob& j, int image) {
  // Maps an index to the fixture's images in job order: 0 to 3 show subjects A to D, 4 the first
  // class and 5 the first family. The index must be within 0 to 5; it is not checked.
  const CObjectID images[] = {j.job.images[0], j.job.images[1], j.job.images[2],
                              j.job.images[3], j.folderImage,   j.familyImage};
  return impl.GetImageMatch(images[image]);
}

// The subject each of the four subject photographs shows, empty for none.
std::vector<CObjectID> SubjectsShown(CTheDocumentImpl& impl, ContractJob& j) {
  // Always returns four entries, so a case can compare the whole row at once. An image without a
  // match, or matched to something other than a subject, gives an empty id, which the expected
  // rows write as {}.
  std::vector<CObjectID> shown;
  for (int i = 0; i < 4; ++i) {
    const CObjectID m = MatchOf(impl, j, i);
    shown.push_back(m.IsEmpty() || !impl.IsMatchSubject(m) ? CObjectID() : impl.GetMatchSubject(m));
  }
  return shown;
}

// The positions passed in these cases count from 1, while MatchOf counts from 0. Position 2 is
// thus MatchOf(..., 1), the photograph of subject B.
extern const ContractCase kMatchPositionCases[] = {
    {"ClearMatchAtPosition",
     [](ContractJob& j) {
       j.Impl().ClearMatchAtPosition(2);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_FALSE(again.IsMatched(MatchOf(again, j, 1)));
       // Accepts either form of the result: B may have no entry left at all, or still have one
       // that holds no image.
       EXPECT_FALSE(again.HasItemImages(j.subjectB) && !again.GetItemImage(j.subjectB).IsEmpty());
       // Clearing one position does not make the later ones slide up, so C still has its own
       // photograph.
       EXPECT_EQ(again.GetItemImage(j.subjectC), j.job.images[2]);
     }},
    {"MatchPositionToFolder",
     [](ContractJob& j) {
       j.Impl().MatchPositionToFolder(2, j.folderB);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_TRUE(again.IsMatchFolder(MatchOf(again, j, 1)));
       EXPECT_EQ(again.GetMatchFolder(MatchOf(again, j, 1)), j.folderB);
       EXPECT_EQ(again.GetFolderImage(j.folderB), j.job.images[1]);
     }},
    {"MatchPositionToItem",
     [](ContractJob& j) {
       // Locked beforehand to show that matching by position replaces a locked match too, and that
       // the new match comes out unlocked.
       j.Impl().SetMatchLocked(MatchOf(j.Impl(), j, 4), true);
       j.Impl().MatchPositionToItem(5, j.subjectD);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetMatchSubject(MatchOf(again, j, 4)), j.subjectD);
       EXPECT_FALSE(again.IsMatchLocked(MatchOf(again, j, 4)));
       // Position 5 is the class photograph. D gains it and keeps the photograph already matched
       // to it, so both are listed.
       EXPECT_EQ(AsSet(again.GetItemImages(j.subjectD)), AsSet(CIdList{j.job.images[3], j.folderImage}));
     }},
    {"MatchPositionToFamily",
     [](ContractJob& j) {
       j.Impl().MatchPositionToFamily(1, j.familyB);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetMatchFamily(MatchOf(again, j, 0)), j.familyB);
       EXPECT_EQ(again.GetFamilyImage(j.familyB), j.job.images[0]);
     }},
    {"MatchPositionToMiscellaneous",
     [](ContractJob& j) {
       j.Impl().MatchPositionToMiscellaneous(3, u"Spare");
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_TRUE(again.IsMatchMiscellaneous(MatchOf(again, j, 2)));
       EXPECT_EQ(again.GetMatchMiscellaneous(MatchOf(again, j, 2)), W(u"Spare"));
       // Position 3 was C's only photograph, so C has none once it is matched to the miscellaneous
       // text.
       EXPECT_TRUE(again.GetItemImage(j.subjectC).IsEmpty());
     }},
    {"ClearMatchImage",
     [](ContractJob& j) {
       const CObjectID m = MatchOf(j.Impl(), j, 1);
       j.Impl().SetMatchPrimary(m, true);
       j.Impl().ClearMatchImage(m);
       // The entry stays for subject B, without an image and no longer primary.
       EXPECT_FALSE(j.Impl().HasMatchImage(m));
       EXPECT_TRUE(j.Impl().IsMatchSubject(m));
       EXPECT_FALSE(j.Impl().IsMatchPrimary(m));
       // The job database's match is its image: read again, it holds it, with the flags cleared.
       CTheDocumentImpl& again = j.ImplAgain();
       // The two kinds differ after reading again: in the job file B's image is gone, while in the
       // database it is back.
       EXPECT_EQ(again.GetItemImage(j.subjectB).IsEmpty(), !j.Database());
       EXPECT_TRUE(again.HasItemImages(j.subjectB));
       EXPECT_FALSE(again.IsMatchPrimary(again.GetItemMatchedImages(j.subjectB).front()));
     }},
    {"RemoveMatch",
     [](ContractJob& j) {
       const CObjectID m = MatchOf(j.Impl(), j, 1);
       EXPECT_FALSE(j.Impl().RemoveMatch(m));  // matched
       j.Impl().UnmatchImage(m);
       if (j.Database()) {
         // The job database's match is its image: removing it removes the image.
         EXPECT_TRUE(j.Impl().RemoveMatch(m));
         EXPECT_FALSE(j.ImplAgain().IsValidImage(j.job.images[1]));
         return;
       }
       EXPECT_FALSE(j.Impl().RemoveMatch(m));  // still holds its image
       // A job file's match can be removed only when it is bare, so both the subject and the image
       // have to be taken from it first.
       j.Impl().ClearMatchImage(m);
       EXPECT_TRUE(j.Impl().RemoveMatch(m));
       // Six matches less the one removed.
       EXPECT_EQ(j.ImplAgain().GetAllMatches().size(), 5u);
     }},
    {"CanShiftMatchesUp",
     [](ContractJob& j) {
       CTheDocumentImpl& impl = j.Impl();
       EXPECT_FALSE(impl.CanShiftMatchesUp(MatchOf(impl, j, 0)));  // the first
       impl.UnmatchImage(MatchOf(impl, j, 1));
       // B's emptied match gives C room to move up. Once that match is locked, as below, the room
       // can no longer be used.
       EXPECT_TRUE(impl.CanShiftMatchesUp(MatchOf(impl, j, 2)));
       impl.SetMatchLocked(MatchOf(impl, j, 1), true);
       EXPECT_FALSE(impl.CanShiftMatchesUp(MatchOf(impl, j, 2)));
       // The questions must not move anything: the row shows only the gap that UnmatchImage made
       // at B.
       EXPECT_EQ(SubjectsShown(impl, j), (std::vector<CObjectID>{j.subjectA, {}, j.subjectC, j.subjectD}));
     }},
    {"CanShiftMatchesUpFromNext",
     [](ContractJob& j) {
       CTheDocumentImpl& impl = j.Impl();
       impl.UnmatchImage(MatchOf(impl, j, 0));
       impl.UnmatchImage(MatchOf(impl, j, 3));
       // The row is now {}, B, C, {}. The run that begins at B has an empty match before it and
       // can move up.
       EXPECT_TRUE(impl.CanShiftMatchesUpFromNext(MatchOf(impl, j, 1)));
       // The run ends before a locked match.
       impl.SetMatchLocked(MatchOf(impl, j, 2), true);
       EXPECT_FALSE(impl.CanShiftMatchesUpFromNext(MatchOf(impl, j, 3)));
     }},
    {"CanShiftMatchesDown",
     [](ContractJob& j) {
       CTheDocumentImpl& impl = j.Impl();
       impl.UnmatchImage(MatchOf(impl, j, 3));
       // With D's match empty, B and C can both move down by one. Locking B afterwards holds the
       // run in place.
       EXPECT_TRUE(impl.CanShiftMatchesDown(MatchOf(impl, j, 1)));
       impl.SetMatchLocked(MatchOf(impl, j, 1), true);
       EXPECT_FALSE(impl.CanShiftMatchesDown(MatchOf(impl, j, 1)));
     }},
    {"CanShiftMatchesDownFromPrevious",
     [](ContractJob& j) {
       CTheDocumentImpl& impl = j.Impl();
       impl.UnmatchImage(MatchOf(impl, j, 3));
       EXPECT_TRUE(impl.CanShiftMatchesDownFromPrevious(MatchOf(impl, j, 2)));
       // No run before C, and C itself locked.
       impl.UnmatchImage(MatchOf(impl, j, 1));
       impl.SetMatchLocked(MatchOf(impl, j, 2), true);
       EXPECT_FALSE(impl.CanShiftMatchesDownFromPrevious(MatchOf(impl, j, 2)));
     }},
    {"ShiftMatchesUp",
     [](ContractJob& j) {
       CTheDocumentImpl& impl = j.Impl();
       // Makes the gap that the run will move into. Done before the log is created, so the events
       // checked below come from the shift alone.
       impl.UnmatchImage(MatchOf(impl, j, 0));
       EventLog log(j.Doc());
       // The match before D is emptied and B and C move up one image.
       ASSERT_TRUE(impl.ShiftMatchesUp(MatchOf(impl, j, 3)));
       EXPECT_TRUE(log.Saw<MatchMovingEvent>());
       EXPECT_TRUE(log.Saw<MatchMovedEvent>());
       // The row goes from {}, B, C, D to B, C, {}, D. The match passed in, D's, stays where it
       // is; the run before it moves and the gap ends up next to it.
       EXPECT_EQ(SubjectsShown(j.ImplAgain(), j),
                 (std::vector<CObjectID>{j.subjectB, j.subjectC, {}, j.subjectD}));
     }},
    {"ShiftMatchesUpFromNext",
     [](ContractJob& j) {
       CTheDocumentImpl& impl = j.Impl();
       impl.UnmatchImage(MatchOf(impl, j, 0));
       impl.UnmatchImage(MatchOf(impl, j, 3));
       // The run that starts at B moves up one image.
       ASSERT_TRUE(impl.ShiftMatchesUpFromNext(MatchOf(impl, j, 1)));
       // The row goes from {}, B, C, {} to B, C, {}, {}. Unlike ShiftMatchesUp, the match passed
       // in moves along as the head of the run.
       EXPECT_EQ(SubjectsShown(j.ImplAgain(), j), (std::vector<CObjectID>{j.subjectB, j.subjectC, {}, {}}));
     }},
    {"ShiftMatchesDown",
     [](ContractJob& j) {
       CTheDocumentImpl& impl = j.Impl();
       impl.UnmatchImage(MatchOf(impl, j, 3));
       EventLog log(j.Doc());
       ASSERT_TRUE(impl.ShiftMatchesDown(MatchOf(impl, j, 1)));
       EXPECT_TRUE(log.Saw<MatchMovingEvent>());
       // The row goes from A, B, C, {} to A, {}, B, C. B, the match passed in, moves with the run
       // after it, and A before it stays.
       EXPECT_EQ(SubjectsShown(j.ImplAgain(), j),
                 (std::vector<CObjectID>{j.subjectA, {}, j.subjectB, j.subjectC}));
     }},
    {"ShiftMatchesDownFromPrevious",
     [](ContractJob& j) {
       CTheDocumentImpl& impl = j.Impl();
       impl.UnmatchImage(MatchOf(impl, j, 3));
       // The lock is what marks the start of the run here: it keeps A out of the shift.
       impl.SetMatchLocked(MatchOf(impl, j, 0), true);
       // The run before C starts after the locked A.
       ASSERT_TRUE(impl.ShiftMatchesDownFromPrevious(MatchOf(impl, j, 2)));
       // The row goes from A, B, C, {} to A, {}, B, C. This is the same result as ShiftMatchesDown
       // from B, but reached from C, the last of the run, by going back to its start.
       EXPECT_EQ(SubjectsShown(j.ImplAgain(), j),
                 (std::vector<CObjectID>{j.subjectA, {}, j.subjectB, j.subjectC}));
     }},
};
// A const at namespace scope is visible only in its own source file by default. extern lets
// another file refer to the table and its count, and the count is taken here, where the array's
// length is known.
extern const size_t kMatchPositionCaseCount = std::size(kMatchPositionCases);

}  // namespace contractlifecycle
