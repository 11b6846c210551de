// Nothing lost: one table of values, every record kind of a job set away from its default, written
// through the document and read back from the job as stored: the job file reopened, the database
// job from a second connection (also after its field sets changed), and the database job carried
// into a job file and back. A value that does not come back fails with its record and field.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../composites/compositelayouts.h"
#include "core/pathutils.h"
#include "document/chromakey.h"
#include "document/documentvoj.h"
#include "document/imageevents.h"
#include "document/imageslist.h"
#include "imaging/raster.h"
#include "orders/packs.h"
#include "pages/infosource/graphic.h"
#include "registry/profile.h"
#include "roundtripjob.h"
#include "storage/storage.h"

namespace {

using R = RoundTripJob;

// The T overloads bring text of different types to one UTF-8 std::string, so a value read back can
// be compared with the plain literals in the table and printed by a failing check.
std::string T(const CString& text) { return CStringToUtf8(text); }
std::string T(const char16_t* text) { return CStringToUtf8(CString(text)); }
std::string T(const _variant_t& value) {
  _variant_t text;
  // Tested before the conversion, because VariantChangeType turns VT_EMPTY into an empty string;
  // without this line a value that is absent would look the same as a stored empty text.
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) return "<none>";
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || !text.bstrVal) return "<none>";
  return CStringToUtf8(CString(text.bstrVal));
}
// Three fixed decimals hide rounding noise: 0.25 + 0.1 is not exactly 0.35 in binary but prints as
// "0.350". A difference that vanishes at three decimals is not noticed.
std::string N(double value) {
  std::ostringstream out;
  out << std::fixed << std::setprecision(3) << value;
  return out.str();
}
// Each tag is followed by ";", also the last one, so no tags give "" and two give
// "proofed;retake;". The tags come in the set's own iteration order, which the expected texts
// follow.
std::string Tags(const CTagSet& tags) {
  std::string all;
  for (const CString& tag : tags) all += T(tag) + ";";
  return all;
}
// The value of the named field in a record's values.
std::string Detail(R& j, CTheDocument& d, int kind, const char16_t* field, const CDetailValues& values) {
  const CString id = j.FieldId(d, kind, field);
  if (id.IsEmpty()) return "<no field>";
  return T(_variant_t(values.GetValue(id)));
}
// Takes its field id from j.Doc(), the document being written, so the result is meant for the
// write functions; the read functions go through Detail with their own document.
CDetailValues Value(R& j, int kind, const char16_t* field, const char16_t* value) {
  CDetailValues values;
  values.SetValue(j.FieldId(j.Doc(), kind, field), _variant_t(value));
  return values;
}
std::string FolderName(CTheDocument& d, const CObjectID& folder) {
  return folder.IsEmpty() ? "<none>" : T(d.GetImpl()->GetFolderName(folder));
}
// The names pass through a std::set, which sorts them and merges equal ones. The order of the ids
// in the list therefore never decides a comparison.
std::string FolderNames(CTheDocument& d, const CIdList& folders) {
  std::set<std::string> names;
  for (const CObjectID& folder : folders) names.insert(FolderName(d, folder));
  std::string all;
  for (const std::string& name : names) all += name + ";";
  return all;
}
CTypedObjectID AnnObject(R& j, CTheDocument& d) {
  return CTypedObjectID(OBJECT_KIND_SUBJECT, j.Subject(d, j.keys.ann));
}
CTypedObjectID FamilyObject(R& j, CTheDocument& d) {
  return CTypedObjectID(OBJECT_KIND_FAMILY, j.Family(d, j.keys.family));
}
// The pages of the "Proofs" queue are searched for Ann's, and the layout name picks the one
// wanted. This works because the queue row gives its two pages different layouts. An empty id
// means no such page.
CObjectID QueuePage(R& j, CTheDocument& d, const char16_t* layout) {
  const CObjectID queue = j.Queue(d, u"Proofs");
  for (const CObjectID& page : d.GetImpl()->FindQueuePages(queue, AnnObject(j, d), CTypedObjectID()))
    if (d.GetImpl()->GetQueueEntry(page).Layout == layout) return page;
  return CObjectID();
}

// One bit for each way, so that a row can name several ways in one mask. Compare and Write skip a
// row when its mask and the bit of the current way have nothing in common.
constexpr unsigned Way(RoundTripWay way) { return 1u << unsigned(way); }
// Five bits, for enumerator values 0 to 4. A further way with the value 5 would have the bit 0x20,
// and rows with this default mask would be skipped for it until the constant is widened.
constexpr unsigned kAllWays = 0x1F;
// The arrangement of a composite's members is a cache of the job database's; a job file keeps none
// and the arrangement is found again from the members.
constexpr unsigned kDatabaseWays = Way(RoundTripWay::Database) | Way(RoundTripWay::FieldSetsChanged);

// One row of the table. Write runs the write functions of the rows in table order before any read,
// so the expected text describes the finished job, not the state right after the row. For example,
// the first folder row renames the room, and later rows expect "Room 9B" as the folder of Ann and
// of her family.
struct Case {
  const char* record;
  // Record and field together are the row's name. kNotKept and the fixture's list of held values
  // refer to rows by these exact texts, so they have to be unique and a rename has to be made in
  // those places too.
  const char* field;
  std::function<void(R&)> write;
  std::function<std::string(R&, CTheDocument&)> read;
  std::string expected;
  // The ways that keep the value; a value of one back end only is checked on that one.
  unsigned ways = kAllWays;
};

// Shorthands for the writing side.
CTheDocumentImpl& W(R& j) { return j.Impl(); }
// The helpers with one parameter find the record in the document being written. They look it up
// from its key on each call instead of keeping an id.
CObjectID Ann(R& j) { return j.Subject(j.Doc(), j.keys.ann); }
CObjectID Room(R& j) { return j.Folder(j.Doc(), j.keys.room); }
CObjectID School(R& j) { return j.Folder(j.Doc(), j.keys.school); }
CObjectID Fam(R& j) { return j.Family(j.Doc(), j.keys.family); }
CObjectID Portrait(R& j) { return j.Image(j.Doc(), j.keys.portrait); }
// And the reading side.
CObjectID Ann(R& j, CTheDocument& d) { return j.Subject(d, j.keys.ann); }
// The helpers with a second parameter find the same key in the document passed in. That lets one
// read function serve both the job still being written and the job reopened from storage, without
// taking an id from one to the other.
CObjectID Room(R& j, CTheDocument& d) { return j.Folder(d, j.keys.room); }
CObjectID School(R& j, CTheDocument& d) { return j.Folder(d, j.keys.school); }
CObjectID Fam(R& j, CTheDocument& d) { return j.Family(d, j.keys.family); }
CObjectID Portrait(R& j, CTheDocument& d) { return j.Image(d, j.keys.portrait); }
CTheDocumentImpl& I(CTheDocument& d) { return *d.GetImpl(); }

