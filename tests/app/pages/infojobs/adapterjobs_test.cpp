// Template fields, order-item texts and pictures, image views and colour spaces as pages read
// them from a real job file and a real database job through the document's adapters.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "document/composites/documenticmcache.h"
#include "document/documentinfosourceadapter.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/images/documentimagessql.h"
#include "document/images/documentimagesvoj.h"
#include "imaging/holderparts.h"
#include "imaging/raster.h"
#include "pages/compositepagedocument.h"
#include "pages/infosource/iteminfosource.h"
#include "pages/infosource/orderiteminfosource.h"
#include "pages/packpagedocumentadapter.h"
#include "pages/page.h"
#include "pages/pagedocumentadapter.h"
#include "pages/renderdevice.h"
#include "registry/profile.h"
#include "subjectssqlfixture.h"

namespace adapterjobs_test {

namespace fs = std::filesystem;

// Runs one set of checks over two kinds of job, one kept in a file and one in a database. Each
// test opens its job first: the opening step makes the folder, subject, image and view through
// that kind's own calls, then hands over to Populate for the orders and pages. The ids and keys
// this leaves in the fixture are what the checks read, so no check can run before it. The checks
// then go through the document's adapters and compare filled text, crops and colour spaces with
// known values.
CString Text(const fs::path& path) { return CString(path.u16string().c_str()); }
std::string Narrow(const CString& text) { return CStringToUtf8(text); }

// The pixels are set through the concrete raster behind the interface, so the picture needs no
// file. The colour reads as 0xRRGGBB: 0xCC2020 gives red 204, green 32 and blue 32.
CComPtr<yvoImage::IRaster> Raster(int width, int height, unsigned rgb) {
  CComPtr<yvoImage::IRaster> raster;
  // An EXPECT, because the ASSERT macros can't be used in a function that returns a value.
  EXPECT_EQ(S_OK, CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, uuidof<yvoImage::IRaster>(),
                                   reinterpret_cast<void**>(&raster)));
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor::fromRgb(QRgb(rgb)));
  yvoImage::CRaster::FromInterface(raster)->SetPixels(image);
  return raster;
}

// A page that answers any image index with the one holder the test puts in its field, so drawing
// needs no image from the job.
class HolderPage : public CPage {
 public:
  using CPage::CPage;
  CPageDesignInfo GetDesignInfo() override { return {}; }
  CComPtr<yvoImage::IImage> GetImage(int) override { return image; }
  CComPtr<yvoImage::IImage> image;
};

// Keeps the source colour space of the picture it is asked to draw.
class SpaceDevice : public RenderDevice {
 public:
  SpaceDevice() : RenderDevice(nullptr) {}
  CString GetProfileFileName() override { return CString(); }
  // Nothing is drawn. Asking the source for its space here, as a device would, shows which space
  // the page chose for the picture.
  HRESULT Transform(IcmSourceSpace& source, yvoImage::IImage* image, void*, void*, void*) override {
    space = source.GetColorSpace(image);
    return S_OK;
  }
  // Forwards to Transform, so the space is kept whichever of the two calls the drawing makes.
  HRESULT Transform2(IcmSourceSpace& source, yvoImage::IImage* image, void* a, void* b, void* c,
                     LONG) override {
    return Transform(source, image, a, b, c);
  }
  // Stays null until a transform is asked for, so a null after drawing means that the picture
  // didn't reach the device.
  ColorSpacePtr space;
};

// The token pointer isn't owned; the cases here point it at string literals.
struct FieldCase {
  const char16_t* token;
  CString expected;
};

// One job of either kind: a folder "Class 4B" with Ann, her photograph (with a view "Close" and
// a pose where the kind keeps them), a pre-order, a pending retouch and a comment, a group page
// of the folder whose copies come from its subjects, and a composite.
class AdapterJobTest : public ::testing::Test {
 protected:
  // The engine classes have to be registered before a raster can be created by its class id. The
  // registry key is set before the profile value is written, so that the value lands under the
  // tests' own key.
  void SetUp() override {
    ASSERT_EQ(S_OK, yvoImage::RegisterEngineClasses());
    AfxProfile().SetRegistryKey(u"Velmora Tests");
    ASSERT_TRUE(WriteProfileInt(u"Settings", u"FileOnNew", 0));
  }
  // Also runs after a failed assertion, so it can't assume that a job was opened. The modified
  // flag is cleared before the close, so the document closes as an unchanged one.
  void TearDown() override {
    if (voj && voj->IsOpen()) {
      voj->SetModified(false);
      voj->CloseDocument();
    }
    sql.Close();
  }

