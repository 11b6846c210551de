/*
 * Builds a small, complete photo job through the document layer, drawing its photographs and
 * writing its print designs as it goes. The two writers at the end open a document on either the
 * job file or the database back end, choose the folders, and hand it to one shared build routine.
 * That routine works in dependency order: subject fields and design files first, then folders,
 * subjects and matched photographs, then the queue, groups, class photo and order, which refer to
 * the ids made before them. Failures surface as exceptions, and the writers close the half-built
 * document before passing them on.
 */
#include "samplejobbuilder.h"

#include <QFont>
#include <QPainter>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "com/comdef.h"
#include "core/myexception.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "designs/design.h"
#include "document/documentruntime.h"
#include "document/documentvoj.h"
#include "document/images/documentimagessql.h"
#include "document/images/documentimagesvoj.h"
#include "document/thedocument.h"
#include "document/thedocumentsql.h"
#include "imaging/designimage.h"
#include "imaging/designitems.h"
#include "imaging/raster.h"
#include "imaging/textitem.h"
#include "oleaut/oleauto.h"
#include "orders/order.h"

namespace {

namespace fs = std::filesystem;

struct SampleSubject {
  const char16_t* first;
  const char16_t* last;
};

// One running index walks this table across both folders, so with seven subjects each the first
// folder takes entries 0 to 6 and the second 7 to 13. The table's size also caps the subjects per
// folder and spaces the patch hues.
const SampleSubject kSubjects[] = {
    {u"Amelia", u"Archer"},   {u"Ben", u"Brooks"},   {u"Clara", u"Castellanos-Whitfield"},
    {u"Dev", u"Dhawan"},      {u"Ella", u"Easton"},  {u"Finn", u"Fairbairn"},
    {u"Grace", u"Gallagher"}, {u"Hugo", u"Hart"},    {u"Isla", u"Ivanova"},
    {u"Jonah", u"Jablonski"}, {u"Kira", u"Kaur"},    {u"Leo", u"Lindqvist"},
    {u"Maya", u"Montgomery"}, {u"Noah", u"Nakamura"}};
const char16_t* const kFolders[] = {u"Class 4A", u"Class 4B"};
// An upper limit, not a fixed count. With seven subjects per folder the class photo takes all
// seven of the first folder and five of the second; with three per folder it takes all six.
constexpr int kCompositeSubjects = 12;

// Turns a failed HRESULT into an exception. Success codes other than S_OK, such as S_FALSE, pass
// through. The caller hands in its own __LINE__ so that the exception points at the failing call
// and not at this helper.
void Check(HRESULT hr, int line) {
  if (FAILED(hr)) throw CMyException(hr, "hr", __FILE__, line);
}

fs::path FsPath(const CString& path) { return fs::path(std::u16string(path.GetString())); }

// Paths this tool makes go to the file system and to Qt as they are: joined with "/".
CString Join(const CString& folder, const CString& name) {
  // An empty folder yields the bare name. If the name is itself an absolute path, the filesystem's
  // "/" operator drops the folder and keeps the name.
  return FsPath(folder).empty() ? name : CString((FsPath(folder) / FsPath(name)).u16string().c_str());
}

template <class I>
CComPtr<I> Make(REFCLSID clsid, int line) {
  CComPtr<I> object;
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, uuidof<I>(), reinterpret_cast<void**>(&object)), line);
  return object;
}

// The pixels are converted to 32-bit RGB first, so pictures of other formats can be passed in.
// SetPixels is called on the implementing class, which is reached from the interface through
// FromInterface.
CComPtr<yvoImage::IRaster> RasterOf(const QImage& picture) {
  CComPtr<yvoImage::IRaster> raster = Make<yvoImage::IRaster>(yvoImage::CLSID_Raster, __LINE__);
  yvoImage::CRaster::FromInterface(raster)->SetPixels(picture.convertToFormat(QImage::Format_RGB32));
  return raster;
}

