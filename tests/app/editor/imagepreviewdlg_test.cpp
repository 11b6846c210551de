// The image previews dialog on a job of the test MariaDB server, alone and through the back end's
// preview-size command with the hooks installed as the program installs them.
#include "editor/imagepreviewdlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/eventbus.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/imageevents.h"
#include "document/images/documentimagessql.h"
#include "document/images/imagecache.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "editortestenv.h"
#include "imaging/yvoimage.h"
#include "registry/profile.h"
#include "support/testsupport.h"

namespace {

// Answers null when the server refuses the connection, which stops SetUp at its check.
std::shared_ptr<sql::MySql> PreviewConnect(const velmora::test::MariaDbConnection& conn) {
  auto server = std::make_shared<sql::MySql>();
  if (!server->Connect(CStringFromUtf8(conn.host), conn.port, CStringFromUtf8(conn.user),
                       CStringFromUtf8(conn.password), CStringFromUtf8(conn.database)))
    return nullptr;
  return server;
}

class PreviewEvents : public EventSink {
 public:
  void OnEvent(EventSource*, const Event& event) override {
    // Compares the exact type, so other events that the document sends leave the count alone.
    if (typeid(event) == typeid(ImageDraftSizeChanged)) ++changes;
  }
  int changes = 0;
};

// Finds the list by its control identifier, so it also serves a dialog that a command opened and
// that the test knows only as a CDialog.
QListWidget* SizeList(CDialog& dlg) {
  return qobject_cast<QListWidget*>(dlg.GetDlgItem(IDC_IMAGE_PREVIEW_SIZES)->GetWidget());
}

std::vector<std::string> ItemTexts(QListWidget* list) {
  std::vector<std::string> texts;
  for (int i = 0; i < list->count(); ++i) texts.push_back(list->item(i)->text().toStdString());
  return texts;
}

bool OkEnabled(CDialog& dlg) { return dlg.GetDlgItem(IDOK)->IsWindowEnabled() != FALSE; }

// Sends a mouse click instead of calling the handler, so a disabled OK button ignores it as it
// would the operator's.
void ClickOk(CDialog& dlg) { QTest::mouseClick(dlg.GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton); }

// Clicks the row of the list as the operator would.
void ClickItem(QListWidget* list, int row) {
  // The rows are not widgets of their own: the click goes to the viewport, in whose coordinates
  // visualItemRect answers.
  const QRect place = list->visualItemRect(list->item(row));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, place.center());
}