  // Leaves the job file pointer set, which is how SetOwnCrop and TearDown tell this kind from a
  // database job. It returns false instead of asserting, so the caller can stop the test.
  bool OpenJobFile() {
    CDocumentImagesVOJ::Register();
    owned = std::make_unique<CTheDocument>(DOCUMENT_TYPE_VOJ);
    doc = owned.get();
    if (!doc->NewDocument(Text(dir / "job.voj").GetString(), 0, {}, true)) return false;
    // A plain pointer into the document held by the fixture; it must not be used once that
    // document is gone.
    voj = dynamic_cast<CTheDocumentVOJ*>(doc->GetImpl().get());
    CDocumentImagesVOJ& images = CDocumentImagesVOJ::Of(*voj);
    folder = voj->AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
    subject = voj->AddItemWithDetails(folder, u"Ann", CDetailValues());
    CImageFileSource source;
    source.raster = Raster(40, 30, 0xCC2020);
    source.fileName = u"ann.jpg";
    image = images.ImportImage(kIndividualImages, -1, source, 0, IcmSettings());
    voj->MatchImageToItem(voj->GetImageMatch(image), subject);
    // The view gets its id by hand here. The crop below is stored under the id "V1", not under the
    // name "Close".
    voj->imageViews[u"Close"] = u"V1";
    images.SetImageCropScale(image, CCropScale(0.25, 0.5, 2.0), u"V1");
    Populate();
    return true;
  }