// ----- the pack design --------------------------------------------------------------------

yvoImage::TYvoFrame<> InchFrame(double left, double top, double width, double height) {
  // Callers give the left and top edges, but a frame stores its centre. InchFrame(0.5, 0.5, 4.5,
  // 6) becomes x = 0.5 + 2.25 = 2.75 and y = 0.5 + 3 = 3.5, with width and height unchanged.
  yvoImage::TYvoFrame<> frame;
  frame.units = yvoImage::Inch;
  frame.x = left + width / 2;
  frame.y = top + height / 2;
  frame.width = width;
  frame.height = height;
  return frame;
}

// Adds one named object to a design. The frame is passed twice, as its own argument and inside the
// record, and both must agree. The position argument stays an empty variant, so no particular
// place among the items is requested.
void AddToDesign(yvoImage::IImage* design, const CString& name, const yvoImage::TYvoFrame<>& frame,
                 IUnknown* object, int32_t recordKind = 1) {
  yvoImage::ItemFrameRecord record;
  record.kind = recordKind;
  record.frame = frame;
  CComQIPtr<yvoImage::IImageComposite> composite(design);
  if (!composite) Check(E_NOINTERFACE, __LINE__);
  VARIANT end;
  VariantInit(&end);
  _bstr_t itemName(name.GetString());
  Check(composite->AddItem(end, itemName, &frame, &record, object), __LINE__);
}

// Sets a named property on an object held only as IUnknown. An object without the IImage interface
// throws E_NOINTERFACE, so a value is not silently lost.
void SetValue(IUnknown* object, const char16_t* name, const _variant_t& value) {
  CComQIPtr<yvoImage::IImage> image(object);
  if (!image) Check(E_NOINTERFACE, __LINE__);
  Check(image->SetNamedValue(_bstr_t(name), value), __LINE__);
}

// The picture a pack frame shows: one holder over the whole frame.
CComPtr<yvoImage::IImage> FrameLayout() {
  // The layout measures 1 by 1 inch and its holder spans exactly that square, so the holder covers
  // the whole picture whatever frame refers to it.
  CComPtr<yvoImage::IImage> layout = Make<yvoImage::IImage>(yvoImage::CLSID_DesignTemplate, __LINE__);
  const yvoImage::ImageSize size{yvoImage::Inch, 1, 1, 0};
  Check(layout->SetSize(&size), __LINE__);
  CComPtr<IUnknown> holder = Make<IUnknown>(yvoImage::CLSID_ImageHolder, __LINE__);
  AddToDesign(layout, u"photo", InchFrame(0, 0, 1, 1), holder);
  return layout;
}

// A photo frame of the pack: filled with the subject's photograph of the pose, in the view.
void AddPhotoFrame(yvoImage::IImage* design, const CString& name, const yvoImage::TYvoFrame<>& frame,
                   const CString& poses, const CString& view) {
  CComPtr<IUnknown> layout = Make<IUnknown>(yvoImage::CLSID_Layout, __LINE__);
  // The object is put into the running state before its properties are set and before it is handed
  // to the design.
  Check(OleRun(layout), __LINE__);
  SetValue(layout, u"fill", _variant_t(LONG(0)));
  // An empty pose or view leaves the property unset instead of storing an empty text. The pack's
  // plain portrait frames rely on this, as they name a pose but no view.
  if (!poses.IsEmpty()) SetValue(layout, u"poses", _variant_t(poses.GetString()));
  if (!view.IsEmpty()) SetValue(layout, u"views", _variant_t(view.GetString()));
  AddToDesign(design, name, frame, layout);
}

