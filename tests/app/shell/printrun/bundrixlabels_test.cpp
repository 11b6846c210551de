// The queue view over a real job file: the rows show each subject's label and follow it in the
// subject sort (no name fields, so the labels decide), also after the job's details change.
#include <gtest/gtest.h>

#include <functional>

#include "bundrixfake.h"
#include "document/documentevents.h"
#include "document/documentvoj.h"
#include "document/thedocument.h"
#include "registry/profile.h"
#include "shell/bundrix.h"
#include "shell/bundrixdocument.h"
#include "shell/bundrixfoldersview.h"
#include "shell/bundrixqueueview.h"
#include "shell/orlenthapp.h"
#include "support/testsupport.h"

namespace {

// The order of the fields is the order of the label's parts: with false Ann reads "Oslo, 4B", with
// true "4B, Oslo". The identifiers stay the same, so values already stored still fit after the
// order changes.
CDetailFields LabelsTestFields(bool classFirst) {
  CDetailFields fields;
  for (const auto& [id, name] : {std::pair{u"T", u"Town"}, std::pair{u"C", u"Class"}}) {
    CDetailField field;
    field.ID = id;
    field.Name = name;
    fields.Add(field);
  }
  if (classFirst) {
    // Held by value, because the entry it comes from is removed before it is added again at the
    // end.
    const CDetailField town = fields.GetAt(0);
    fields.RemoveAt(0);
    fields.Add(town);
  }
  return fields;
}

// The second argument fills the field with ID "C", shown as "Class".
CDetailValues LabelsTestValues(const char16_t* town, const char16_t* form) {
  CDetailValues values;
  values.SetValue(u"T", _variant_t(town));
  values.SetValue(u"C", _variant_t(form));
  return values;
}

// Joins the label column from row 1 on, since row 0 is the heading. Folder rows and the extra row
// are included, so the text checks the grouping as well as the order.
std::string LabelsTestRows(CBundrixQueueView& view) {
  CGridCtrl& grid = view.GetGrid();
  std::string text;
  for (int row = 1; row < grid.GetRowCount(); ++row) text += CStringToUtf8(grid.GetItemText(row, 1)) + "; ";
  return text;
}

TEST(BundrixLabels, TheRowsShowAndFollowTheLabelsAsTheyAreAfterAChange) {
  AfxProfile().SetRegistryKey(u"Velmora Tests");
  CBundrix::ResetSettings();
  ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  COrlenthApp app;
  app.CreateQtApp();
  velmora::test::TempDir dir;
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  ASSERT_TRUE(document.NewDocument(CString((dir / "job.voj").u16string().c_str()).GetString(), 0, {}, true));
  auto* job = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
  ASSERT_NE(job, nullptr);
  document.SetSubjectFieldSet(LabelsTestFields(false));
  const CObjectID folder = job->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
  const CObjectID ann = job->AddItemWithDetails(folder, u"Ann", LabelsTestValues(u"Oslo", u"4B"));
  job->AddItemWithDetails(folder, u"Ben", LabelsTestValues(u"Bergen", u"4C"));
  job->AddItemWithDetails(folder, u"Cid", LabelsTestValues(u"Narvik", u"4A"));

  CBundrixDocumentSource source(document);
  FakePageFactory pages;
  CBundrix run(&source, pages.Function());
  CWnd parent;
  ASSERT_TRUE(parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, CRect(0, 0, 600, 400), nullptr, 0));
  CBundrixFoldersView folders(run);
  ASSERT_TRUE(folders.Create(&parent, 2));
  CBundrixQueueView view(run);
  ASSERT_TRUE(view.Create(&parent, 1));
  // The views are created before this event, so the first listing reaches them without a call to
  // SelectAllFolders.
  document.Fire(FileOpenEvent());
  // The subjects were added as Oslo, Bergen, Narvik. With the town first in the label they are
  // listed as Bergen, Narvik, Oslo.
  EXPECT_EQ(LabelsTestRows(view), "Class 4B; Bergen, 4C; Narvik, 4A; Oslo, 4B; (no home folder); Extra; ");

  // Each change is followed by a new listing; opening the job lists it as it opens.
  const CString path = document.GetPathName();
  struct Case {
    const char* change;
    std::function<void()> apply;
    std::string rows;
  };
  // The cases run in this order and build on each other: the "Alta" set by the first is still
  // expected in the second and third. Moving or dropping one changes the rows the later ones must
  // give.
  const Case cases[] = {
      {"a subject's detail value",
       [&] {
         // "Alta" sorts before "Bergen", so Ann moves from the last place to the first.
         job->SetItemDetails(ann, LabelsTestValues(u"Alta", u"4B"));
         run.SelectAllFolders();
       },
       "Class 4B; Alta, 4B; Bergen, 4C; Narvik, 4A; (no home folder); Extra; "},
      {"the order of the subject fields",
       [&] {
         // With the class first the same three subjects sort as 4A, 4B, 4C, which puts Cid before
         // Ann and Ben.
         document.SetSubjectFieldSet(LabelsTestFields(true));
         run.SelectAllFolders();
       },
       "Class 4B; 4A, Narvik; 4B, Alta; 4C, Bergen; (no home folder); Extra; "},
      {"the job opened again",
       [&] {
         // Saved first, so that the reopened job holds the new details and field order.
         ASSERT_TRUE(document.SaveDocument());
         document.CloseDocument();
         ASSERT_TRUE(document.OpenDocument(path, 0));
         // The pointer is fetched again for the reopened job. The lambdas capture it by reference,
         // so the next case and the clean-up at the end use the new one.
         job = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get());
       },
       "Class 4B; 4A, Narvik; 4B, Alta; 4C, Bergen; (no home folder); Extra; "},
      {"a detail value after the opening",
       [&] {
         // Going from 4B to 4D takes Ann from the middle to the end, which shows that labels are
         // still followed after a reopening.
         job->SetItemDetails(ann, LabelsTestValues(u"Alta", u"4D"));
         run.SelectAllFolders();
       },
       "Class 4B; 4A, Narvik; 4C, Bergen; 4D, Alta; (no home folder); Extra; "},
  };
  for (const Case& c : cases) {
    c.apply();
    EXPECT_EQ(LabelsTestRows(view), c.rows) << c.change;
    // Each subject's row as the document labels it outside a listing.
    CGridCtrl& grid = view.GetGrid();
    for (int row = 1; row < grid.GetRowCount(); ++row) {
      const _variant_t key = grid.GetRowData(row);
      // Rows whose data is not a string, or is an empty one, are passed over, since there is no
      // subject key to ask a label for.
      if (key.vt == VT_BSTR && key.bstrVal && *key.bstrVal) {
        EXPECT_EQ(grid.GetItemText(row, 1), document.GetItemLabel(CString((const char16_t*)key.bstrVal)))
            << c.change;
      }
    }
  }
  parent.DestroyWindow();
  job->SetModified(false);
  document.CloseDocument();
  CBundrix::ResetSettings();
}

}  // namespace