// A layout of two items with "Ann" at the given frame; tweaks are read back by applying them to
// layouts of the design's frames.
const comptest::Frame kDesignFrame{4, 0, 0, 1, 1, 0};
// The second item stays at the design frame, so a layout made here differs from the design in the
// frame of "Ann" alone.
CComPtr<IUnknown> TweakLayout(const comptest::Frame& ann) {
  return comptest::MakeLayout({{u"Ann", ann}, {u"other", kDesignFrame}});
}
// Tweaks are read by their effect: they are applied to two fresh layouts and the frame of "Ann" is
// printed for the still one, then the rotated one. Without tweaks both come out as the design
// frame, "4 0.000 0.000 1.000 1.000 0.000;" twice. A null code means the default version.
std::string AppliedTweaks(R& j, CTheDocument& d, const char16_t* code) {
  const CObjectID composite = I(d).FindCompositeByKey(j.keys.composite);
  if (composite.IsEmpty()) return "<no composite>";
  // A version is found by its code, since its key may differ after a job file was reopened. The
  // default version is addressed by the empty key.
  const CString key = code ? I(d).GetCompositeVersions(composite).FindKeyByCode(code) : CString();
  if (code && key.IsEmpty()) return "<no version>";
  // Both layouts start from the design frame on each call, because ApplyCompositeTweaks changes
  // them in place and earlier results must not add up.
  auto still = TweakLayout(kDesignFrame);
  auto rotated = TweakLayout(kDesignFrame);
  I(d).ApplyCompositeTweaks({composite, key}, still, rotated);
  std::string text;
  for (IUnknown* layout : {still.p, rotated.p}) {
    const comptest::Frame f = comptest::RecordOf(layout, u"Ann").frame;
    text += std::to_string(f.units) + " " + N(f.x) + " " + N(f.y) + " " + N(f.width) + " " + N(f.height) +
            " " + N(f.angle) + ";";
  }
  return text;
}