  // Does the same work as OpenJobFile through the database back end, and adds a pose. The job file
  // pointer stays null.
  bool OpenDatabaseJob(const velmora::test::MariaDbConnection& conn) {
    CDocumentImagesSQL::Register();
    if (!sql.Open(conn, "adapter fields")) return false;
    doc = sql.document.get();
    CTheDocumentSQL& b = *sql.backEnd;
    folder = b.AddFolderWithDetails(CString(), u"Class 4B", CDetailValues());
    subject = b.AddItemWithDetails(folder, u"Ann", CDetailValues());
    const fs::path file = dir / "ann.png";
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(0xCC, 0x20, 0x20));
    if (!picture.save(QString::fromStdString(file.string()), "PNG")) return false;
    // Kept by its whole file name, without a folder of its own.
    auto statement = sql.server->Prepare("INSERT INTO Images (JobID,Type,Filename) VALUES (?,-2,?)", 2);
    statement->Bind(0, sql::Value(b.GetJobID()));
    statement->Bind(1, sql::Value(Text(file)));
    statement->Execute();
    // Read before the loop below adds further images, so that it is still the id of the row just
    // inserted.
    image = CObjectID(b.GetLastInsertIdText());
    for (int i = 0; i < 11; ++i) sql.AddImage(u"other.png");  // twelve images: numbers take two digits
    b.MatchImageToItem(image, subject);
    b.SetImagePose(image, u"Smile");
    const CObjectID view = b.AddImageView(u"Close");
    b.SetImageCropScale(image, CCropScale(0.25, 0.5, 2.0), view);
    Populate();
    return true;
  }

  // Needs the document, folder and subject to be set already. It fills in the group, the composite
  // and the two order keys that the checks look up later.
  void Populate() {
    CTheDocumentImpl& impl = *doc->GetImpl();
    const CTypedObjectID ann(OBJECT_KIND_SUBJECT, subject);
    CPreOrderItems items;
    items.emplace_back(CString(), u"P1", CString(), 1);
    impl.AddObjectPreOrder(ann, items, CString(), CString());
    impl.SetObjectPayment(ann, true, CString());
    const CString comment(u"left side");
    impl.SetObjectComment(ann, &comment, CString());
    impl.SetRetouchPending(ann, true, false);
    CGroupCopies copies;
    copies.CopiesFrom = 1;
    group = impl.AddGroup(folder, {u"Class 4B group", CString()}, CGroupVersions(), copies, CGroupImages());
    composite =
        impl.AddComposite({u"Class 4B composite", CString()}, CompositeItemLists(), CCompositeVersions());
    // Order and item keys are unique across the server's jobs.
    orderKey = u"O-" + MakeRandomCode();
    itemKey = u"K-" + MakeRandomCode();
    // The item names the composite by its key inside the option text, so the composite has to
    // exist before the order is built. The three copies return in CheckOrderItem as "3 / " and the
    // order key.
    COrder order(ORDER_SOURCE_PAPER, 45000.0, orderKey, CString(), ann);
    order.m_items.Append(COrderItem(itemKey, orderKey, ORDER_OWNER_SUBJECT, impl.SetItemKey(subject),
                                    CString(), u"PK", u"P1", u"Portrait pack", CString(),
                                    u"<composite>" + impl.EnsureCompositeKey(composite) + u"</composite>",
                                    3));
    impl.ProcessOrders(order);
  }

  // A new source is made for each text, so nothing one source keeps can answer for the next token.
  CString Fill(const char16_t* text) {
    CItemInfoSource source(&adapter(), subject);
    return source.ExpandTokens(text);
  }
  // Made on first use, because the document pointer is set only when a job has been opened.
  CDocumentInfoSourceAdapter& adapter() {
    if (!info) info = std::make_unique<CDocumentInfoSourceAdapter>(*doc);
    return *info;
  }

  // What both kinds answer alike; each kind adds the image fields it keeps.
  std::vector<FieldCase> CommonFields() {
    // The order text is taken from the document itself, not written out. CheckFields therefore
    // tests separately that it isn't empty, or two empty texts would count as a match.
    return {
        {u"@retouch", u"1"},
        {u"@ordercomment", u"left side"},
        {u"@orderpaid", u"1"},
        {u"@order", doc->GetObjectOrdersText({OBJECT_KIND_SUBJECT, subject}, u"*")},
        {u"@folder", u"Class 4B"},
    };
  }

  void CheckFields(const std::vector<FieldCase>& cases) {
    // The subject's order makes the order text (its package has no code in either job's offer).
    EXPECT_NE(Narrow(Fill(u"@order")), "");
    for (const FieldCase& c : cases) EXPECT_EQ(Narrow(Fill(c.token)), Narrow(c.expected)) << Narrow(c.token);
  }

  // The stored order item answers through its order; a description names the item's composite,
  // or its group page; the item's picture is the subject's image with the image's own crop.
  void CheckOrderItem() {
    // An empty id would mean that the order wasn't stored, and the texts below would have nothing
    // to read.
    const CObjectID itemId(doc->GetOrderItemID(itemKey));
    ASSERT_FALSE(itemId.IsEmpty());
    COrderItemInfoSource source(&adapter(), itemId);
    EXPECT_EQ(Narrow(source.ExpandTokens(u"@copies / @order:key")), "3 / " + Narrow(orderKey));
    // This item is built by hand and belongs to no stored order, so its description has to come
    // from the item's own fields and the option text.
    COrderItem item(u"K-17", u"O-1", ORDER_OWNER_SUBJECT, CString(), CString(), u"PK", u"P1",
                    u"Portrait pack", CString(),
                    u"<composite>" + doc->GetImpl()->EnsureCompositeKey(composite) + u"</composite>", 3);
    EXPECT_EQ(Narrow(BuildOrderItemDescription(&adapter(), item)),
              "P1: Portrait pack - Class 4B composite x3 - K-17");
    item.PackageOptions = u"<group>" + doc->GetImpl()->EnsureGroupKey(group) + u"</group>";
    // With one copy the description has no count: three copies gave " x3" above, one gives
    // nothing.
    item.Copies = 1;
    EXPECT_EQ(Narrow(BuildOrderItemDescription(&adapter(), item)),
              "P1: Portrait pack - Class 4B group - K-17");

    // These numbers differ from the view's crop of 0.25, 0.5 and 2.0, so taking the wrong one of
    // the two would show.
    const CCropScale own(0.1, 0.2, 1.5);
    SetOwnCrop(own);
    CComPtr<yvoImage::IImage> holder = BuildOrderItemImage(&adapter(), image, CObjectID(), false);
    ASSERT_TRUE(holder);
    CComQIPtr<yvoImage::IHolderParts> parts(holder);
    ASSERT_TRUE(parts);
    yvoImage::HolderCrop crop;
    parts->GetCrop(&crop);
    EXPECT_DOUBLE_EQ(crop.x, own.CropX);
    EXPECT_DOUBLE_EQ(crop.scale, own.Scale);
    // The image type travels with the holder as a named value. In the database job it is the -2
    // that the image row was inserted with.
    _variant_t type;
    holder->GetNamedValue(_bstr_t(u"_Orlenth_IcmTransform"), &type);
    EXPECT_EQ(LONG(type), LONG(-2));
  }

  // An empty view id stores the crop for the image itself and not for one of its views.
  void SetOwnCrop(const CCropScale& crop) {
    if (voj)
      CDocumentImagesVOJ::Of(*voj).SetImageCropScale(image, crop, CString());
    else
      sql.backEnd->SetImageCropScale(image, crop, CString());
  }

  // Both page adapters resolve the view code to the view's id, whose crop is the view's.
  void CheckViews() {
    // The view was stored as "Close". Looking for "close" here and "CLOSE" below shows that its
    // code is found in other letter cases.
    CString id;
    for (const CPackImageView& view : CPackPageDocumentAdapter::Of(*doc).GetImageViews())
      if (view.code.CompareNoCase(u"close") == 0) id = view.id;
    ASSERT_FALSE(id.IsEmpty());
    const CCompositeImageViews composites = CCompositePageDocumentAdapter::Of(*doc).GetImageViews();
    ASSERT_EQ(composites.count(u"CLOSE"), 1u);
    EXPECT_EQ(Narrow(composites.at(u"CLOSE")), Narrow(id));
    const CCropScale crop = CPageDocumentAdapter::Of(*doc).GetImageCropScale(image, id);
    EXPECT_DOUBLE_EQ(crop.CropX, 0.25);
    EXPECT_DOUBLE_EQ(crop.Scale, 2.0);
  }

  // A picture of an image type whose colour space is not sRGB is drawn from that space.
  void CheckColorSpace() {
    ASSERT_TRUE(doc->GetImpl()->SetColorSpace(2, -2));
    auto page = MakePage<HolderPage>(&CPackPageDocumentAdapter::Of(*doc));
    // The holder is made from a bare grey raster with no mask or background, so its image type has
    // to be set by hand below.
    page->image = CreateEngineImageHolder(Raster(8, 8, 0x808080), nullptr, nullptr, CCropScale(), false);
    ASSERT_TRUE(page->image);
    page->image->SetNamedValue(_bstr_t(u"_Orlenth_IcmTransform"), _variant_t(LONG(-2)));
    SpaceDevice device;
    const yvoImage::TYvoFrameMapping identity;
    page->DrawPreview(device, 0, identity, {yvoImage::Device, 0, 0, 8, 8, 0}, nullptr, 0, 1);
    DocumentIcmCache* cache = DocumentIcmCache::ForDocument(*doc);
    ASSERT_TRUE(device.space);
    EXPECT_EQ(device.space, cache->getDocumentSpace(-2));
    // Without this, the match above could also come about if both sides had fallen back to sRGB.
    EXPECT_NE(device.space, cache->GetSrgbSpace());
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlasts the documents
  // that have files in it.
  velmora::test::TempDir dir;
  SqlSubjectsJob sql;
  // Set for a job file only. The plain document pointer below refers either to this one or to the
  // one inside the database job.
  std::unique_ptr<CTheDocument> owned;
  CTheDocument* doc = nullptr;
  CTheDocumentVOJ* voj = nullptr;
  // Holds a reference to the document. Being declared after both owners, it is destroyed before
  // them.
  std::unique_ptr<CDocumentInfoSourceAdapter> info;
  CObjectID folder, subject, image, group, composite;
  CString orderKey, itemKey;
};

