// Contract cases of composites and group names, graphics, colour settings, backgrounds, aspect
// ratios, job properties, image caches, queue settings and packs, on one real job of each back end.
#include "contract_composites.h"

#include <QBuffer>
#include <QImage>
#include <fstream>
#include <set>

#include "../../../platform/icm/testprofiles.h"
#include "../composites/compositelayouts.h"
#include "contractjob.h"
#include "core/aspectratios.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "document/chromakey.h"
#include "document/colorprofilestreams.h"
#include "document/documentruntime.h"
#include "document/documentui.h"
#include "document/graphicrecord.h"
#include "document/groupnames.h"
#include "document/queues/queuesort.h"
#include "orders/packs.h"
#include "pages/infosource/graphic.h"

namespace contract_composites {

// Gives both sides of a comparison, and both branches of a conditional, the type CString.
CString W(const char16_t* text) { return CString(text); }
// Compares ids by membership alone: the order in which a back end lists them does not matter, and
// an id listed twice counts once. UTF-8 texts also keep a failure message readable.
template <class List>
std::set<std::string> AsSet(const List& list) {
  std::set<std::string> texts;
  for (const auto& id : list) texts.insert(CStringToUtf8(id));
  return texts;
}
std::set<std::string> Ids(std::initializer_list<CString> ids) { return AsSet(ids); }
// Answers 0 for a null pointer and for an object that is no raster, so a missing picture fails the
// comparison instead of ending the run. The caller keeps its reference to `picture`; the one taken
// here is released on return.
LONG Width(IUnknown* picture) {
  CComPtr<yvoImage::IRaster> raster;
  LONG width = 0;
  if (picture &&
      SUCCEEDED(picture->QueryInterface(uuidof<yvoImage::IRaster>(), reinterpret_cast<void**>(&raster))))
    raster->get_Width(&width);
  return width;
}
// Turns either kind of exception into its HRESULT, so a case can expect a code without knowing
// which type carried it. S_OK means that nothing was thrown; exceptions of other types pass
// through to gtest.
template <class F>
HRESULT Thrown(F&& f) {
  try {
    f();
  } catch (const _com_error& e) {
    return e.Error();
  } catch (const CMyException& e) {
    return e.GetHResult();
  }
  return S_OK;
}

// ----- composites and group names ----------------------------------------------------------------

const comptest::Frame kDesignFrame{4, 0, 0, 1, 1, 0};
// Only "Amelia" moves between two such layouts. "other" stays at the design's frame and so gives
// the tweaks an unmoved item.
CComPtr<IUnknown> TweakLayout(const comptest::Frame& amelia) {
  return comptest::MakeLayout({{u"Amelia", amelia}, {u"other", kDesignFrame}});
}
// Where the stored tweaks put the item "Amelia" of a layout at the design's frames.
double TweakedX(CTheDocumentImpl& impl, const CCompositeVersionRef& version) {
  // The layout starts at x = 0, so 0 in the answer means that no tweak was applied, and 1.5 that
  // those of TweakFixture were.
  CComPtr<IUnknown> still = TweakLayout(kDesignFrame);
  impl.ApplyCompositeTweaks(version, still, nullptr);
  return comptest::RecordOf(still, u"Amelia").frame.x;
}
// Stores tweaks for the main version, which has the empty key. Only the first pair of layouts is
// given; the second pair is null.
void TweakFixture(ContractJob& j) {
  j.Impl().SetCompositeTweaks({j.job.composite, CString()}, TweakLayout(kDesignFrame),
                              TweakLayout({4, 1.5, 2, 1, 1, 0}), nullptr, nullptr);
}

// Each entry pairs the name of a method with a case that runs on either back end. Impl() is the
// job as it is open, while ImplAgain() gives it as read back, so checks through the latter show
// what was really stored. Where the back ends differ, j.Database() chooses the expectation.
const ContractCase kCompositeCasesList[] = {
    {"AddComposite",
     [](ContractJob& j) {
       CompositeItemLists items;
       items.IncludedFolders.push_back(j.folderB);
       CCompositeVersions versions;
       versions.base.PageLayout = j.job.compositeDesign;
       const CObjectID page = j.Impl().AddComposite({u"Team photo", u"Sport"}, items, versions);
       ASSERT_FALSE(page.IsEmpty());
       CTheDocumentImpl& again = j.ImplAgain();
       // The job comes with one composite already, so the new one makes two.
       EXPECT_EQ(AsSet(again.GetAllComposites()), Ids({j.job.composite, page}));
       EXPECT_EQ(again.GetCompositeDescription(page), (CCompositeDescription{u"Team photo", u"Sport"}));
       EXPECT_EQ(again.GetCompositeItems(page).IncludedFolders, items.IncludedFolders);
       EXPECT_EQ(again.GetCompositeVersions(page).base.PageLayout, j.job.compositeDesign);
     }},
    {"GetCompositeVersions",
     [](ContractJob& j) {
       // `versions` lists only the further versions. The main version with its designs is `base`,
       // so an empty list is right for a composite with one version.
       const CCompositeVersions versions = j.ImplAgain().GetCompositeVersions(j.job.composite);
       EXPECT_EQ(versions.base.PageLayout, j.job.compositeDesign);
       EXPECT_EQ(versions.base.BlockLayout, j.job.compositeBlockDesign);
       EXPECT_TRUE(versions.versions.isEmpty());
     }},
    {"SetCompositeVersions",
     [](ContractJob& j) {
       // Starts from the stored versions and changes those, because setting replaces the whole set
       // and would drop the main version's page design otherwise.
       CCompositeVersions versions = j.Impl().GetCompositeVersions(j.job.composite);
       // The main version's code and description are not stored.
       versions.base.MainBlockLayout = j.job.compositeBlockDesign;
       CComposite back;
       back.Code = u"B";
       back.Description = u"Back row";
       back.PageLayout = j.job.compositeDesign;
       versions.AddVersion(u"B", back);
       j.Impl().SetCompositeVersions(j.job.composite, versions);
       const CCompositeVersions stored = j.ImplAgain().GetCompositeVersions(j.job.composite);
       EXPECT_EQ(stored.base.MainBlockLayout, j.job.compositeBlockDesign);
       // Looked up by code and not by the key "B" given above, since a job file does not store
       // version keys.
       const CString key = stored.FindKeyByCode(u"B");
       ASSERT_FALSE(key.IsEmpty());
       EXPECT_EQ(stored.GetVersion(key).Description, W(u"Back row"));
     }},
    {"GetCompositeSubjectSets",
     [](ContractJob& j) {
       // The composite of the prepared job names its subjects itself; the members are exactly
       // those.
       const CCompositeSubjectSets sets = j.ImplAgain().GetCompositeSubjectSets(j.job.composite);
       EXPECT_EQ(AsSet(sets.members.Get()), AsSet(j.job.compositeSubjects));
       // A folder's subjects count as members too.
       CompositeItemLists items;
       items.IncludedFolders.push_back(j.folderB);
       // The new lists take the place of the old ones, so only the subjects of folder B, C and D,
       // are left as members.
       j.Impl().SetCompositeItems(j.job.composite, items);
       EXPECT_EQ(AsSet(j.ImplAgain().GetCompositeSubjectSets(j.job.composite).members.Get()),
                 Ids({j.subjectC, j.subjectD}));
     }},
    {"SetCompositeTweaks",
     [](ContractJob& j) {
       TweakFixture(j);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_TRUE(again.HasCompositeTweaks({j.job.composite, CString()}));
       // Applied after reading the job back, so both the entry and the frame in it have been
       // through the store.
       EXPECT_DOUBLE_EQ(TweakedX(again, {j.job.composite, CString()}), 1.5);
     }},
    {"ApplyCompositeTweaks",
     [](ContractJob& j) {
       // Without tweaks the layout stays at the design's frames.
       EXPECT_DOUBLE_EQ(TweakedX(j.Impl(), {j.job.composite, CString()}), 0.0);
       // The same question is put to the open job before and after, without a reopen: first x = 0,
       // then 1.5.
       TweakFixture(j);
       EXPECT_DOUBLE_EQ(TweakedX(j.Impl(), {j.job.composite, CString()}), 1.5);
     }},
    {"HasCompositeTweaks",
     [](ContractJob& j) {
       EXPECT_FALSE(j.Impl().HasCompositeTweaks({j.job.composite, CString()}));
       TweakFixture(j);
       EXPECT_TRUE(j.Impl().HasCompositeTweaks({j.job.composite, CString()}));
     }},
    {"ClearCompositeTweaks",
     [](ContractJob& j) {
       TweakFixture(j);
       j.Impl().ClearCompositeTweaks({j.job.composite, CString()});
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_FALSE(again.HasCompositeTweaks({j.job.composite, CString()}));
       // Applying cleared tweaks is no error; it leaves the layout as it is.
       EXPECT_DOUBLE_EQ(TweakedX(again, {j.job.composite, CString()}), 0.0);
     }},
    // A job file keeps no arrangements: its pages search every time.
    {"SetCompositeArrangement",
     [](ContractJob& j) {
       j.Impl().SetCompositeArrangement(u"class-12", u"rows=2;gap=0.1");
       EXPECT_EQ(j.ImplAgain().GetCompositeArrangement(u"class-12"),
                 j.Database() ? W(u"rows=2;gap=0.1") : W(u""));
     }},
    {"GetCompositeArrangement",
     [](ContractJob& j) { EXPECT_EQ(j.Impl().GetCompositeArrangement(u"never stored"), W(u"")); }},
    {"SetCompositeKey",
     [](ContractJob& j) {
       // Ensures that an old key exists. Only then do the checks for a different key and for the
       // old one finding nothing say anything.
       const CString before = j.Impl().EnsureCompositeKey(j.job.composite);
       const CString key = j.Impl().SetCompositeKey(j.job.composite);
       EXPECT_FALSE(key.IsEmpty());
       EXPECT_NE(key, before);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetCompositeKey(j.job.composite), key);
       EXPECT_EQ(again.FindCompositeByKey(key), j.job.composite);
       EXPECT_TRUE(again.FindCompositeByKey(before).IsEmpty());
     }},
    {"SetGroupNames",
     [](ContractJob& j) {
       CGroupNames names;
       // AddRow answers the index that AddName needs. The row gets one name that points to a
       // subject and one of plain text, so the comparison of whole rows covers both kinds.
       const int row = names.AddRow(u"Front row", 0);
       names.AddName(row, {CGroupNames::NAME_SUBJECT, CString(), j.subjectA, u"(", u")"});
       names.AddName(row, {CGroupNames::NAME_TEXT, u"Mr Hale", CObjectID(), CString(), CString()});
       j.Impl().SetGroupNames(j.job.groups[0], names);
       const CGroupNames back = j.ImplAgain().GetGroupNames(j.job.groups[0]);
       // Fatal, because GetRow(0) below needs the row.
       ASSERT_EQ(back.GetRowCount(), 1);
       EXPECT_EQ(back.GetRow(0), names.GetRow(0));
     }},
    {"GetGroupNames",
     [](ContractJob& j) {
       CGroupNames names;
       names.AddRow(u"Back row", 0);
       j.Impl().SetGroupNames(j.job.groups[0], names);
       CTheDocumentImpl& again = j.ImplAgain();
       // Names are kept per group: the second group has none although the first was given some. A
       // row without names still counts as a row.
       EXPECT_EQ(again.GetGroupNames(j.job.groups[0]).GetRowCount(), 1);
       EXPECT_EQ(again.GetGroupNames(j.job.groups[1]).GetRowCount(), 0);
     }},
    {"RemoveImageFromGroups",
     [](ContractJob& j) {
       // The first group holds the image beside another one, the second holds nothing else. After
       // the removal the first keeps its other image and the second is empty, and the lookup from
       // image to groups finds none.
       j.Impl().SetGroupImages(j.job.groups[0], {CGroupImage{j.folderImage, u"Front", CObjectID()},
                                                 CGroupImage{j.familyImage, u"Side", CObjectID()}});
       j.Impl().SetGroupImages(j.job.groups[1], {CGroupImage{j.folderImage, u"Front", CObjectID()}});
       j.Impl().RemoveImageFromGroups(j.folderImage);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(AsSet(again.GetGroupImageIDs(j.job.groups[0])), Ids({j.familyImage}));
       EXPECT_TRUE(again.GetGroupImageIDs(j.job.groups[1]).empty());
       EXPECT_TRUE(again.GetImageGroups(j.folderImage).empty());
     }},
};