// The table is built once, on the first call, and shared by the tests of the program. Its order
// matters: rows use what earlier rows made, such as the queue "Proofs" or the view-independent
// crop. A row with an empty write function checks something that the job's setup or an earlier row
// put there.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      // ----- the job -----
      {"job", "details", [](R& j) { W(j).SetJobDetails(Value(j, R::kJob, u"Season", u"Spring 2027")); },
       [](R& j, CTheDocument& d) { return Detail(j, d, R::kJob, u"Season", I(d).GetJobDetails()); },
       "Spring 2027"},
      {"job", "tags",
       [](R& j) {
         W(j).SetJobTags({u"proofed", u"retake"});
       },
       [](R&, CTheDocument& d) { return Tags(I(d).GetJobTags()); }, "proofed;retake;"},
      {"job", "notes", [](R& j) { W(j).SetJobNotes(u"Bring the blue backdrop"); },
       [](R&, CTheDocument& d) { return T(I(d).GetJobNotes()); }, "Bring the blue backdrop"},
      {"job", "pre-paid", [](R& j) { W(j).SetPrePaid(false); },
       [](R&, CTheDocument& d) { return std::to_string(I(d).IsPrePaid()); }, "0"},
      {"job", "colour profile of individual images", [](R& j) { W(j).SetColorSpace(3, kIndividualImages); },
       [](R&, CTheDocument& d) { return std::to_string(I(d).GetColorProfile(kIndividualImages)); }, "3"},
      {"job", "height chart",
       [](R& j) {
         HeightSettings chart;
         chart.heightCode1 = u'A';
         chart.height1 = u"120";
         chart.heightCode2 = u'Z';
         chart.height2 = u"180";
         W(j).SetHeightSettings(chart);
       },
       [](R&, CTheDocument& d) {
         const HeightSettings chart = I(d).GetHeightSettings();
         // The codes are characters but print as numbers, directly followed by their heights: 'A'
         // is 65 and has the height 120, giving "65120", and 'Z' is 90 with 180, giving "90180".
         return std::to_string(chart.heightCode1) + T(chart.height1) + " " +
                std::to_string(chart.heightCode2) + T(chart.height2);
       },
       "65120 90180"},
      {"job", "identified look-ups",
       [](R& j) { W(j).AddIdentifiedLookup(u"TICKET-77", CTypedObjectID(OBJECT_KIND_SUBJECT, Ann(j))); },
       [](R& j, CTheDocument& d) {
         const CIdentifiedLookups lookups = I(d).GetIdentifiedLookups();
         auto found = lookups.find(u"TICKET-77");
         if (found == lookups.end()) return std::string("<none>");
         // The kind is printed as a number, and the id is compared with the id Ann has in the
         // document being read. A look-up that comes back pointing at another record gives "?"
         // instead of "Ann".
         return std::to_string(found->second.kind) + " " + T(found->second.id == Ann(j, d) ? u"Ann" : u"?");
       },
       "2 Ann"},
      // ----- folders -----
      {"folder", "name", [](R& j) { W(j).RenameFolder(Room(j), u"Room 9B"); },
       [](R& j, CTheDocument& d) { return FolderName(d, Room(j, d)); }, "Room 9B"},
      {"folder", "parent", [](R&) {},
       [](R& j, CTheDocument& d) { return FolderName(d, I(d).GetFolderParent(Room(j, d))); }, "School"},
      {"folder", "details",
       [](R& j) { W(j).SetFolderDetails(Room(j), Value(j, R::kFolder, u"Room", u"B12")); },
       [](R& j, CTheDocument& d) {
         return Detail(j, d, R::kFolder, u"Room", I(d).GetFolderDetails(Room(j, d)));
       },
       "B12"},
      {"folder", "tags",
       [](R& j) {
         W(j).SetFolderTags(Room(j), {u"east", u"wing"});
       },
       [](R& j, CTheDocument& d) { return Tags(I(d).GetFolderTags(Room(j, d))); }, "east;wing;"},
      {"folder", "exclude online", [](R& j) { W(j).SetFolderExcludeOnline(Room(j), 1); },
       [](R& j, CTheDocument& d) { return std::to_string(I(d).GetFolderExcludeOnline(Room(j, d))); }, "1"},
      // ----- subjects -----
      {"subject", "label", [](R& j) { W(j).SetItemLabels(Ann(j), u"Ann Lee"); },
       [](R& j, CTheDocument& d) { return T(I(d).GetItemName(Ann(j, d))); }, "Ann Lee"},
      {"subject", "details",
       [](R& j) {
         CDetailValues values = Value(j, R::kSubject, u"First name", u"Ann");
         values.SetValue(j.FieldId(j.Doc(), R::kSubject, u"Grade"), _variant_t(u"4"));
         W(j).SetItemDetails(Ann(j), values);
       },
       [](R& j, CTheDocument& d) {
         const CDetailValues values = I(d).GetItemDetails(Ann(j, d));
         return Detail(j, d, R::kSubject, u"First name", values) + "/" +
                Detail(j, d, R::kSubject, u"Grade", values) + "/" +
                Detail(j, d, R::kSubject, u"Last name", values);
       },
       "Ann/4/<none>"},
      {"subject", "home folder", [](R&) {},
       [](R& j, CTheDocument& d) { return FolderName(d, I(d).GetItemFolder(Ann(j, d))); }, "Room 9B"},
      {"subject", "further folders", [](R& j) { W(j).AddItemFolder(Ann(j), School(j)); },
       // The job file lists the home folder among them, the job database does not.
       [](R& j, CTheDocument& d) {
         CIdList further = I(d).GetItemFolders(Ann(j, d));
         // Taking the home folder out leaves the same list for both kinds of storage, so one
         // expected text serves all the ways.
         std::erase(further, I(d).GetItemFolder(Ann(j, d)));
         return FolderNames(d, further);
       },
       "School;"},
      {"subject", "relationship", [](R& j) { W(j).SetItemRelationship(Ann(j), School(j), u"Coach"); },
       [](R& j, CTheDocument& d) { return T(I(d).GetItemRelationship(Ann(j, d), School(j, d))); }, "Coach"},
      // ----- families and sets -----
      {"family set", "name",
       [](R& j) { W(j).RenameFamilySet(j.FamilySet(j.Doc(), u"Siblings"), u"Brothers"); },
       [](R& j, CTheDocument& d) { return std::to_string(!j.FamilySet(d, u"Brothers").IsEmpty()); }, "1"},
      {"family", "set", [](R&) {},
       [](R& j, CTheDocument& d) { return T(I(d).GetFamilySetName(I(d).GetFamilySet(Fam(j, d)))); },
       "Brothers"},
      {"family", "name", [](R& j) { W(j).RenameFamily(Fam(j), u"Lee-Park"); },
       [](R& j, CTheDocument& d) { return T(I(d).GetFamilyName(Fam(j, d))); }, "Lee-Park"},
      {"family", "label", [](R& j) { W(j).SetFamilyLabels(Fam(j), u"The Lees"); },
       [](R& j, CTheDocument& d) { return T(I(d).GetFamilyRecord(Fam(j, d)).Label); }, "The Lees"},
      {"family", "details",
       [](R& j) { W(j).SetFamilyDetails(Fam(j), Value(j, R::kFamily, u"Phone", u"555 0101")); },
       [](R& j, CTheDocument& d) {
         return Detail(j, d, R::kFamily, u"Phone", I(d).GetFamilyDetails(Fam(j, d)));
       },
       "555 0101"},
      {"family", "tags", [](R& j) { W(j).SetFamilyTags(Fam(j), {u"twins"}); },
       [](R& j, CTheDocument& d) { return Tags(I(d).GetFamilyTags(Fam(j, d))); }, "twins;"},
      {"family", "home folder", [](R&) {},
       [](R& j, CTheDocument& d) { return FolderName(d, I(d).GetFamilyFolder(Fam(j, d))); }, "Room 9B"},
      {"family", "further folders", [](R& j) { W(j).AddFamilyFolder(Fam(j), School(j)); },
       [](R& j, CTheDocument& d) { return FolderNames(d, I(d).GetFamilyFolders(Fam(j, d))); }, "School;"},
      {"family", "members",
       [](R& j) {
         // Ann has to be a member before the next row can give her an order and a responsibility
         // within this family.
         W(j).AddFamilyMember(Fam(j), Ann(j));
         W(j).AddFamilyMember(Fam(j), j.Subject(j.Doc(), j.keys.bob));
       },
       // Members are a set; their order is the member order below.
       [](R& j, CTheDocument& d) {
         std::set<std::string> names;
         for (const CObjectID& member : I(d).GetFamilyMembers(Fam(j, d)))
           names.insert(T(I(d).GetItemName(member)));
         std::string all;
         for (const std::string& name : names) all += name + ";";
         return all;
       },
       "Ann Lee;Bob;"},
      {"family", "member order and responsibility",
       [](R& j) {
         // Only Ann gets member data. It reads back as the sort order text, a space and the flag
         // as a digit: "2 1".
         FamilyMemberInfo info;
         info.SortOrder = u"2";
         info.Responsibility = true;
         W(j).SetFamilyMemberOrder(Fam(j), Ann(j), info);
       },
       [](R& j, CTheDocument& d) {
         const FamilyMemberInfo info = I(d).GetFamilyMemberInfo(Fam(j, d), Ann(j, d));
         return T(info.SortOrder) + " " + std::to_string(info.Responsibility);
       },
       "2 1"},
      // ----- images -----
      {"image", "file", [](R&) {},
       [](R& j, CTheDocument& d) {
         const CString path = I(d).GetImageName(Portrait(j, d));
         // Only the last folder and the file name are compared, so the place of the job's
         // directory has no influence. The display name follows after a space.
         return T(PathGetFileName(PathGetFolder(path))) + "/" + T(PathGetFileName(path)) + " " +
                T(I(d).GetImageDisplayName(Portrait(j, d), false));
       },
       "photos/ann.jpg ann"},
      {"image", "picture", [](R&) {},
       [](R& j, CTheDocument& d) {
         CComPtr<yvoImage::IRaster> picture = I(d).GetImageOriginal(Portrait(j, d));
         if (!picture) return std::string("<none>");
         const QImage pixels = yvoImage::CRaster::FromInterface(picture)->Pixels();
         // Inside the photograph's coloured patch.
         const QColor patch = pixels.pixelColor(pixels.width() / 8 + 2, pixels.height() / 8 + 2);
         // The picture is 48 by 60, so the sampled pixel is (48/8+2, 60/8+2), that is (8, 9) with
         // whole-number division. Colours are tested by range, because the picture comes from a
         // JPEG file and lossy compression can shift exact values.
         return std::to_string(pixels.width()) + "x" + std::to_string(pixels.height()) + " " +
                (patch.red() > 100 && patch.green() < 60 && patch.blue() < 60 ? "dark red" : "?");
       },
       "48x60 dark red"},
      {"image", "picture without a file",
       [](R& j) {
         // The source carries a raster and no file name, so the pixels have to be stored with the
         // job itself. The read has no path to fall back on.
         CImageFileSource source;
         source.raster = R::Plain(10, 8, Qt::blue);
         // The image is found again through this key, which exists only after the write function
         // has run. The read therefore needs the same RoundTripJob whose keys were filled here.
         j.keys.fileless =
             W(j).EnsureImageKey(W(j).ImportImage(kIndividualImages, -1, source, 0, IcmSettings()));
       },
       [](R& j, CTheDocument& d) {
         const CObjectID image = j.Image(d, j.keys.fileless);
         // A lost record and a record that lost its pixels give different texts, so a failure
         // tells which of the two happened.
         if (image.IsEmpty()) return std::string("<no image>");
         CComPtr<yvoImage::IRaster> picture = I(d).GetImageOriginal(image);
         if (!picture) return std::string("<none>");
         const QImage pixels = yvoImage::CRaster::FromInterface(picture)->Pixels();
         const QColor centre = pixels.pixelColor(pixels.width() / 2, pixels.height() / 2);
         return std::to_string(pixels.width()) + "x" + std::to_string(pixels.height()) + " " +
                (centre.blue() > 150 && centre.red() < 80 && centre.green() < 80 ? "blue" : "?");
       },
       "10x8 blue"},
      {"image", "crop",
       [](R& j) { W(j).SetImageCropScale(Portrait(j), CCropScale(0.25, -0.5, 1.5), CString()); },
       [](R& j, CTheDocument& d) {
         const CCropScale c = I(d).GetImageCropScale(Portrait(j, d), CString());
         return N(c.CropX) + " " + N(c.CropY) + " " + N(c.Scale);
       },
       "0.250 -0.500 1.500"},
      {"image", "view and its crop",
       [](R& j) {
         // The view's crop is given relative to the image's own crop from the row before. The two
         // are seen combined when the crop is read for this view.
         const CObjectID view = W(j).AddImageView(u"Close");
         W(j).SetImageViewCropScale(Portrait(j), view, CCropScale(0.1, 0.2, 1.2));
       },
       [](R& j, CTheDocument& d) {
         const auto views = I(d).GetImageViews();
         const auto found = views.find(u"Close");
         if (found == views.end() || found->second.IsEmpty()) return std::string("<no view>");
         // Asking with a view returns the image's crop and the view's crop combined: the offsets
         // add up, 0.25 + 0.1 = 0.35 and -0.5 + 0.2 = -0.3, and the scales multiply, 1.5 * 1.2 =
         // 1.8. A change to the crop row changes this expected text as well.
         const CCropScale c = I(d).GetImageCropScale(Portrait(j, d), found->second);
         return N(c.CropX) + " " + N(c.CropY) + " " + N(c.Scale);
       },
       "0.350 -0.300 1.800"},
      {"image", "colour correction",
       [](R& j) { W(j).SetImageColorCorrect(Portrait(j), CColorCorrect(1, -2, 3, 4, -5, 6)); },
       [](R& j, CTheDocument& d) {
         // The six values differ from one another and some are negative, so two fields that were
         // swapped or a lost sign would show in the text.
         const CColorCorrect c = I(d).GetImageColorCorrect(Portrait(j, d));
         return std::to_string(c.red) + " " + std::to_string(c.green) + " " + std::to_string(c.blue) + " " +
                std::to_string(c.intensity) + " " + std::to_string(c.contrast) + " " +
                std::to_string(c.saturation);
       },
       "1 -2 3 4 -5 6"},
      {"image", "chroma key",
       [](R& j) {
         // Keyed by a profile: the job database keeps no parametric keys.
         CChromaKey key;
         key.Mode = 1;
         key.On = true;
         key.Profile = "Green screen";
         key.Opaque = {{1, 2, 3, 40, 50}};
         key.Garbage = {{0, 0, 0, 5, 5}};
         W(j).SetImageChromaKey(Portrait(j), key);
       },
       [](R& j, CTheDocument& d) {
         const CChromaKey k = I(d).GetImageChromaKey(Portrait(j, d));
         // The leading "11" is the mode followed by the on flag. The areas are formatted by the
         // same function that builds the expected text, so this row tests the stored areas and not
         // how they are written out.
         return std::to_string(k.Mode) + std::to_string(k.On) + " " + k.Profile.GetString() + " " +
                FormatChromaAreas(k.Opaque).GetString() + " " + FormatChromaAreas(k.Garbage).GetString();
       },
       "11 Green screen " + std::string(FormatChromaAreas({{1, 2, 3, 40, 50}}).GetString()) + " " +
           FormatChromaAreas({{0, 0, 0, 5, 5}}).GetString()},
      {"image", "rotation", [](R& j) { W(j).SetImageRotation(Portrait(j), 90); },
       [](R& j, CTheDocument& d) { return std::to_string(I(d).GetImageRotation(Portrait(j, d))); }, "90"},
      {"image", "marks",
       [](R& j) {
         W(j).SetImageMarks(Portrait(j), CImageMark{0.2, true}, CImageMark{0.9, true}, CImageMark{});
       },
       [](R& j, CTheDocument& d) {
         CImageMark head, feet, navel;
         I(d).GetImageMarks(Portrait(j, d), head, feet, navel);
         // The presence flag follows the number without a space, so 0.2 and present reads
         // "0.2001", and 0.9 reads "0.9001". The navel mark was set to a default one, and just its
         // absence is printed.
         return N(head.Value) + std::to_string(head.Present) + " " + N(feet.Value) +
                std::to_string(feet.Present) + " " + std::to_string(navel.Present);
       },
       "0.2001 0.9001 0"},
      {"image", "off, tagged and in lab",
       [](R& j) {
         W(j).SetImageOff(Portrait(j), true);
         W(j).SetImageTagged(Portrait(j), true);
         W(j).SetImageInLab(Portrait(j), true);
       },
       [](R& j, CTheDocument& d) {
         const CImageRecord r = I(d).GetImageRecord(Portrait(j, d));
         // Each flag is masked and compared with zero to give a plain 0 or 1, whatever bit it
         // occupies. A lost flag shows by its position, for example "101" when the tag is gone.
         return std::to_string((r.Flags & CImageRecord::IsOff) != 0) +
                std::to_string((r.Flags & CImageRecord::IsTagged) != 0) +
                std::to_string((r.Flags & CImageRecord::IsInLab) != 0);
       },
       "111"},
      {"image", "preference", [](R& j) { W(j).SetImagePreference2(Portrait(j)); },
       [](R& j, CTheDocument& d) { return std::to_string(I(d).IsImagePreference2(Portrait(j, d))); }, "1"},
      {"image", "mask",
       [](R& j) {
         // The mask is added first because SetImageMask needs the string that AddMask returns.
         // Assigning a mask and switching it on are separate values, and both are read back.
         const CString mask = W(j).AddMask(R::Plain(40, 50, QColor(128, 128, 128)), u"oval.png");
         W(j).SetImageMask(Portrait(j), mask);
         W(j).SetImageMaskOn(Portrait(j), true);
       },
       [](R& j, CTheDocument& d) {
         const CObjectID image = Portrait(j, d);
         const CObjectID mask = I(d).GetImageMask(image);
         return std::to_string(I(d).GetImageMaskOn(image)) + " " +
                (mask.IsEmpty() ? std::string("<none>") : T(I(d).GetMaskCode(mask)));
       },
       "1 oval.png"},
      {"image", "background",
       [](R& j) {
         // The same pattern as the mask: the background is added, assigned through the returned
         // string and then switched on.
         const CString background = W(j).AddBackgroundImage(R::Plain(16, 16, Qt::blue), u"Blue", nullptr);
         W(j).SetImageBackground(Portrait(j), background);
         W(j).SetImageBackgroundOn(Portrait(j), true);
       },
       [](R& j, CTheDocument& d) {
         const CObjectID image = Portrait(j, d);
         const CObjectID background = I(d).GetImageBackground(image);
         return std::to_string(I(d).GetImageBackgroundOn(image)) + " " +
                (background.IsEmpty() ? std::string("<none>") : T(I(d).GetBackgroundCode(background)));
       },
       "1 Blue"},
      {"image", "pose", [](R& j) { W(j).SetImagePose(Portrait(j), u"Smiling"); },
       [](R& j, CTheDocument& d) {
         // The poses are joined as a whole list, so a pose that came back twice or an extra one
         // fails the row just as a missing one does.
         std::string poses;
         for (const CString& pose : I(d).GetImagePoses(Portrait(j, d))) poses += T(pose) + ";";
         return poses;
       },
       "Smiling;"},
      {"image", "details",
       [](R& j) { W(j).SetImageDetails(Portrait(j), Value(j, R::kImage, u"Expression", u"Smile")); },
       [](R& j, CTheDocument& d) {
         return Detail(j, d, R::kImage, u"Expression", I(d).GetImageDetailFields(Portrait(j, d)));
       },
       "Smile"},
      {"image", "match",
       [](R& j) {
         // The image is already matched to Ann at this point; the row changes the existing match
         // by making it locked and primary.
         const CString match = W(j).GetImageMatch(Portrait(j));
         W(j).SetMatchLocked(match, true);
         W(j).SetMatchPrimary(match, true);
       },
       [](R& j, CTheDocument& d) {
         const CString match = I(d).GetImageMatch(Portrait(j, d));
         // The subject is reached through the match, so its name reads "Ann Lee" from the earlier
         // label row. The two digits are locked and then primary.
         return T(I(d).GetItemName(I(d).GetMatchSubject(match))) + " " +
                std::to_string(I(d).IsMatchLocked(match)) + std::to_string(I(d).IsMatchPrimary(match));
       },
       "Ann Lee 11"},
      {"image", "folder match", [](R&) {},
       [](R& j, CTheDocument& d) {
         // This image is matched to a folder instead of a subject, and the folder's present name
         // is read through the match.
         return FolderName(d, I(d).GetMatchFolder(I(d).GetImageMatch(j.Image(d, j.keys.classImage))));
       },
       "Room 9B"},
      // ----- groups, composites, graphics -----
      {"group", "description, copies, images and names",
       [](R& j) {
         const CObjectID group = W(j).FindGroupByKey(j.keys.group);
         W(j).SetGroupDescription(group, {u"Room 9 together", u"Wide"});
         // Three different numbers, printed side by side as "231", so an exchange between the
         // three copy fields would show.
         CGroupCopies copies;
         copies.CopiesFrom = 2;
         copies.ExplicitCopies = 3;
         copies.ExtraCopies = 1;
         W(j).SetGroupCopies(group, copies);
         W(j).SetGroupImages(group,
                             {CGroupImage{j.Image(j.Doc(), j.keys.classImage), u"front row", CObjectID()}});
         CGroupNames names;
         // AddRow returns the index under which the names of the row are added, so the row has to
         // exist before its names.
         const int row = names.AddRow(u"Front", 1);
         CGroupNames::Name name;
         name.Type = CGroupNames::NAME_SUBJECT;
         name.Subject = Ann(j);
         name.Prefix = u"(";
         names.AddName(row, name);
         W(j).SetGroupNames(group, names);
       },
       [](R& j, CTheDocument& d) {
         const CObjectID group = I(d).FindGroupByKey(j.keys.group);
         if (group.IsEmpty()) return std::string("<no group>");
         const CGroupDescription description = I(d).GetGroupDescription(group);
         const CGroupCopies copies = I(d).GetGroupCopies(group);
         const CGroupImages images = I(d).GetGroupImages(group);
         const CGroupNames names = I(d).GetGroupNames(group);
         // The text is put together in the order of the calls above: description and sub type, the
         // three copy numbers and the folder, then the images, then the name rows. With the data
         // written here it ends in " Front:(Ann Lee", where "(" is the prefix of the name.
         std::string text = T(description.Description) + "/" + T(description.SubType) + " " +
                            std::to_string(copies.CopiesFrom) + std::to_string(copies.ExplicitCopies) +
                            std::to_string(copies.ExtraCopies) + " " + FolderName(d, I(d).GetGroupFolder(group)) +
                            " ";
         // The image is recognised by its key, because the id in the list belongs to the document
         // being read. An image other than the class image prints "?".
         for (const CGroupImage& image : images)
           text += T(I(d).GetImageKey(image.ImageID) == j.keys.classImage ? u"room image" : u"?") + ":" +
                   T(image.Description) + ";";
         for (int row = 0; row < names.GetRowCount(); ++row) {
           text += " " + T(names.GetRow(row).Description);
           for (int n = 0; n < names.GetNameCount(row); ++n)
             text +=
                 ":" + T(names.GetName(row, n).Prefix) + T(I(d).GetItemName(names.GetName(row, n).Subject));
         }
         return text;
       },
       "Room 9 together/Wide 231 Room 9B room image:front row; Front:(Ann Lee"},
      // A job file taken into the database keeps its versions' own name formats.
      {"group", "version name formats",
       [](R& j) {
         const CObjectID group = W(j).FindGroupByKey(j.keys.group);
         CGroupVersions versions;
         // The base version is taken over from the group and just its name format is changed, so
         // its other settings survive. The further versions start from an empty list.
         versions.Base = W(j).GetGroupVersions(group).Base;
         versions.Base.NameFormat = u"%L, %F";
         CGroupVersion second;
         second.Code = u"BW";
         second.NameFormat = u"%F";
         versions.AddVersion(second);
         W(j).SetGroupVersions(group, versions);
       },
       [](R& j, CTheDocument& d) {
         const CObjectID group = I(d).FindGroupByKey(j.keys.group);
         if (group.IsEmpty()) return std::string("<no group>");
         const CGroupVersions versions = I(d).GetGroupVersions(group);
         std::string text = T(versions.Base.NameFormat);
         // The version keys serve to walk the list in order but are not printed. Codes and formats
         // alone are compared, giving "%L, %F" for the base and "|BW:%F" for the second version.
         for (int32_t key : versions.Order)
           text += "|" + T(versions.GetVersion(key).Code) + ":" + T(versions.GetVersion(key).NameFormat);
         return text;
       },
       "%L, %F|BW:%F"},
      {"composite", "arrangement",
       [](R& j) { W(j).SetCompositeArrangement(j.keys.composite, u"rows=2;gap=0.1"); },
       [](R& j, CTheDocument& d) { return T(I(d).GetCompositeArrangement(j.keys.composite)); },
       "rows=2;gap=0.1", kDatabaseWays},
      {"composite", "description and members",
       [](R& j) {
         const CObjectID composite = W(j).FindCompositeByKey(j.keys.composite);
         W(j).SetCompositeDescription(composite, {u"Class of 2027", u"Panorama"});
       },
       [](R& j, CTheDocument& d) {
         const CObjectID composite = I(d).FindCompositeByKey(j.keys.composite);
         if (composite.IsEmpty()) return std::string("<no composite>");
         const CCompositeDescription description = I(d).GetCompositeDescription(composite);
         std::string text = T(description.first) + "/" + T(description.second) + " ";
         // The members were not set by this row; they come from the job's setup and are printed in
         // the order the composite holds them.
         for (const CObjectID& subject : I(d).GetCompositeItems(composite).IncludedSubjects)
           text += T(I(d).GetItemName(subject)) + ";";
         return text;
       },
       "Class of 2027/Panorama Ann Lee;"},
      {"composite", "tweaks of the default version",
       [](R& j) {
         const CObjectID composite = W(j).FindCompositeByKey(j.keys.composite);
         // Only a version with settings is stored in the job database, and only it holds tweaks.
         CCompositeVersions versions = W(j).GetCompositeVersions(composite);
         versions.base.Description = u"Main";
         W(j).SetCompositeVersions(composite, versions);
         // The layouts come in pairs, design and changed, first for the still layout and then for
         // the rotated one. The read gives the two changed frames in that order: 1.5 and 2 as the
         // still position, then 0.25 and 0.5 with the angle 0.125 as the rotated one.
         W(j).SetCompositeTweaks({composite, CString()}, TweakLayout(kDesignFrame),
                                 TweakLayout({4, 1.5, 2, 1, 1, 0}), TweakLayout(kDesignFrame),
                                 TweakLayout({3, 0.25, 0.5, 2, 2, 0.125}));
       },
       [](R& j, CTheDocument& d) { return AppliedTweaks(j, d, nullptr); },
       "4 1.500 2.000 1.000 1.000 0.000;3 0.250 0.500 2.000 2.000 0.125;"},
      // A job file stores no version keys; the tweaks of the second version stay with it, and the
      // first keeps none.
      {"composite", "tweaks of a keyed version",
       [](R& j) {
         const CObjectID composite = W(j).FindCompositeByKey(j.keys.composite);
         CCompositeVersions versions = W(j).GetCompositeVersions(composite);
         CComposite first, keyed;
         first.Code = u"A";
         keyed.Code = u"B";
         // While writing, key and code are the same text, so the tweaks below can name the version
         // "B" directly. The read starts from the code and asks for the key.
         versions.AddVersion(u"A", first);
         versions.AddVersion(u"B", keyed);
         W(j).SetCompositeVersions(composite, versions);
         // The null pair leaves the still layout without a change, so version B reads as the
         // design frame for still and as "2 1.000 1.000 3.000 3.000 0.000" for rotated.
         W(j).SetCompositeTweaks({composite, u"B"}, nullptr, nullptr, TweakLayout(kDesignFrame),
                                 TweakLayout({2, 1, 1, 3, 3, 0}));
       },
       [](R& j, CTheDocument& d) { return AppliedTweaks(j, d, u"A") + " " + AppliedTweaks(j, d, u"B"); },
       "4 0.000 0.000 1.000 1.000 0.000;4 0.000 0.000 1.000 1.000 0.000; "
       "4 0.000 0.000 1.000 1.000 0.000;2 1.000 1.000 3.000 3.000 0.000;"},
      {"graphic", "picture and source",
       [](R& j) {
         const CString source(u"/art/logo.png");
         W(j).AddGraphic(CGraphic(R::Plain(6, 4, Qt::red), RECT{}), &source);
       },
       [](R&, CTheDocument& d) {
         std::string text;
         // A graphic's name comes back as the path it was added from. The whole list is printed,
         // so a graphic that was stored twice would fail the row.
         for (const CString& key : I(d).GetAllGraphics()) text += T(I(d).GetGraphicName(key)) + ";";
         return text;
       },
       "/art/logo.png;"},
      // ----- offers, orders, pre-orders, payments -----
      {"offer", "description and packages",
       [](R& j) {
         COffer offer;
         offer.Valid = true;
         // The keys are derived from the job's order key. The order row builds the same package
         // key "RT-PKG-" plus the order key for its item, so the two rows have to be changed
         // together.
         offer.OfferKey = u"RT-OFFER-" + j.keys.orderKey;
         offer.Code = u"SPRING";
         offer.Description = u"Spring portraits";
         offer.Currency = u"EUR";
         COfferPackage package;
         package.PackageKey = u"RT-PKG-" + j.keys.orderKey;
         package.Code = u"A";
         package.Name = u"Portrait pack";
         offer.AddPackage(std::move(package));
         W(j).SetOffer(offer, u"", u"", u"");
       },
       [](R&, CTheDocument& d) {
         const COffer offer = I(d).GetOffer();
         std::string text = T(offer.Description) + " ";
         for (const COfferPackage& package : offer.Packages)
           text += T(package.Code) + ":" + T(package.Name) + ";";
         return text;
       },
       "Spring portraits A:Portrait pack;"},
      {"order", "items",
       [](R& j) {
         const CTypedObjectID customer(OBJECT_KIND_SUBJECT, Ann(j));
         COrder order(ORDER_SOURCE_PAPER, 46000.5, j.keys.orderKey, CString(), customer);
         // The item key is the order key with "-1" added, and the read function builds it the same
         // way to find the item.
         COrderItem item(j.keys.orderKey + u"-1", j.keys.orderKey, ORDER_OWNER_SUBJECT, j.keys.ann, CString(),
                         u"RT-PKG-" + j.keys.orderKey, u"P8", u"Portrait pack", CString(), CString(), 2);
         item.Copies = 2;
         order.m_items.Append(item);
         W(j).ProcessOrders(order);
       },
       [](R& j, CTheDocument& d) {
         const COrderItem item = I(d).FindOrderByItemKey(j.keys.orderKey + u"-1");
         // Keys are compared and replaced by fixed words, so the expected text does not depend on
         // the value of the order key.
         return T(item.OrderKey == j.keys.orderKey ? u"found" : u"<none>") + " " +
                T(item.PackageKey == u"RT-PKG-" + j.keys.orderKey ? u"package" : u"?") + " " +
                std::to_string(item.Copies) + " " + T(item.m_ownerKey == j.keys.ann ? u"Ann" : u"?");
       },
       "found package 2 Ann"},
      {"order set and pre-order", "items",
       [](R& j) {
         // The set is made first, because the pre-order is filed under the string AddOrderSet
         // returns.
         const CString set = W(j).AddOrderSet(u"Autumn");
         CPreOrderItems items;
         items.emplace_back(CString(), u"A", u"<portrait>pose=1</portrait>", 2);
         W(j).SetObjectPreOrder(CTypedObjectID(OBJECT_KIND_SUBJECT, Ann(j)), items, CString(), set);
       },
       [](R& j, CTheDocument& d) {
         std::string text;
         // Pre-orders are grouped by order set, and inside a group by their own id. The set's name
         // is resolved from the group key, so a pre-order that lost its set no longer reads as
         // "Autumn".
         for (const auto& [group, preOrders] : I(d).GetPreOrderGroups(AnnObject(j, d)))
           for (const auto& [id, items] : preOrders)
             for (const CPreOrderItem& item : items)
               text += T(I(d).GetOrderSetName(group.first)) + ":" + T(item.m_packageCode) + "/" +
                       T(item.GetOptionsText()) + ";";
         return text;
       },
       "Autumn:A/<portrait>pose=1</portrait>;"},
      {"order set", "name", [](R& j) { W(j).RenameOrderSet(W(j).AddOrderSet(u"Winter"), u"Winter 2027"); },
       [](R& j, CTheDocument& d) { return std::to_string(!j.OrderSet(d, u"Winter 2027").IsEmpty()); }, "1"},
      {"pre-order", "without a set",
       [](R& j) {
         CPreOrderItems items;
         items.emplace_back(u"second text", u"B", CString(), 3);
         W(j).AddObjectPreOrder(CTypedObjectID(OBJECT_KIND_FAMILY, Fam(j)), items, CString(), CString());
       },
       [](R& j, CTheDocument& d) {
         std::string text;
         for (const auto& [group, preOrders] : I(d).GetPreOrderGroups(FamilyObject(j, d)))
           for (const auto& [id, items] : preOrders)
             for (const CPreOrderItem& item : items)
               text += std::to_string(group.first.IsEmpty()) + ":" + T(item.m_packageCode) + "/" +
                       std::to_string(item.m_copies) + ";";
         return text;
       },
       "1:B/3;"},
      {"payment", "paid",
       [](R& j) { W(j).SetObjectPayment(CTypedObjectID(OBJECT_KIND_SUBJECT, Ann(j)), true, CString()); },
       [](R& j, CTheDocument& d) {
         return std::to_string(I(d).GetObjectPayment(AnnObject(j, d), CString()));
       },
       "1"},
      {"payment", "comment",
       [](R& j) {
         const CString note(u"cash at the door");
         W(j).SetObjectComment(CTypedObjectID(OBJECT_KIND_FAMILY, Fam(j)), &note, CString());
       },
       [](R& j, CTheDocument& d) { return T(I(d).GetObjectComment(FamilyObject(j, d), CString())); },
       "cash at the door"},
      // ----- queues and packs -----
      {"queue", "name, pack set and pages held and printed",
       [](R& j) {
         const CString queue = j.Doc().AddQueue(u"Proofs", u"7");
         // The two pages differ in their layout alone. One is then held and the other printed, so
         // the reads can show that each state stays with its own page.
         for (const char16_t* layout : {u"Held pack", u"Printed pack"}) {
           CQueueEntry entry;
           entry.QueueKey = queue;
           entry.PageKind = QUEUE_PAGE_OBJECT;
           entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, Ann(j));
           entry.Owner = entry.Object;
           entry.Layout = layout;
           entry.Copies = 3;
           entry.Pose = u"Smiling";
           const CString page = j.Doc().AddQueuePage(entry);
           if (CString(layout) == u"Held pack")
             W(j).SetQueuePageHeld(page, true);
           else
             W(j).SetQueuePageStatus(page, true);
         }
       },
       [](R& j, CTheDocument& d) {
         const CObjectID queue = j.Queue(d, u"Proofs");
         if (queue.IsEmpty()) return std::string("<no queue>");
         std::string text = T(I(d).GetQueuePackSet(queue));
         for (const char16_t* layout : {u"Held pack", u"Printed pack"}) {
           const CObjectID page = QueuePage(j, d, layout);
           if (page.IsEmpty()) {
             // A missing page is noted and the loop goes on, so the other page is still reported.
             text += " <no page>";
             continue;
           }
           const CQueueEntry entry = I(d).GetQueueEntry(page);
           // Copies, pose, held and printed are written together: "3Smiling10" is a page held and
           // not printed, "3Smiling01" the reverse.
           text += " " + std::to_string(entry.Copies) + T(entry.Pose) +
                   std::to_string(I(d).IsQueuePageHeld(page)) + std::to_string(I(d).IsQueuePagePrinted(page));
         }
         return text;
       },
       "7 3Smiling10 3Smiling01"},
      {"queue", "the job's queues and the selected one",
       [](R& j) { W(j).SelectQueue(j.Queue(j.Doc(), u"Proofs")); },
       [](R&, CTheDocument& d) {
         std::string text;
         // The list has "[default]" besides the queue added by the row before, and this order is
         // part of the expected text. The selection is printed by name because the id belongs to
         // the document being read.
         for (const CObjectID& queue : I(d).GetQueueNames()) text += T(I(d).GetQueueName(queue)) + ";";
         return text + " selected " + T(I(d).GetQueueName(I(d).GetSelectedQueue()));
       },
       "[default];Proofs; selected Proofs"},
  };
  return cases;
}