// The job file answers the path field with the bare name given at import, because the picture came
// from memory.
TEST_F(AdapterJobTest, JobFileFillsFieldsOrderItemsViewsAndColourSpaces) {
  ASSERT_TRUE(OpenJobFile());
  std::vector<FieldCase> cases = CommonFields();
  cases.push_back({u"@imagepathfilename", u"ann.jpg"});
  CheckFields(cases);
  CheckViews();
  CheckOrderItem();
  CheckColorSpace();
}

TEST_F(AdapterJobTest, DatabaseJobFillsFieldsOrderItemsViewsAndColourSpaces) {
  VELMORA_REQUIRE_MARIADB(conn);
  ASSERT_TRUE(OpenDatabaseJob(conn));
  const CString path = Text(dir / "ann.png");
  std::vector<FieldCase> cases = CommonFields();
  // The image is the first of twelve, so its number is padded to two digits, "01". Its row was
  // inserted without a tag, and "ann" is the file name less its extension. The path is the whole
  // one, as it was stored.
  cases.insert(cases.end(), {
                                {u"@imageno0", u"01"},
                                {u"@imagetag", u"ann"},
                                {u"@imagefilename", u"ann.png"},
                                {u"@imagepathfilename", path},
                                {u"@pose", u"Smile"},
                            });
  CheckFields(cases);
  CheckViews();
  CheckOrderItem();
  CheckColorSpace();
}

}  // namespace adapterjobs_test