// ----- graphics, colour settings, backgrounds, aspect ratios, properties and caches ---------------

// A picture file in the job's temporary folder; answers its path.
CString PictureFile(ContractJob& j, const char* name, int width, int height, QColor colour) {
  // Writing a name again replaces the file, which the case of ClearGraphicsAndMasks uses to change
  // a picture behind the job's back. A failed write is reported with ADD_FAILURE, since ASSERT
  // cannot be used in a function that returns a value.
  std::filesystem::create_directories(j.dir / "art");
  const auto path = j.dir / "art" / name;
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(colour);
  if (!picture.save(QString::fromStdString(path.string()), "PNG")) ADD_FAILURE() << "not written: " << path;
  return CStringFromUtf8(path.string());
}
// Size and colour alone decide the content, so two calls with the same arguments give equal
// pictures.
CGraphic Picture(int width, int height, QColor colour) {
  return CGraphic(ContractJob::Plain(width, height, colour), RECT{});
}

// Gathers a profile that may arrive in several writes; true tells the writer to go on.
struct ProfileSink : ColorProfileStreamOut {
  bool Write(const void* data, ULONG size) override {
    bytes.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string bytes;
};
// Hands out a profile in pieces of whatever size the reader asks for and remembers in `at` how far
// it has come.
struct ProfileSource : ColorProfileStreamIn {
  explicit ProfileSource(std::string data) : data(std::move(data)) {}
  bool Read(void* buffer, ULONG& size) override {
    // `size` goes in as the room in the buffer and comes out as the bytes delivered. With 10 bytes
    // of data and requests for 8, the answers are 8, 2 and then 0; the end is told by the 0, as
    // the result stays true.
    size = ULONG(std::min<size_t>(size, data.size() - at));
    std::memcpy(buffer, data.data() + at, size);
    at += size;
    return true;
  }
  std::string data;
  size_t at = 0;
};
std::string StoredProfile(CTheDocumentImpl& impl, int imageType) {
  ProfileSink sink;
  // EXPECT and not ASSERT, because the function returns a value; a failure is reported and the
  // bytes gathered so far are answered.
  EXPECT_TRUE(impl.GetColorProfileData(sink, imageType));
  return sink.bytes;
}

// The program's dialogs as an operator answers them; installed for one case.
struct ContractUi : CDocumentUi {
  // Installs itself on construction and puts the earlier handler back on destruction. As a local
  // of a case it does so even when an ASSERT leaves the case early.
  ContractUi() : previous(SetDocumentUi(this)) {}
  ~ContractUi() override { SetDocumentUi(previous); }
  bool EditAspectRatios(HWND, CAspectRatios& ratios) override {
    auto wallet = std::make_unique<CAspectRatio>();
    wallet->description = u"Wallet";
    wallet->x = 5;
    wallet->y = 7;
    ratios.Add(*wallet);
    return true;
  }
  bool EditDatabaseJobProperties(HWND, CDatabaseJobProperties& properties) override {
    // The name is noted before it is changed, so a case can tell what the dialog was shown. With
    // an empty `newName` the dialog is confirmed without a change.
    shownName = properties.jobName;
    if (!newName.IsEmpty()) properties.jobName = newName;
    return true;
  }
  bool EditJobFileSizes(HWND, int& importKiB, int& previewKiB) override {
    // Notes the sizes it was given and then answers with 2048 and 256. Only a second showing can
    // therefore prove that the answer was kept.
    shownSizes = {importKiB, previewKiB};
    importKiB = 2048;
    previewKiB = 256;
    return true;
  }
  CDocumentUi* previous;
  CString shownName, newName;
  // Stays at -1 for both until the dialog has been shown.
  std::pair<int, int> shownSizes{-1, -1};
};

// As in the list of composites, each case sets something on the open job and mostly checks it on
// the job read back. The pictures are told apart by their widths.
const ContractCase kGraphicCasesList[] = {
    {"AddGraphic",
     [](ContractJob& j) {
       const CString source(u"/art/logo.png");
       const CString key = j.Impl().AddGraphic(Picture(6, 4, Qt::red), &source);
       ASSERT_FALSE(key.IsEmpty());
       // One graphic per picture content.
       EXPECT_EQ(j.Impl().AddGraphic(Picture(6, 4, Qt::red), &source), key);
       CTheDocumentImpl& again = j.ImplAgain();
       // Two calls have added the same picture, and the list must still hold a single key.
       EXPECT_EQ(AsSet(again.GetAllGraphics()), Ids({key}));
       EXPECT_EQ(again.GetGraphicName(key), source);
     }},
    {"LoadGraphic",
     [](ContractJob& j) {
       // Added without a source, so there is no file to take the full picture from; the draft and
       // the full form must both come from the job.
       const CString key = j.Impl().AddGraphic(Picture(6, 4, Qt::green), nullptr);
       CTheDocumentImpl& again = j.ImplAgain();
       for (bool full : {false, true}) {
         const CGraphicRecord record = again.LoadGraphic(key, full);
         EXPECT_EQ(record.graphic.GetKind(), CGraphic::kRaster) << full;
         EXPECT_EQ(Width(record.graphic.GetRaster()), 6) << full;
       }
       // Not a key: a file looked up by its name.
       const CString file = PictureFile(j, "badge.png", 9, 3, Qt::blue);
       EXPECT_EQ(Width(again.LoadGraphic(file, true).graphic.GetRaster()), 9);
       // An unknown name gives an empty graphic and no exception.
       EXPECT_EQ(again.LoadGraphic(u"no such graphic", true).graphic.GetKind(), CGraphic::kEmpty);
     }},
    // The job database keeps its graphics: removing one does nothing there.
    {"RemoveGraphic",
     [](ContractJob& j) {
       // The pictures differ in size and colour, so they get two keys and one can go without the
       // other.
       const CString kept = j.Impl().AddGraphic(Picture(6, 4, Qt::red), nullptr);
       const CString gone = j.Impl().AddGraphic(Picture(5, 4, Qt::yellow), nullptr);
       j.Impl().RemoveGraphic(gone);
       EXPECT_EQ(AsSet(j.ImplAgain().GetAllGraphics()), j.Database() ? Ids({kept, gone}) : Ids({kept}));
     }},
    {"GetGraphicName",
     [](ContractJob& j) {
       const CString key = j.Impl().AddGraphic(Picture(6, 4, Qt::red), nullptr);
       EXPECT_EQ(j.ImplAgain().GetGraphicName(key), W(u""));
       // An unknown key is answered like a graphic added without a source: with an empty name.
       EXPECT_EQ(j.Impl().GetGraphicName(u"no such key"), W(u""));
     }},
    {"GetGraphicFile",
     [](ContractJob& j) {
       // The file has to exist on disk, because the path is answered only then. The second graphic
       // has a source that is not there and so gets an empty answer.
       const CString path = PictureFile(j, "logo.png", 6, 4, Qt::red);
       const CString key = j.Impl().AddGraphic(Picture(6, 4, Qt::red), &path);
       EXPECT_EQ(j.ImplAgain().GetGraphicFile(key), path);
       const CString gone(u"/nowhere/gone.png");
       EXPECT_EQ(j.Impl().GetGraphicFile(j.Impl().AddGraphic(Picture(3, 3, Qt::red), &gone)), W(u""));
     }},
    {"GetAllGraphics",
     [](ContractJob& j) {
       EXPECT_TRUE(j.Impl().GetAllGraphics().empty());
       const CString red = j.Impl().AddGraphic(Picture(6, 4, Qt::red), nullptr);
       // Same size but another colour: the content counts, so this is a second graphic.
       const CString blue = j.Impl().AddGraphic(Picture(6, 4, Qt::blue), nullptr);
       EXPECT_EQ(AsSet(j.ImplAgain().GetAllGraphics()), Ids({red, blue}));
     }},
    {"GetGraphicPath",
     [](ContractJob& j) {
       const CString path = PictureFile(j, "Stamp.png", 4, 4, Qt::red);
       EXPECT_EQ(j.Impl().GetGraphicPath(path), path);
       // Found whatever the case of its name.
       CString upper = path;
       // Changes only the name of the file and leaves its folder alone. The answer must be the
       // path as it is spelled on disk, not the one that was asked for.
       upper.Replace(u"Stamp.png", u"STAMP.PNG");
       EXPECT_EQ(j.Impl().GetGraphicPath(upper), path);
       EXPECT_EQ(j.Impl().GetGraphicPath(u"/nowhere/none.png"), W(u""));
       EXPECT_EQ(j.Impl().GetGraphicPath(CString()), W(u""));
     }},
    // The full pictures are loaded again from their files; the drafts stay.
    {"ClearGraphicsAndMasks",
     [](ContractJob& j) {
       const CString path = PictureFile(j, "logo.png", 6, 4, Qt::red);
       const CString key = j.Impl().AddGraphic(Picture(6, 4, Qt::red), &path);
       EXPECT_EQ(Width(j.Impl().LoadGraphic(key, true).graphic.GetRaster()), 6);
       // The file is now 12 wide, but the full picture was loaded at 6 and is still kept. Only
       // after ClearGraphicsAndMasks does the next load read the file and answer 12.
       PictureFile(j, "logo.png", 12, 4, Qt::red);
       EXPECT_EQ(Width(j.Impl().LoadGraphic(key, true).graphic.GetRaster()), 6);
       j.Impl().ClearGraphicsAndMasks();
       EXPECT_EQ(Width(j.Impl().LoadGraphic(key, true).graphic.GetRaster()), 12);
       // The mask must still be available after the clearing, loaded anew if need be.
       EXPECT_EQ(Width(j.Impl().GetMaskImage(j.mask, 0, true)), 40);
     }},
    {"SetColorSpace",
     [](ContractJob& j) {
       // The first number is the colour space, the second the image type. The two later calls are
       // refused: 0 is no valid space, and -2 is the answer that GetColorProfile gives for stored
       // profile bytes. The 3 read back shows that a refused call leaves the setting alone.
       EXPECT_TRUE(j.Impl().SetColorSpace(3, -2));
       EXPECT_TRUE(j.Impl().SetColorSpace(-1, -1));
       EXPECT_FALSE(j.Impl().SetColorSpace(0, -2));
       EXPECT_FALSE(j.Impl().SetColorSpace(-2, -2));
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetColorProfile(-2), 3);
       EXPECT_EQ(again.GetColorProfile(-1), -1);
     }},
    {"GetColorProfile",
     [](ContractJob& j) {
       j.Impl().SetColorSpace(2, -1);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetColorProfile(-1), 2);
       // Setting a space for one image type must not make the other look as if it had profile
       // bytes.
       EXPECT_NE(again.GetColorProfile(-2), -2);
     }},
    {"SetColorProfileData",
     [](ContractJob& j) {
       // The source delivers the bytes in whatever pieces the job asks for. The comparison after
       // reading back covers the whole length of 300000, so a piece lost or stored twice would
       // show.
       const std::string bytes = velmora::test::TestProfileBytes(300000);
       ProfileSource source(bytes);
       ASSERT_TRUE(j.Impl().SetColorProfileData(source, -1));
       CTheDocumentImpl& again = j.ImplAgain();
       // -2 says that the job holds profile data of its own for this image type, and no longer the
       // number of a space.
       EXPECT_EQ(again.GetColorProfile(-1), -2);
       EXPECT_EQ(StoredProfile(again, -1), bytes);
     }},
    {"GetColorProfileData",
     [](ContractJob& j) {
       // A colour space has no profile bytes of its own.
       j.Impl().SetColorSpace(3, -2);
       // The answer is false and the sink stays empty, so a caller can rely on nothing having been
       // written before the refusal.
       ProfileSink sink;
       EXPECT_FALSE(j.ImplAgain().GetColorProfileData(sink, -2));
       EXPECT_TRUE(sink.bytes.empty());
     }},
    {"SetColorProfile",
     [](ContractJob& j) {
       const std::string bytes = velmora::test::TestProfileBytes();
       const auto path = j.dir / "studio.icc";
       std::ofstream(path, std::ios::binary) << bytes;
       // The missing file comes first: it must be refused with false and not with an exception.
       // The good file then stores its bytes in the job, as the comparison shows.
       EXPECT_FALSE(j.Impl().SetColorProfile(CStringFromUtf8((j.dir / "missing.icc").string()), -2));
       EXPECT_TRUE(j.Impl().SetColorProfile(CStringFromUtf8(path.string()), -2));
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetColorProfile(-2), -2);
       EXPECT_EQ(StoredProfile(again, -2), bytes);
     }},
    {"GetDefaultChromaKey",
     [](ContractJob& j) {
       // Nothing has set a key for this image, so the answer must equal a newly made CChromaKey
       // and call itself the default.
       EXPECT_TRUE(j.Impl().GetDefaultChromaKey(j.job.images[0]) == CChromaKey());
       EXPECT_TRUE(j.Impl().GetDefaultChromaKey(j.job.images[0]).IsDefault());
     }},
    {"AddBackground",
     [](ContractJob& j) {
       QImage image(5, 4, QImage::Format_RGB32);
       image.fill(QColor(10, 20, 30));
       QByteArray png;
       QBuffer buffer(&png);
       // The buffer has to be open for writing before the picture can be saved into it.
       buffer.open(QIODevice::WriteOnly);
       ASSERT_TRUE(image.save(&buffer, "PNG"));
       const std::vector<BYTE> bytes(png.begin(), png.end());
       const CString id = j.Impl().AddBackground(u"contract-key", u"five.png", u"/x/five.png", bytes);
       ASSERT_FALSE(id.IsEmpty());
       // The same key with the same content answers the id of the first call, and the list read
       // back holds the background only once, beside the one the job came with.
       EXPECT_EQ(j.Impl().AddBackground(u"contract-key", u"five.png", u"/x/five.png", bytes), id);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(AsSet(again.GetAllBackgrounds()), Ids({j.background, id}));
       EXPECT_EQ(again.GetBackgroundCode(id), W(u"five.png"));
       EXPECT_EQ(again.FindBackgroundByKey(u"contract-key"), id);
     }},
    // A job file is edited only through its dialog, a database job only by storing.
    {"SetAspectRatios",
     [](ContractJob& j) {
       CAspectRatios ratios;
       CAspectRatio wallet;
       wallet.description = u"Wallet";
       wallet.x = 5;
       wallet.y = 7;
       ratios.Add(wallet);
       ratios.trimOn = true;
       if (!j.Database()) {
         // The lambda lets Thrown catch the refusal; the case for a job file ends with it.
         EXPECT_EQ(Thrown([&] { j.Impl().SetAspectRatios(-2, ratios); }), E_UNEXPECTED);
         return;
       }
       j.Impl().SetAspectRatios(-2, ratios);
       const CAspectRatios& back = j.ImplAgain().GetAspectRatios(-2);
       EXPECT_TRUE(back.trimOn);
       // The set read back may contain shared ratios as well. They are left out, so the comparison
       // covers only what belongs to this job, here "Wallet 5:7".
       std::vector<std::string> own;
       for (int i = 0; i < back.GetCount(); ++i)
         if (!back.GetAt(i).shared)
           own.push_back(CStringToUtf8(back.GetAt(i).description) + " " + std::to_string(back.GetAt(i).x) +
                         ":" + std::to_string(back.GetAt(i).y));
       EXPECT_EQ(own, std::vector<std::string>{"Wallet 5:7"});
     }},
    {"EditAspectRatios",
     [](ContractJob& j) {
       // Declared before the branch, so the dialog is answered by the test in either case.
       ContractUi ui;
       if (j.Database()) {
         EXPECT_EQ(Thrown([&] { j.Impl().EditAspectRatios(nullptr); }), E_UNEXPECTED);
         return;
       }
       // Taken as a number before the edit, since the call hands out a reference to the set. The
       // new ratio is then expected at this index, behind those already there.
       const int before = j.Impl().GetAspectRatios(-2).GetCount();
       EXPECT_TRUE(j.Impl().EditAspectRatios(nullptr));
       // One set for every image type.
       const CAspectRatios& back = j.ImplAgain().GetAspectRatios(-1);
       ASSERT_EQ(back.GetCount(), before + 1);
       EXPECT_EQ(back.GetAt(before).description, W(u"Wallet"));
     }},
    {"GetAspectRatios",
     [](ContractJob& j) {
       const CAspectRatios& ratios = j.ImplAgain().GetAspectRatios(-2);
       EXPECT_FALSE(ratios.trimOn);
       for (int i = 0; i < ratios.GetCount(); ++i) EXPECT_GT(ratios.GetAt(i).x, 0);
     }},
    {"SetJobProperties",
     [](ContractJob& j) {
       ContractUi ui;
       if (j.Database()) {
         // The new name is built from the current one. Comparing the shown name plus " renamed"
         // with it therefore proves that the dialog was given the old name.
         ui.newName = j.Impl().GetJobName() + u" renamed";
         j.Impl().SetJobProperties(nullptr);
         EXPECT_EQ(ui.shownName + u" renamed", ui.newName);
         EXPECT_EQ(j.Impl().GetJobName(), ui.newName);
         // The path is taken over after the renaming, so that ImplAgain finds the job under its
         // present name.
         j.job.jobPath = j.Impl().GetPathName();
         // With an empty answer the second dialog changes nothing and only notes the name it is
         // shown.
         ui.newName.Empty();
         j.ImplAgain().SetJobProperties(nullptr);
         EXPECT_EQ(ui.shownName, j.Impl().GetJobName());
         return;
       }
       j.Impl().SetJobProperties(nullptr);
       EXPECT_TRUE(j.Impl().IsModified());
       // The first dialog has answered 2048 and 256; this one is shown by the job read back, so
       // the noted sizes are the stored ones.
       j.ImplAgain().SetJobProperties(nullptr);
       EXPECT_EQ(ui.shownSizes, (std::pair<int, int>{2048, 256}));
     }},
    {"GetCachedThumbnail",
     [](ContractJob& j) {
       const CString image = j.job.images[0];
       // The thumbnail is made first, and its width is what the cached ones are measured against.
       // The arguments 1 and 3 both answer it; 5 is refused with E_UNEXPECTED.
       const LONG width = Width(j.Impl().GetProcessedThumbnail(image, 1));
       ASSERT_GT(width, 0);
       EXPECT_EQ(Width(j.Impl().GetCachedThumbnail(image, 1)), width);
       EXPECT_EQ(Width(j.Impl().GetCachedThumbnail(image, 3)), width);
       EXPECT_EQ(Thrown([&] { j.Impl().GetCachedThumbnail(image, 5); }), E_UNEXPECTED);
     }},
    // The cache keeps the source and makes the processed picture anew (a turned image's is
    // a picture of its own).
    {"DropProcessedImages",
     [](ContractJob& j) {
       const CString image = j.job.images[1];
       j.Doc().SetImageRotation(image, 90);
       ASSERT_GT(Width(j.Impl().GetProcessedThumbnail(image, 1)), 0);
       // Holding a reference keeps the first picture alive, so a new one cannot get the same
       // address and the later comparison of pointers means what it says.
       const CComPtr<yvoImage::IRaster> first = j.Impl().GetCachedThumbnail(image, 1);
       ASSERT_NE(first, nullptr);
       // The same pointer and not just an equal picture: the second call must come from the cache.
       EXPECT_EQ(j.Impl().GetCachedThumbnail(image, 1), first);
       j.Impl().DropProcessedImages();
       const CComPtr<yvoImage::IRaster> made = j.Impl().GetCachedThumbnail(image, 1);
       EXPECT_NE(made, first);
       EXPECT_EQ(Width(made), Width(first));
     }},
};