// Values a way does not keep yet, with the reason; the suite fails when one of them comes back,
// so the list shrinks as the back ends learn to keep them.
struct NotKept {
  // An entry covers one way and one row, so a value lost in several ways needs an entry for each.
  // The texts must equal those of the row; a misspelt entry matches nothing, and the row is then
  // expected to come back.
  RoundTripWay way;
  const char* record;
  const char* field;
};
// This list differs from a row's mask of ways. A row masked out is neither written nor read for
// that way. A row listed here is still written and must read back before saving, and after storage
// it must be different from the expected text.
const NotKept kNotKept[] = {
    // The folders stream has no place for it (README).
    {RoundTripWay::JobFile, "folder", "exclude online"},
    {RoundTripWay::TransferToFile, "folder", "exclude online"},
    {RoundTripWay::TransferBack, "folder", "exclude online"},
    // The job database keeps no selected queue: every open starts on the default queue.
    {RoundTripWay::Database, "queue", "the job's queues and the selected one"},
    {RoundTripWay::FieldSetsChanged, "queue", "the job's queues and the selected one"},
};

bool ExpectedLost(RoundTripWay way, const Case& c) {
  for (const NotKept& lost : kNotKept)
    if (lost.way == way && std::string(lost.record) == c.record && std::string(lost.field) == c.field)
      return true;
  return false;
}