// alignment 0 left, 1 centre, 2 right; fitted texts size themselves to their frame.
void AddText(yvoImage::IImage* design, const CString& name, const yvoImage::TYvoFrame<>& frame,
             const CString& text, LONG points, int alignment, bool fitted) {
  CComPtr<yvoImage::ITextObject> object = Make<yvoImage::ITextObject>(yvoImage::CLSID_Text, __LINE__);
  yvoImage::TextFontRecord font;
  font.height = points;
  font.weight = 400;
  const char16_t face[] = u"Arial";
  // sizeof counts bytes, including the terminating zero: five letters and the terminator make 12
  // bytes. A longer face name must still fit the record's faceName array.
  std::memcpy(font.faceName, face, sizeof face);
  Check(object->SetFont(&font), __LINE__);
  _bstr_t chars(text.GetString());
  Check(object->SetText(chars, LONG(text.GetLength())), __LINE__);
  // Alignment is applied only if the object offers paragraphs; otherwise it is skipped without an
  // error. The range ends one past the text length, so "@name" with its five characters is
  // formatted from 0 to 6.
  if (CComQIPtr<yvoImage::ITextParagraphs> paragraphs{object}) {
    yvoImage::TextParaFormat format;
    format.mask = yvoImage::kParaAlignment;
    format.alignment = alignment;
    Check(paragraphs->SetParaFormat(0, LONG(text.GetLength()) + 1, &format), __LINE__);
  }
  if (CComQIPtr<yvoImage::ITextItem> item{object}) Check(item->SetSizeMode(fitted ? 1 : 0), __LINE__);
  AddToDesign(design, name, frame, object);
}

// Writes the new design straight to its file: the design editor's save asks for the path.
template <class Kind>
class CSampleDesign : public Kind {
 public:
  // The base class is a template parameter, so its WriteTo is found only through this->. The
  // commit comes after the write because a storage opened in transacted mode discards uncommitted
  // changes on release.
  void WriteFile(const CString& path) {
    CComPtr<IStorage> storage = CreateDesignStorageFile(path);
    this->WriteTo(storage);
    Check(storage->Commit(STGC_DEFAULT), __LINE__);
  }
};
using CSamplePackLayout = CSampleDesign<CDesignPackLayout>;

// A new design of the kind, its title and size set; the design image comes back to be filled.
template <class Kind>
CComPtr<yvoImage::IImage> StartDesign(CSampleDesign<Kind>& design, const CString& title, const CString& key,
                                      double widthInches, double heightInches) {
  // New runs first so that the title and key land on the fresh design. Callers add items to the
  // returned image and then call WriteFile on the design, so the design object has to stay alive
  // until the image is filled and written.
  design.New();
  design.m_description = title;
  design.m_key = key;
  CComPtr<yvoImage::IImage> image = design.GetImage(false);
  if (!image) Check(E_FAIL, __LINE__);
  const yvoImage::ImageSize size{yvoImage::Inch, widthInches, heightInches, 0};
  Check(image->SetSize(&size), __LINE__);
  return image;
}

// ----- the job ------------------------------------------------------------------------------

}  // namespace

// Hands over the pixels in memory together with the file name. It does not write the file:
// BuildSampleJob saves the JPEG under that name before calling this.
CObjectID ImportSamplePhotograph(CTheDocumentImpl& impl, const CString& file, const QImage& picture,
                                 int32_t type) {
  CImageFileSource source;
  source.raster = RasterOf(picture);
  source.fileName = file;
  return impl.ImportImage(type, -1, source, 0, IcmSettings());
}

void SetSamplePose(CTheDocumentImpl& impl, const CString& image, const CString& pose) {
  impl.SetImagePose(image, pose);
}

namespace {

void SetViewCrop(CTheDocumentImpl& impl, const CString& image, const CString& view, const CCropScale& crop) {
  impl.SetImageCropScale(image, crop, view);
}

// The special code is what BuildSampleJob later finds the field by, so the first and last name
// fields must carry different codes.
CDetailField Field(const char16_t* id, const char16_t* name, int32_t special) {
  CDetailField field;
  field.ID = id;
  field.Name = name;
  field.Special = special;
  return field;
}

// Group photographs are numbered above every subject's.
constexpr int kGroupNumberBase = 91;

}  // namespace