// Gives each test a new job on the server with an image cache file of its own, and puts the
// fixture's maps in the place of the program's stored options, so a test can set the current size
// and see what was stored.
class ImagePreviewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VELMORA_REQUIRE_MARIADB(found);
    EditorApp();
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    InitMySqlLibrary();
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    WriteProfileInt(u"Settings", u"FileOnNew", 0);
    server = PreviewConnect(found);
    ASSERT_TRUE(server);
    document = std::make_unique<CTheDocument>(DOCUMENT_TYPE_NONE);
    backEnd = std::make_shared<CTheDocumentSQL>(server, document.get());
    document->SetImpl(backEnd);
    ASSERT_TRUE(
        backEnd->NewDocument(CStringFromUtf8("Previews " + CStringToUtf8(MakeRandomCode())).GetString(), 0,
                             CNewJobOptions(), false));
    // The job's image cache holds 32, 64 and 256 KiB copies of individual images.
    server->Execute("INSERT INTO SubSamples (Type,Name) VALUES (-2,'Previews " +
                    std::to_string(backEnd->GetJobID()) + "')");
    sql::Value made;
    // The identifier belongs to this connection's latest insert, so it is read before the size
    // rows are added. It ties those rows to the set and is then given to CreateAuxiliary.
    server->Execute("SELECT LAST_INSERT_ID()")->GetScalar(made);
    for (int size : {32, 64, 256})
      server->Execute("INSERT INTO SubSampleSizes (SubSampleID,Size,Quality) VALUES (" + made.ToStdString() +
                      "," + std::to_string(size) + ",80)");
    bool cache = false;
    sql::RunTransaction(*server, [&] {
      cache = backEnd->CreateAuxiliary(u"job", CStringFromUtf8((dir / "job.auxiliary").string()),
                                       uint32_t(made.ToInt64()));
    });
    ASSERT_TRUE(cache);
    // Type -2 is the individual images. Checking the sizes here shows a faulty preparation before
    // any dialog is blamed for it.
    ASSERT_EQ(backEnd->GetDraftSizes(-2), (std::vector<int32_t>{32, 64, 256}));

    // As the program installs them: the images topic, the options' sizes and the dialog.
    CDocumentImagesSQL::Register();
    // Starts from the services in place and replaces three of them, so whatever else they hold is
    // kept.
    CTheDocumentSQL::ImageServices services = CTheDocumentSQL::GetImageServices();
    // A type without an entry answers 0, the thumbnail; the count check avoids adding an entry by
    // asking.
    services.draftSize = [this](int32_t type) { return options.count(type) ? options[type] : 0; };
    services.storeDraftSize = [this](int32_t type, int32_t size) {
      options[type] = size;
      stored.push_back({type, size});
    };
    // The size is written only after OK; on any other answer the caller's value stays as it was.
    services.chooseDraftSize = [](CTheDocumentSQL& doc, int32_t type, int32_t& size) {
      CImagePreviewDlg dialog(doc, type);
      if (dialog.DoModal() != IDOK) return false;
      size = dialog.m_result;
      return true;
    };
    CTheDocumentSQL::SetImageServices(services);
  }

  // The services are static and two of them capture this fixture, so they have to go before it is
  // destroyed.
  void TearDown() override { CTheDocumentSQL::SetImageServices({}); }

  // Runs step on the dialog once it shows, then answers what DoModal gave.
  template <class Dialog>
  INT_PTR Run(Dialog& dlg, const std::function<void(Dialog&)>& step) {
    bool ran = false;
    // The timer fires inside DoModal's own event loop, when the dialog is up. The step must close
    // the dialog, or DoModal does not return.
    QTimer::singleShot(0, [&] {
      ran = true;
      step(dlg);
    });
    const INT_PTR result = dlg.DoModal();
    EXPECT_TRUE(ran);
    return result;
  }

  // Relies on the images topic registered in SetUp; with a topic of another type the reference
  // cast throws.
  CImageCache& Cache() {
    return dynamic_cast<CDocumentImagesSQL&>(*backEnd->GetImagesTopic()).GetImageCache();
  }

  std::map<int32_t, int32_t> options;
  std::vector<std::pair<int32_t, int32_t>> stored;
  // Members are destroyed in reverse order, so the folder with the cache file outlives the
  // document and the back end declared below.
  velmora::test::TempDir dir;
  std::shared_ptr<sql::MySql> server;
  std::unique_ptr<CTheDocument> document;
  std::shared_ptr<CTheDocumentSQL> backEnd;
};

TEST_F(ImagePreviewTest, OpensOnTheCurrentSizeAndOkNeedsASelection) {
  const std::vector<std::string> items = {"[thumbnail]", "32Kb", "64Kb", "256Kb"};
  struct {
    int32_t current;
    int selected;  // -1: nothing
  } cases[] = {{0, 0}, {64, 2}, {256, 3}, {100, -1}};
  // 100 matches none of the sizes on offer, so that dialog opens with no row selected; 64 is row
  // 2, because the thumbnail takes row 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    options[-2] = c.current;
    CImagePreviewDlg dlg(*backEnd, -2);
    const INT_PTR result = Run<CImagePreviewDlg>(dlg, [&](CImagePreviewDlg& shown) {
      QListWidget* list = SizeList(shown);
      EXPECT_EQ(shown.GetWindowTextString(), CString(u"Image Preview"));
      EXPECT_EQ(ItemTexts(list), items);
      EXPECT_EQ(list->currentRow(), c.selected);
      EXPECT_EQ(OkEnabled(shown), c.selected >= 0);
      // Without a selection OK does nothing; picking the thumbnail enables it.
      ClickOk(shown);
      // In the other cases the click above has already closed the dialog. Here it must still be
      // showing, and row 0 then gives the result 0.
      if (c.selected < 0) {
        EXPECT_TRUE(shown.IsWindowVisible());
        ClickItem(list, 0);
        EXPECT_TRUE(OkEnabled(shown));
        ClickOk(shown);
      }
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.m_result, c.selected < 0 ? 0 : c.current);
  }
}