// These names are stored line by line in the fixture's key file. A row that is renamed no longer
// matches its line there and drops out of the comparison with the earlier release's file.
std::string CaseName(const Case& c) { return std::string(c.record) + " / " + c.field; }

// Compares every case (or those named) on the reading document; failures name the way, record
// and field.
void Compare(R& j, RoundTripWay way, CTheDocument& d, const std::set<std::string>* only = nullptr) {
  for (const Case& c : Cases()) {
    // The way given by the caller decides here, not j.way. The two differ when the job was opened
    // for the transfer to a file and is compared after the way back.
    if (!(c.ways & Way(way))) continue;
    if (only && !only->count(CaseName(c))) continue;
    std::string got;
    // Each read is guarded on its own, so a row that throws becomes one failed comparison and the
    // rows after it are still checked.
    try {
      got = c.read(j, d);
    } catch (const std::exception& e) {
      got = std::string("<threw ") + e.what() + ">";
    } catch (const _com_error& e) {
      got = "<threw " + std::to_string(e.Error()) + ">";
    } catch (...) {
      got = "<threw>";
    }
    // The test is turned round for a value listed as not kept: it fails once the value equals the
    // expected text, and the message asks for the entry to be removed.
    if (ExpectedLost(way, c))
      EXPECT_NE(got, c.expected) << c.record << " / " << c.field << " now comes back (" << WayName(way)
                                 << "): take it off the list of values not kept";
    else
      EXPECT_EQ(got, c.expected) << c.record << " / " << c.field << " (" << WayName(way) << ")";
  }
}