void RegisterSampleJobServices() {
  // The static initialiser runs once, even with several threads calling. Its result is remembered:
  // if the engine classes fail to register, the image topics are not registered either, and later
  // calls throw without trying again.
  static const bool done = [] {
    if (FAILED(yvoImage::RegisterEngineClasses())) return false;
    CDocumentImagesVOJ::Register();
    CDocumentImagesSQL::Register();
    return true;
  }();
  if (!done) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
}

// With 14 subjects the hues lie about 25 degrees apart: index 1 gives 360 / 14 = 25 and index 13
// gives 4680 / 14 = 334. Index 14 wraps to 0 and repeats the first colour. The index must not be
// negative.
QColor SampleSubjectColour(int index) {
  // Hues around the circle: every subject's patch tells it apart from the others on a print.
  return QColor::fromHsv((index * 360 / int(std::size(kSubjects))) % 360, 220, 200);
}

// Greys keep group photographs apart from the saturated subject patches. Only two shades exist,
// one for the first folder and one for any other index.
QColor SampleGroupColour(int index) {
  return index == 0 ? QColor(0x40, 0x40, 0x40) : QColor(0x90, 0x90, 0x90);
}

// The folder lies beside the job file and takes its title, so jobs with different titles in one
// directory keep their designs apart.
CString SampleJobTemplateFolder(const CString& jobFile) {
  return Join(PathGetFolder(jobFile), PathGetFileTitle(jobFile) + u"#templates");
}

CString SampleJobPhotoFolder(const CString& jobFile) {
  return Join(PathGetFolder(jobFile), PathGetFileTitle(jobFile) + u"#photos");
}

// All measures scale with the picture. At 480 by 600 the patch starts at (60, 75) and is 360 by
// 375, the number is 225 pixels high, and the caption is 37 pixels high and starts at 449 + 18 =
// 467. Drawing text with Qt needs a running QGuiApplication.
QImage MakeSamplePhotograph(int number, QColor colour, const CString& caption, int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(QColor(0xEE, 0xEE, 0xEE));
  QPainter painter(&picture);
  const QRect patch(width / 8, height / 8, width * 3 / 4, height * 5 / 8);
  painter.fillRect(patch, colour);
  QFont big(QStringLiteral("Liberation Sans"));
  big.setPixelSize(patch.height() * 3 / 5);
  big.setBold(true);
  painter.setFont(big);
  painter.setPen(Qt::white);
  painter.drawText(patch, Qt::AlignCenter, QString::number(number));
  QFont small(QStringLiteral("Liberation Sans"));
  small.setPixelSize(height / 16);
  painter.setFont(small);
  painter.setPen(Qt::black);
  painter.drawText(QRect(0, patch.bottom() + height / 32, width, height / 8), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromUtf16(caption.GetString(), caption.GetLength()));
  // Painting ends explicitly because the painter would otherwise stay active on the picture until
  // the function's scope closes, after the return value is formed.
  painter.end();
  return picture;
}