TEST_F(ImagePreviewTest, DoubleClickingASizeConfirmsIt) {
  CImagePreviewDlg dlg(*backEnd, -2);
  const INT_PTR result = Run<CImagePreviewDlg>(dlg, [](CImagePreviewDlg& shown) {
    QListWidget* list = SizeList(shown);
    const QPoint at = list->visualItemRect(list->item(2)).center();
    // A single click goes before the double click, as with a real mouse. No option is set, so the
    // dialog starts at 0 and the 64 can only come from row 2.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dlg.m_result, 64);
}

TEST_F(ImagePreviewTest, TheCommandStoresOnlyAChangedSizeThenEmptiesTheCacheAndAnnouncesIt) {
  PreviewEvents events;
  document->AddSink(&events);
  CComPtr<yvoImage::IRaster> picture;
  ASSERT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, yvoImage::IID_IRaster,
                                   reinterpret_cast<void**>(&picture)));
  ASSERT_EQ(S_OK, picture->Create(8, 8, 24, 0));
  // Puts one picture in the cache so that the checks below can tell an emptied cache from an
  // untouched one.
  Cache().GetProcessed(CObjectID(u"held"), picture, CColorCorrect(), CChromaKey(), 0);
  options[-2] = 64;

  // The operator picks the row, then confirms (or cancels) the dialog that the command opened.
  auto answer = [](int row, bool ok) {
    // The command opens its dialog itself and blocks, so the answer has to be queued before the
    // command is called. Row and button are captured by value because this lambda has returned by
    // the time the timer fires.
    QTimer::singleShot(0, [row, ok] {
      auto* dlg = dynamic_cast<CDialog*>(CWnd::FromHandle((HWND)QApplication::activeModalWidget()));
      ASSERT_NE(dlg, nullptr);
      ClickItem(SizeList(*dlg), row);
      if (ok)
        ClickOk(*dlg);
      else
        QTest::mouseClick(dlg->GetDlgItem(IDCANCEL)->GetWidget(), Qt::LeftButton);
    });
  };
  answer(2, true);  // 64Kb, the current size
  document->OnIndividualImagePreviews();
  answer(3, false);  // 256Kb, cancelled
  document->OnIndividualImagePreviews();
  // Neither confirming the current size nor cancelling another one may store, announce or empty
  // anything.
  EXPECT_TRUE(stored.empty());
  EXPECT_EQ(events.changes, 0);
  EXPECT_TRUE(Cache().Contains(CObjectID(u"held")));

  answer(3, true);
  document->OnIndividualImagePreviews();
  EXPECT_EQ(stored, (std::vector<std::pair<int32_t, int32_t>>{{-2, 256}}));
  // The option is kept in KiB while the back end answers in bytes: 256 becomes 262144.
  EXPECT_EQ(backEnd->GetDraftSize(-2), 256u * 1024);
  EXPECT_EQ(Cache().GetCount(), 0u);
  EXPECT_EQ(events.changes, 1);

  // The group images keep their own size.
  answer(0, true);
  // No option is set for the group images, so they stand at 0 and picking the thumbnail changes
  // nothing; the one entry stored before stays the only one.
  document->OnGroupImagePreviews();
  EXPECT_EQ(stored.size(), 1u);

  // A job file opens no dialog.
  int asked = 0;
  CTheDocumentSQL::ImageServices services = CTheDocumentSQL::GetImageServices();
  // Counts the request and declines it, so a wrong call would show in the count without a dialog
  // waiting for an answer.
  services.chooseDraftSize = [&asked](CTheDocumentSQL&, int32_t, int32_t&) { return ++asked, false; };
  CTheDocumentSQL::SetImageServices(services);
  CTheDocument jobFile(DOCUMENT_TYPE_NONE);
  auto voj = std::make_shared<CTheDocumentVOJ>(&jobFile);
  jobFile.SetImpl(voj);
  jobFile.OnIndividualImagePreviews();
  // Asked directly as well, so the job file's own implementation is checked apart from the
  // document's command.
  voj->EditImagePreviewSize(-2);
  EXPECT_EQ(asked, 0);
}

}  // namespace