// All rows are written first and then all are read, so a later row that disturbs an earlier value
// is noticed before the job is stored. This tells a setter that went wrong from a value lost in
// storage. kNotKept is not consulted here, since nothing has been stored yet.
void Write(R& j) {
  for (const Case& c : Cases()) {
    if (!(c.ways & Way(j.way))) continue;
    // Checks that fail inside the write function are reported with the row's name, which they
    // would not know themselves.
    SCOPED_TRACE(std::string(c.record) + " / " + c.field + " written");
    c.write(j);
  }
  // What was set reads back before anything is stored.
  for (const Case& c : Cases()) {
    if (!(c.ways & Way(j.way))) continue;
    std::string got;
    try {
      got = c.read(j, j.Doc());
    } catch (...) {
      got = "<threw>";
    }
    EXPECT_EQ(got, c.expected) << c.record << " / " << c.field << " as set";
  }
}

class RoundTripTest : public ::testing::TestWithParam<RoundTripWay> {};

TEST_P(RoundTripTest, EveryValueComesBack) {
  const RoundTripWay way = GetParam();
  if (way != RoundTripWay::JobFile) {
    VELMORA_REQUIRE_MARIADB(server);
    (void)server;
  }
  // Declared before j and so destroyed after it, because j is handed a pointer to the connection.
  // Without a connection Open gets a null pointer.
  const auto conn = velmora::test::TestMariaDb();
  R j;
  // The way back starts from a job already carried into a file, so the job is opened for that
  // transfer and the return trip is made later by Back().
  ASSERT_TRUE(j.Open(way == RoundTripWay::TransferBack ? RoundTripWay::TransferToFile : way,
                     conn ? &*conn : nullptr, "job.voj"))
      << j.failure;
  j.BeforeWriting();
  Write(j);
  // The stored job is fetched in each case, also for the way back, because Back() continues from
  // the file this step produces. The failure text is checked after it and before any value is
  // compared.
  CTheDocument& stored = j.Stored();
  EXPECT_EQ(j.failure, "");
  if (way == RoundTripWay::TransferBack) {
    // The way passed is TransferBack although the job was opened as TransferToFile, so masks, the
    // list of values not kept and the messages follow the way being tested.
    Compare(j, way, j.Back());
  } else {
    Compare(j, way, stored);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, RoundTripTest,
                         ::testing::Values(RoundTripWay::JobFile, RoundTripWay::Database,
                                           RoundTripWay::FieldSetsChanged, RoundTripWay::TransferToFile,
                                           RoundTripWay::TransferBack),
                         [](const auto& info) {
                           switch (info.param) {
                             case RoundTripWay::JobFile:
                               return std::string("JobFile");
                             case RoundTripWay::Database:
                               return std::string("Database");
                             case RoundTripWay::FieldSetsChanged:
                               return std::string("FieldSetsChanged");
                             case RoundTripWay::TransferToFile:
                               return std::string("TransferToFile");
                             // TransferBack has no case of its own. A further way would need one,
                             // because it would otherwise get this name a second time and
                             // GoogleTest rejects duplicate names in a suite.
                             default:
                               return std::string("TransferBack");
                           }
                         });

// ----- the job file as bytes ----------------------------------------------------------------

namespace fs = std::filesystem;

// Every stream of a compound file by its path of storage names.
void ReadStreams(IStorage* storage, const std::string& prefix, std::map<std::string, std::string>& streams) {
  CComPtr<IEnumSTATSTG> elements;
  // ASSERT_EQ leaves just the current call of this function and needs a void return type. That is
  // why the streams are collected in a parameter instead of being returned.
  ASSERT_EQ(S_OK, storage->EnumElements(0, nullptr, 0, &elements));
  STATSTG stat{};
  while (elements->Next(1, &stat, nullptr) == S_OK) {
    // The name is copied before it is released: the enumerator allocates pwcsName and leaves it to
    // the caller to free. The copy is used below to open the element.
    const std::u16string name(stat.pwcsName);
    CoTaskMemFree(stat.pwcsName);
    const std::string path = prefix + "/" + CStringToUtf8(CString(name.c_str()));
    if (stat.type == STGTY_STORAGE) {
      CComPtr<IStorage> child;
      // Elements inside a compound file have to be opened with exclusive sharing, unlike the root,
      // which Streams opens with deny-write.
      ASSERT_EQ(S_OK, storage->OpenStorage(name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr,
                                           0, &child));
      // The storage's path becomes the prefix of its contents, so a stream "b" in the storage "a"
      // is recorded as "/a/b", and one at the root as "/b".
      ReadStreams(child, path, streams);
    } else if (stat.type == STGTY_STREAM) {
      CComPtr<IStream> stream;
      ASSERT_EQ(S_OK,
                storage->OpenStream(name.c_str(), nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, 0, &stream));
      std::string bytes;
      char buffer[4096];
      ULONG got = 0;
      while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) bytes.append(buffer, got);
      streams[path] = bytes;
    }
  }
}