void WriteSamplePackDesign(const CString& path, const CString& description, double cutAtInches) {
  CSamplePackLayout design;
  CComPtr<yvoImage::IImage> image = StartDesign(design, description, u"SAMPLE-PORTRAIT", 8, 10);
  // Zero, the default, or a negative position leaves the design's cut marks untouched.
  if (cutAtInches > 0) {
    CCutMarks& marks = design.GetCutMarks();
    marks.alongWidth = true;
    marks.unit = yvoImage::Inch;
    marks.marks = {CCutMark{cutAtInches, true, false}};
    marks.assigned = true;
  }
  CComQIPtr<yvoImage::IImageComposite> composite(image);
  if (!composite) Check(E_NOINTERFACE, __LINE__);
  CComPtr<yvoImage::IImage> layout = FrameLayout();
  // Both names receive the same layout object, not two copies.
  Check(composite->SetNamedImage(_variant_t(u"default"), 0, layout), __LINE__);
  Check(composite->SetNamedImage(_variant_t(u"bitmap"), 0, layout), __LINE__);

  // The frames fill 0.5 to 7.5 inches of the 8 inch width: the portrait ends at 5.0 and the small
  // frames begin at 5.25. The two small frames meet at 3.5 without a gap and end at 6.5, level
  // with the portrait, which leaves the texts the space from 6.75 down.
  AddPhotoFrame(image, u"portrait", InchFrame(0.5, 0.5, 4.5, 6), u"Portrait", CString());
  AddPhotoFrame(image, u"wallet1", InchFrame(5.25, 0.5, 2.25, 3), u"Portrait", CString());
  // "Portrait" and "Close" must match the pose and view that BuildSampleJob gives the photographs;
  // changing one side means changing the other.
  AddPhotoFrame(image, u"close", InchFrame(5.25, 3.5, 2.25, 3), u"Portrait", u"Close");
  AddText(image, u"name", InchFrame(0.5, 6.75, 7, 1), u"@name", 36, 1, true);
  AddText(image, u"class", InchFrame(0.5, 7.85, 7, 0.6), u"@folder", 20, 1, false);
  // The @ fields are stored in the design as plain text; nothing here replaces them with a
  // subject's values.
  AddText(image, u"details", InchFrame(0.5, 8.5, 7, 1),
          u"Photograph @imageno0 (@imagetag), file @imagefilename, pose @pose. Ordered: @order. Retouch: "
          u"@retouch. From @imagepathfilename",
          12, 0, false);
  design.WriteFile(path);
}

void WriteSampleCompositeDesigns(const CString& pagePath, const CString& pageTitle, const CString& blockPath,
                                 const CString& blockTitle) {
  // The block: the subject's portrait with the name centred under it.
  CSampleDesign<CDesignCompositeBlock> block;
  // The photo frame is 1.0 by 1.25 inches, the same 4:5 shape as the default 480 by 600
  // photographs. It ends at 1.35, just above the name, which runs from 1.4 to 1.65.
  CComPtr<yvoImage::IImage> blockImage = StartDesign(block, blockTitle, u"SAMPLE-BLOCK", 1.2, 1.7);
  AddToDesign(blockImage, u"photo", InchFrame(0.1, 0.1, 1.0, 1.25),
              Make<IUnknown>(yvoImage::CLSID_ImageHolder, __LINE__));
  AddText(blockImage, u"name", InchFrame(0, 1.4, 1.2, 0.25), u"@name", 9, 1, true);
  block.WriteFile(blockPath);

  // The page: the class photo's name over one area the blocks fill, landscape 10x8.
  CSampleDesign<CDesignCompositePage> page;
  CComPtr<yvoImage::IImage> pageImage = StartDesign(page, pageTitle, u"SAMPLE-CLASS", 10, 8);
  AddText(pageImage, u"title", InchFrame(0.5, 0.3, 9, 0.8), u"@composite", 28, 1, false);
  // At their designed size of 1.2 by 1.7 inches, seven blocks fit across the 9 inches and three
  // down the 6.4, so the twelve subjects have room.
  AddToDesign(pageImage, u"blocks", InchFrame(0.5, 1.3, 9, 6.4),
              Make<IUnknown>(yvoImage::CLSID_BlockArea, __LINE__));
  page.WriteFile(pagePath);
}

void WriteSampleGroupDesign(const CString& path, const CString& title) {
  CSampleDesign<CDesignGroup> design;
  CComPtr<yvoImage::IImage> image = StartDesign(design, title, u"SAMPLE-GROUP", 10, 8);
  // The frame is 9 by 6 inches, the 3:2 shape in which BuildSampleJob draws the group photographs.
  AddToDesign(image, u"photo", InchFrame(0.5, 0.5, 9, 6),
              Make<IUnknown>(yvoImage::CLSID_ImageHolder, __LINE__));
  AddText(image, u"class", InchFrame(0.5, 6.8, 9, 0.8), u"@folder", 24, 1, false);
  design.WriteFile(path);
}