// ----- queue settings, queue queries and packs ----------------------------------------------------

const ContractCase kQueueSettingCasesList[] = {
    {"QueueReserved",
     [](ContractJob& j) {
       // Reserving must neither add or remove a queue page nor change the copies of one.
       j.Impl().QueueReserved(1, 2, 3);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(AsSet(again.GetAllQueuePages()), AsSet(j.job.queuePages));
       EXPECT_EQ(again.GetQueueEntry(j.job.queuePages[0]).Copies,
                 j.Impl().GetQueueEntry(j.job.queuePages[0]).Copies);
     }},
    {"ChangeInQueueObject",
     [](ContractJob& j) {
       // Another object of the same kind: the page of subject A shows subject C.
       const CTypedObjectID subject(OBJECT_KIND_SUBJECT, j.subjectC);
       j.Impl().ChangeInQueueObject(j.job.queuePages[0], subject);
       CTheDocumentImpl& again = j.ImplAgain();
       EXPECT_EQ(again.GetQueueEntry(j.job.queuePages[0]).Object, subject);
       // The first page was the only one that showed subject A, so after the change A is in no
       // queue.
       EXPECT_FALSE(again.IsObjectInQueue(CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectA)));
     }},
    {"GetQueuePagesOfOrder",
     [](ContractJob& j) {
       EXPECT_TRUE(j.Impl().GetQueuePagesOfOrder(u"no such order").empty());
       if (j.Database()) {
         // Pages of an order come from the order's components; a page added by hand has none.
         const CString page = j.job.queuePages[0];
         // Copies one item of the order into a component and then hangs the page on it.
         // LAST_INSERT_ID() is kept per connection, so both statements have to go through
         // j.second.
         j.second->Execute(
             "INSERT INTO OrderComponents (OrderItemID,Copies) SELECT OrderItemID,1 FROM OrderItems INNER "
             "JOIN "
             "Orders USING (OrderID) WHERE OrderKey='" +
             CStringToUtf8(j.job.orderKey) + "' LIMIT 1");
         j.second->Execute("UPDATE PackPages SET OrderComponentID=LAST_INSERT_ID() WHERE PackPageID=" +
                           CStringToUtf8(page));
         // The rows were written past the open job, so the question goes to the job read back.
         EXPECT_EQ(AsSet(j.ImplAgain().GetQueuePagesOfOrder(j.job.orderKey)), Ids({page}));
         return;
       }
       // The job file keeps a page's order only while the job is open.
       CQueueEntry entry;
       entry.QueueKey = j.job.queue;
       entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectA);
       entry.Layout = j.job.design;
       entry.OrderKey = j.job.orderKey;
       const CString page = j.Impl().AddQueuePage(entry);
       EXPECT_EQ(AsSet(j.Impl().GetQueuePagesOfOrder(j.job.orderKey)), Ids({page}));
     }},
    // The job file keeps the option with its queues; the job database keeps it only while open.
    {"SetQueueOption",
     [](ContractJob& j) {
       // Both values are tried on the open job. True comes last, so that the reopened job can tell
       // a stored option from the default false.
       j.Impl().SetQueueOption(false);
       EXPECT_FALSE(j.Impl().GetQueueOption());
       j.Impl().SetQueueOption(true);
       EXPECT_TRUE(j.Impl().GetQueueOption());
       EXPECT_EQ(j.ImplAgain().GetQueueOption(), !j.Database());
     }},
    {"GetQueueOption", [](ContractJob& j) { EXPECT_FALSE(j.ImplAgain().GetQueueOption()); }},
    // A job file has no delivery queue. In the job database a digital page of an order goes
    // to the order's customer; a page without a digital part is not queued.
    {"QueueDigitalDelivery",
     [](ContractJob& j) {
       // Holds for both back ends; a job file ends here.
       EXPECT_FALSE(j.Impl().QueueDigitalDelivery(j.job.queuePages[0]));
       if (!j.Database()) return;
       // Begins as a copy of an existing page. The page key is cleared so that the copy is added
       // as a page of its own.
       CQueueEntry entry = j.Impl().GetQueueEntry(j.job.queuePages[1]);
       entry.PageKey = CObjectID();
       entry.Digital.Mode = 1;
       entry.Digital.DPI = 300;
       const CString page = j.Impl().AddQueuePage(entry);
       // Kept in brackets as a subquery, so that the statements below can use it in place of the
       // order's id.
       const std::string order =
           "(SELECT OrderID FROM Orders WHERE OrderKey='" + CStringToUtf8(j.job.orderKey) + "')";
       // The random part keeps the customer apart from those of other runs on the same database.
       const std::string user = "contract-" + CStringToUtf8(MakeRandomCode());
       j.second->Execute("INSERT INTO Customers (CustomerKey,Username,Email) VALUES ('" + user + "','" +
                         user + "','ann@example.com')");
       // Links the chain from customer to order to component to page. Each UPDATE must directly
       // follow its own INSERT, because LAST_INSERT_ID() then moves on to the next row.
       j.second->Execute("UPDATE Orders SET CustomerID=LAST_INSERT_ID() WHERE OrderID=" + order);
       j.second->Execute(
           "INSERT INTO OrderComponents (OrderItemID,Copies) SELECT OrderItemID,1 FROM OrderItems WHERE "
           "OrderID=" +
           order + " LIMIT 1");
       j.second->Execute("UPDATE PackPages SET OrderComponentID=LAST_INSERT_ID() WHERE PackPageID=" +
                         CStringToUtf8(page));
       EXPECT_TRUE(j.Impl().QueueDigitalDelivery(page));
       // The entry was added without an address; the one found now comes from the customer of the
       // order.
       EXPECT_EQ(j.ImplAgain().GetQueueEntry(page).Digital.Email, W(u"ann@example.com"));
       sql::Value queued;
       // Counts the rows of this order, so a page queued twice would fail as well.
       j.second->Execute("SELECT COUNT(*) FROM DigitalDeliveryQueue WHERE OrderID=" + order)
           ->GetScalar(queued);
       EXPECT_EQ(queued.ToInt(), 1);
     }},
    {"SelectPackSet",
     [](ContractJob& j) {
       j.Impl().SelectPackSet(u"2");
       EXPECT_EQ(j.Impl().GetSelectedPackSet(), W(u"2"));
     }},
    {"GetSelectedPackSet", [](ContractJob& j) { EXPECT_EQ(j.ImplAgain().GetSelectedPackSet(), W(u"")); }},
    {"SetQueueSort",
     [](ContractJob& j) {
       // Starts from the present sort and changes only the first key. Type, field and direction
       // are all checked, and the direction is set to false to differ from the usual ascending
       // order.
       CQueueSort sort = j.Impl().GetQueueSort();
       sort.keys[0].Type = CItemsSort::TYPE_FOLDER;
       sort.keys[0].Field = u"Room";
       sort.keys[0].Ascending = false;
       j.Impl().SetQueueSort(sort);
       const CObjectsSortKey back = j.ImplAgain().GetQueueSort().keys[0];
       EXPECT_EQ(back.Type, CItemsSort::TYPE_FOLDER);
       EXPECT_EQ(back.Field, W(u"Room"));
       EXPECT_FALSE(back.Ascending);
     }},
    {"GetQueueSort",
     [](ContractJob& j) {
       // Without any setting the first key must already have a type, and reading the job back must
       // give the same keys at each place.
       const CQueueSort sort = j.Impl().GetQueueSort();
       EXPECT_GT(sort.keys[0].Type, 0);
       const CQueueSort stored = j.ImplAgain().GetQueueSort();
       for (size_t k = 0; k < std::size(sort.keys); ++k) EXPECT_EQ(stored.keys[k], sort.keys[k]) << k;
     }},
    {"GetPacks",
     [](ContractJob& j) {
       // Only the pack of the prepared design is asked for; others may be in the list.
       std::set<std::string> names;
       for (const CPacks::Pack& pack : j.ImplAgain().GetPacks().GetPacks())
         names.insert(CStringToUtf8(pack.name));
       EXPECT_TRUE(names.count(CStringToUtf8(j.job.design))) << CStringToUtf8(j.job.design);
     }},
    {"HasPack",
     [](ContractJob& j) {
       // The packs of the designs the job found when it was opened.
       EXPECT_TRUE(j.ImplAgain().HasPack(j.job.design));
       EXPECT_FALSE(j.Impl().HasPack(u"no such pack"));
       // The empty name is no pack, unlike in HasNamedEntry below, where the empty name counts as
       // present.
       EXPECT_FALSE(j.Impl().HasPack(CString()));
     }},
    {"HasNamedEntry",
     [](ContractJob& j) {
       EXPECT_TRUE(j.Impl().HasNamedEntry(CString()));
       EXPECT_FALSE(j.Impl().HasNamedEntry(u"no such plate"));
     }},
    // What removing an image asks of the queues; a job file's queues answer, the job database
    // removes no queue page with an image.
    {"GetPrintQueues",
     [](ContractJob& j) {
       if (j.Database())
         EXPECT_TRUE(j.Impl().GetPrintQueues().empty());
       else
         EXPECT_EQ(AsSet(j.ImplAgain().GetPrintQueues()), AsSet(j.Impl().GetQueueNames()));
     }},
    {"GetQueuePagesUsing",
     [](ContractJob& j) {
       // The second page of the queue shows subject B, so a job file answers just that one.
       const CIdList pages =
           j.Impl().GetQueuePagesUsing(j.job.queue, CTypedObjectID(OBJECT_KIND_SUBJECT, j.subjectB));
       EXPECT_EQ(AsSet(pages), j.Database() ? std::set<std::string>{} : Ids({j.job.queuePages[1]}));
     }},
};

}  // namespace contract_composites

// The spans point into constant arrays that last as long as the program, so callers may keep them.
// Their length follows the array, and a new entry there is enough to add a case.
std::span<const ContractCase> ContractCompositeCases() { return contract_composites::kCompositeCasesList; }
std::span<const ContractCase> ContractGraphicCases() { return contract_composites::kGraphicCasesList; }
std::span<const ContractCase> ContractQueueSettingCases() {
  return contract_composites::kQueueSettingCasesList;
}