std::map<std::string, std::string> Streams(const fs::path& file) {
  std::map<std::string, std::string> streams;
  CComPtr<IStorage> root;
  // EXPECT_EQ is used since the function returns a value. If the file cannot be opened the failure
  // is recorded and the map stays empty.
  EXPECT_EQ(S_OK, StgOpenStorage(file.u16string().c_str(), nullptr, STGM_SHARE_DENY_WRITE | STGM_READ,
                                 nullptr, 0, &root));
  if (root) ReadStreams(root, "", streams);
  return streams;
}

// Builds the job of the table as a job file in `folder` and saves it under `name`.
void BuildJobFile(const fs::path& folder, const char* name, RoundTripKeys* keys = nullptr) {
  // Each job is built under the name job.voj and renamed afterwards. Files to be compared were
  // thus written under the same name and path, and the name is free again for the next build in
  // the same folder.
  R j;
  ASSERT_TRUE(j.Open(RoundTripWay::JobFile, nullptr, "job.voj", folder)) << j.failure;
  Write(j);
  // The job has to be saved and closed before the rename, so that the file is complete and no
  // longer open.
  j.SaveAndClose();
  fs::rename(folder / "job.voj", folder / name);
  // The keys are copied after Write, since write functions can add keys of their own.
  if (keys) *keys = j.keys;
}