CSampleJob BuildSampleJob(CTheDocument& document, const CSampleJobSettings& settings) {
  RegisterSampleJobServices();
  // The document must already have its back end set. The job is filled step by step with no undo
  // here: after an exception the document and the folders keep what was done so far, and closing
  // the document is the caller's task.
  CTheDocumentImpl& impl = *document.GetImpl();
  CSampleJob job;
  job.pose = u"Portrait";
  job.design = u"Sample portrait 8x10";

  // Names the templates read ("name", first and last name) come from the subject fields.
  CDetailFields subjectFields;
  subjectFields.Add(Field(u"1", u"First name", DETAIL_SPECIAL_FIRSTNAME));
  subjectFields.Add(Field(u"2", u"Last name", DETAIL_SPECIAL_LASTNAME));
  document.SetSubjectFieldSet(subjectFields);
  // The field ids are read back from the document by their special codes, not assumed to be still
  // "1" and "2", because the subjects' values are stored under these ids.
  const CDetailFields& stored = document.GetSubjectFieldSet();
  const CString firstField = stored.GetBySpecial(DETAIL_SPECIAL_FIRSTNAME).ID;
  const CString lastField = stored.GetBySpecial(DETAIL_SPECIAL_LASTNAME).ID;

  fs::create_directories(FsPath(settings.photoFolder));
  fs::create_directories(FsPath(settings.templateFolder));
  // The design's title doubles as its file name. Queue pages, groups and the class photo refer to
  // designs by title, not by path.
  job.designFile = Join(settings.templateFolder, job.design + u".stg");
  WriteSamplePackDesign(job.designFile, job.design);
  job.compositeDesign = u"Sample class photo 10x8";
  job.compositeBlockDesign = u"Sample class photo block";
  job.compositeDesignFile = Join(settings.templateFolder, job.compositeDesign + u".stg");
  job.compositeBlockDesignFile = Join(settings.templateFolder, job.compositeBlockDesign + u".stg");
  WriteSampleCompositeDesigns(job.compositeDesignFile, job.compositeDesign, job.compositeBlockDesignFile,
                              job.compositeBlockDesign);
  job.groupDesign = u"Sample group 10x8";
  job.groupDesignFile = Join(settings.templateFolder, job.groupDesign + u".stg");
  WriteSampleGroupDesign(job.groupDesignFile, job.groupDesign);

  // Any exception from AddImageView is absorbed, and the build goes on with the literal name.
  // Otherwise the name the back end returns is the one the crops below use.
  try {
    job.view = impl.AddImageView(u"Close");
  } catch (...) {
    // The job file names a view by its code.
    job.view = u"Close";
  }

  int number = 0;
  // The cap of 14 / 2 = 7 keeps the running number inside kSubjects over both folders. A setting
  // of 10 gives 7; a setting of 3 puts entries 0 to 2 in the first folder and 3 to 5 in the
  // second.
  const int perFolder = std::min<int>(settings.subjectsPerFolder, int(std::size(kSubjects)) / 2);
  for (const char16_t* folderName : kFolders) {
    const CObjectID folder = impl.AddFolderWithDetails(CString(), folderName, CDetailValues());
    job.folders.push_back(folder);
    // Each folder gets its own list before its subjects are made, so job.subjects and job.folders
    // share the same index.
    job.subjects.emplace_back();
    for (int i = 0; i < perFolder; ++i, ++number) {
      const SampleSubject& who = kSubjects[number];
      CDetailValues values;
      values.SetValue(firstField, _variant_t(who.first));
      values.SetValue(lastField, _variant_t(who.last));
      const CString label = CString(who.first) + u" " + who.last;
      const CObjectID subject = impl.AddItemWithDetails(folder, label, values);
      job.subjects.back().push_back(subject);

      CString fileName;
      // The file number and the printed number differ: the first subject has IMG_0101.jpg with a
      // large 1 on it, and the eighth has IMG_0108.jpg with an 8.
      fileName.Format(u"IMG_%04d.jpg", 101 + number);
      const CString file = Join(settings.photoFolder, fileName);
      const QImage picture = MakeSamplePhotograph(number + 1, SampleSubjectColour(number), label,
                                                  settings.photoWidth, settings.photoHeight);
      if (!picture.save(QString::fromUtf16(file.GetString(), file.GetLength()), "JPEG", 90))
        throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
      const CObjectID image = ImportSamplePhotograph(impl, file, picture);
      // A pose belongs to the image's match: the image is matched first.
      impl.MatchImageToItem(impl.GetImageMatch(image), subject);
      SetSamplePose(impl, image, job.pose);
      // The crop is stored for the view alone, so frames that name no view are not given it.
      SetViewCrop(impl, image, job.view, CCropScale(0, -0.15, 1.6));
      job.images.push_back(image);
    }
  }

  job.queue = document.AddQueue(u"Sample prints", CString());
  document.SelectQueue(job.queue);
  // Pages are queued in the order the subjects were made, so queuePages lines up with job.images
  // index by index.
  for (const auto& folderSubjects : job.subjects)
    for (const CObjectID& subject : folderSubjects) {
      CQueueEntry entry;
      entry.QueueKey = job.queue;
      entry.PageKind = QUEUE_PAGE_OBJECT;
      entry.Object = CTypedObjectID(OBJECT_KIND_SUBJECT, subject);
      // The subject's own pack: the print run lists a subject's pages by their owner.
      entry.Owner = entry.Object;
      entry.Layout = job.design;
      entry.Copies = 1;
      job.queuePages.push_back(document.AddQueuePage(entry));
    }

  // Every subject of the class gets a copy of its class's group page, which shows the class's
  // group photograph.
  for (size_t f = 0; f < job.folders.size(); ++f) {
    CGroupCopies copies;
    copies.CopiesFrom = 1;
    CGroupVersions versions;
    versions.Base.PageLayout = job.groupDesign;
    CString fileName;
    fileName.Format(u"GROUP_%d.jpg", int(f + 1));
    const CString file = Join(settings.photoFolder, fileName);
    // The default height of 600 gives a picture of 900 by 600. The two groups show the numbers 91
    // and 92, while their files are GROUP_1.jpg and GROUP_2.jpg.
    const QImage picture = MakeSamplePhotograph(kGroupNumberBase + int(f), SampleGroupColour(int(f)),
                                                CString(kFolders[f]) + u" group",
                                                settings.photoHeight * 3 / 2, settings.photoHeight);
    if (!picture.save(QString::fromUtf16(file.GetString(), file.GetLength()), "JPEG", 90))
      throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
    const CObjectID image = ImportSamplePhotograph(impl, file, picture, kGroupImages);
    job.groupImages.push_back(image);
    CGroupImage groupImage;
    groupImage.ImageID = image;
    job.groups.push_back(impl.AddGroup(job.folders[f], {CString(kFolders[f]) + u" group", CString()},
                                       versions, copies, CGroupImages{groupImage}));
  }

  CompositeItemLists members;
  for (const auto& folderSubjects : job.subjects)
    for (const CObjectID& subject : folderSubjects)
      if (int(job.compositeSubjects.size()) < kCompositeSubjects) job.compositeSubjects.push_back(subject);
  members.IncludedSubjects = job.compositeSubjects;
  CCompositeVersions compositeVersions;
  compositeVersions.base.PageLayout = job.compositeDesign;
  compositeVersions.base.BlockLayout = job.compositeBlockDesign;
  compositeVersions.base.Image = {job.pose, u"Close"};
  job.composite = impl.AddComposite({u"Class photo", CString()}, members, compositeVersions);

  // One paper order of two packs for the first subject.
  const CObjectID& customer = job.subjects.front().front();
  // The order names its customer by object id, but the order item names its owner by key. A
  // subject without a key is given one first.
  CString ownerKey = impl.GetItemKey(customer);
  if (ownerKey.IsEmpty()) ownerKey = impl.SetItemKey(customer);
  // Order keys are unique across the job database: each sample job's are its own.
  job.orderKey = u"SAMPLE-" + MakeRandomCode();
  COrder order(ORDER_SOURCE_PAPER, 46000.0, job.orderKey, CString(),
               CTypedObjectID(OBJECT_KIND_SUBJECT, customer));
  // The item repeats the order's key to tie itself to the order and adds "-1" for its own. It has
  // to be appended before ProcessOrders receives the order.
  COrderItem item(job.orderKey + u"-1", job.orderKey, ORDER_OWNER_SUBJECT, ownerKey, CString(), u"PORTRAIT",
                  u"P8", u"Portrait pack", CString(), CString(), 2);
  item.Copies = 2;
  order.m_items.Append(item);
  impl.ProcessOrders(order);
  return job;
}