TEST(RoundTripJobFile, TheSameJobTwiceGivesTheSameFile) {
  velmora::test::TempDir root;
  // The first job of a program also starts what the program keeps for good (settings, caches),
  // which takes random bytes of its own.
  BuildJobFile(root.path(), "warm.voj");
  {
    // Each build has its own FixedRandomness, which ends with the block. The second build
    // therefore starts under the same conditions as the first instead of continuing from where
    // that one stopped.
    FixedRandomness fixed;
    BuildJobFile(root.path(), "first.voj");
  }
  {
    FixedRandomness fixed;
    BuildJobFile(root.path(), "second.voj");
  }
  std::map<std::string, std::string> first = Streams(root.path() / "first.voj");
  std::map<std::string, std::string> second = Streams(root.path() / "second.voj");
  // If neither file could be read, two empty maps would be equal. An empty second map alone is
  // caught below, where each stream of the first is reported as being in one file only.
  ASSERT_FALSE(first.empty());
  // Who saved the job, where and when.
  first.erase("/@Usage");
  second.erase("/@Usage");
  // The names of both files are merged, so a stream missing on either side is found and not just
  // those the first file has.
  std::set<std::string> names;
  for (const auto& [name, bytes] : first) names.insert(name);
  for (const auto& [name, bytes] : second) names.insert(name);
  for (const std::string& name : names) {
    if (!first.count(name) || !second.count(name)) {
      ADD_FAILURE() << name << " is in one file only";
      continue;
    }
    const std::string& a = first[name];
    const std::string& b = second[name];
    if (a == b) continue;
    // Finds the first byte that differs. If one stream is the beginning of the other, the count
    // stops at the shorter length: sizes 3 and 4 with equal beginnings report byte 3.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    ADD_FAILURE() << name << " differs from byte " << at << " (" << a.size() << " and " << b.size()
                  << " bytes)";
  }
}

// ----- files of the earlier release ---------------------------------------------------------

// The job of the table as the earlier release wrote it, and the keys of its records.
const fs::path kFixture = fs::path(ROUNDTRIP_FIXTURES) / "wholejob.voj";
// A text file with one entry per line: first the ten record keys in a fixed order, then the names
// of the rows whose values the job file holds.
const fs::path kFixtureKeys = fs::path(ROUNDTRIP_FIXTURES) / "wholejob.keys";

// Writes the fixture; kept to show what it holds, and not to be run to replace it.
TEST(RoundTripJobFile, DISABLED_WriteEarlierReleaseFixture) {
  velmora::test::TempDir root;
  RoundTripKeys keys;
  BuildJobFile(root.path(), "wholejob.voj", &keys);
  fs::copy_file(root.path() / "wholejob.voj", kFixture, fs::copy_options::overwrite_existing);
  std::ofstream out(kFixtureKeys);
  // The keys are written without labels, so their order is the format. The test below reads them
  // in the same order, and a change has to be made in both lists.
  for (const CString* key : {&keys.school, &keys.room, &keys.ann, &keys.bob, &keys.family, &keys.portrait,
                             &keys.classImage, &keys.group, &keys.composite, &keys.orderKey})
    out << T(*key) << "\n";
  // The values it holds.
  for (const Case& c : Cases())
    if (c.ways & Way(RoundTripWay::JobFile)) out << CaseName(c) << "\n";
}

TEST(RoundTripJobFile, AFileOfTheEarlierReleaseOpensWithEveryValue) {
  velmora::test::TempDir root;
  R j;
  // A scratch job is opened first to get a working document and its helpers. It is closed again
  // before the fixture is opened in the same document.
  ASSERT_TRUE(j.Open(RoundTripWay::JobFile, nullptr, "scratch.voj", root.path())) << j.failure;
  // Clearing the modified flag lets the scratch job be closed as one without changes to save. The
  // cast to a reference throws if the job is not held by a CTheDocumentVOJ.
  dynamic_cast<CTheDocumentVOJ&>(j.Impl()).SetModified(false);
  j.Doc().CloseDocument();
  std::ifstream in(kFixtureKeys);
  // The keys of the scratch job are replaced by those of the fixture, in the order they were
  // written, because the read functions find their records through j.keys.
  for (CString* key :
       {&j.keys.school, &j.keys.room, &j.keys.ann, &j.keys.bob, &j.keys.family, &j.keys.portrait,
        &j.keys.classImage, &j.keys.group, &j.keys.composite, &j.keys.orderKey}) {
    std::string line;
    // A file that ends too early stops the test here; going on would look for records under the
    // scratch job's keys.
    ASSERT_TRUE(std::getline(in, line));
    *key = CStringFromUtf8(line);
  }
  std::set<std::string> held;
  // The remaining lines are row names. Rows added to the table after the fixture was made are not
  // among them and are not asked of the old file.
  for (std::string line; std::getline(in, line);) held.insert(line);
  // With an empty set Compare would skip each row and the test would pass without checking
  // anything.
  ASSERT_FALSE(held.empty());
  // A copy: the fixture itself is never written.
  const fs::path copy = root.path() / "earlier.voj";
  fs::copy_file(kFixture, copy);
  ASSERT_TRUE(j.Doc().OpenDocument(CString(copy.u16string().c_str()), 0));
  // Compared as the JobFile way, so the entries of kNotKept for job files hold for the old file
  // too.
  Compare(j, RoundTripWay::JobFile, j.Doc(), &held);
}

}  // namespace