CSampleJob WriteSampleJobFile(const CString& path, CSampleJobSettings settings) {
  RegisterSampleJobServices();
  CTheDocument document(DOCUMENT_TYPE_VOJ);
  if (!document.NewDocument(path.GetString(), 0, {}, true))
    throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  // Both folders are derived from the job path, replacing whatever the caller put in the settings.
  // The settings are taken by value, so the caller's copy stays as it was.
  settings.photoFolder = SampleJobPhotoFolder(path);
  settings.templateFolder = SampleJobTemplateFolder(path);
  CSampleJob job;
  try {
    job = BuildSampleJob(document, settings);
    job.jobPath = document.GetPathName();
    if (!document.SaveDocument()) throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  } catch (...) {
    // A failed build or save is not kept as pending work: the job is deactivated and its modified
    // mark cleared before closing. The cast is needed because SetModified is called on the job
    // file back end's own type. Photographs and designs already written stay on disk, and the
    // original exception goes on to the caller.
    document.GetImpl()->SetJobActive(false);
    if (auto* voj = dynamic_cast<CTheDocumentVOJ*>(document.GetImpl().get())) voj->SetModified(false);
    document.CloseDocument();
    throw;
  }
  document.CloseDocument();
  return job;
}

CSampleJob WriteSampleDatabaseJob(const std::shared_ptr<sql::MySql>& server, const CString& name,
                                  const CString& folder, CSampleJobSettings settings) {
  RegisterSampleJobServices();
  CTheDocument document(DOCUMENT_TYPE_NONE);
  // The document starts without a back end and gets the database one by hand. The back end holds a
  // plain pointer to the document, so the document must outlive its use.
  auto backEnd = std::make_shared<CTheDocumentSQL>(server, &document);
  document.SetImpl(backEnd);
  if (!backEnd->NewDocument(name.GetString(), 0, {}, true))
    throw CMyException(E_FAIL, "E_FAIL", __FILE__, __LINE__);
  settings.photoFolder = Join(folder, u"photos");
  // Unlike the photo folder, which is always set here, a template folder named by the caller is
  // kept, so several database jobs can share one.
  if (settings.templateFolder.IsEmpty()) settings.templateFolder = Join(folder, u"templates");
  CSampleJob job;
  try {
    job = BuildSampleJob(document, settings);
    job.jobPath = document.GetPathName();
  } catch (...) {
    // The job is closed on both paths. There is no separate save step as there is for a job file.
    backEnd->CloseDocument();
    throw;
  }
  backEnd->CloseDocument();
  return job;
}
