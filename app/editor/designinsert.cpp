// The design view's insert routines: each makes a new engine object with its defaults, lets the
// operator set it up in the object's dialog where the kind has one, and adds it to the edited
// composite in the dragged frame. Also the graphic file choice and its two loaders.
#include <iterator>
#include <string>

#include "afx/dialoghook.h"
#include "com/streams.h"
#include "core/myexception.h"
#include "core/uihandler.h"
#include "editor/designeditattributedlg.h"
#include "editor/designeditbarcodedlg.h"
#include "editor/designeditfilldlg.h"
#include "editor/designedittextdlg.h"
#include "editor/designengine.h"
#include "editor/designimageview.h"
#include "editor/editor_resource.h"
#include "imaging/curvedtext.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "oleaut/oleauto.h"
#include "win32/resources.h"

namespace de = designengine;
using yvoImage::IImage;
using yvoImage::TYvoFrame;

namespace {

// String table ids of the file dialog's filter names. Each of these constants is used twice, as a
// key in the table below and in a FilterText call in ChooseGraphicFile, so the two places must
// agree.
constexpr UINT kAllFiles = 576;
constexpr UINT kGraphicFiles = 579;
constexpr UINT kBitmapFiles = 580;
constexpr UINT kVectorFiles = 581;

const ResourceTableRegistrar g_insertStrings({
    {kAllFiles, u"All Files"},
    {kGraphicFiles, u"Graphic Files"},
    {kBitmapFiles, u"Bitmap Files"},
    {kVectorFiles, u"Vector Files"},
});

// Where the graphic file dialog opens: the folder of the last graphic chosen in this run.
CString g_graphicFolder;

CString FilterText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Cuts the path after its last separator and keeps the separator: "C:\art\logo.png" gives
// "C:\art\", and "C:logo.png" gives "C:" because the colon counts too. A path without a separator
// gives an empty string.
CString InsertFolderOf(const CString& path) {
  for (int i = path.GetLength() - 1; i >= 0; --i)
    if (path[i] == u'\\' || path[i] == u'/' || path[i] == u':') return path.Left(i + 1);
  return CString();
}

// A new running engine object; a creation failure is the COM error of the creation.
CComPtr<IUnknown> InsertCreate(REFCLSID clsid) {
  CComPtr<IUnknown> object;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, reinterpret_cast<void**>(&object));
  // OleRun is tried only on an object that was really created, and its failure replaces hr, so
  // both kinds of failure leave through the one _com_issue_error below, which throws.
  if (SUCCEEDED(hr)) hr = OleRun(object);
  if (FAILED(hr)) _com_issue_error(hr);
  return object;
}

// The loaders' errors carry the view's name.
[[noreturn]] void LoaderFailure(HRESULT hr, const char* name, int line) {
  // The line comes from the caller because __LINE__ expanded in here would be the same for every
  // failure.
  throw CMyException(hr, name, "designimageview", line);
}

// New holes fit their pictures into the frame.
void FitPictures(yvoImage::IImageHolder* holder) {
  // The settings are read first and written back whole, so only the fill mode changes and the
  // holder's other settings survive.
  yvoImage::ImageHolderSettings settings;
  de::Check<yvoImage::IImageHolder>(holder->GetSettings(&settings), holder);
  settings.fillMode = yvoImage::FillFit;
  de::Check<yvoImage::IImageHolder>(holder->SetSettings(&settings), holder);
}

// New texts start in this face.
constexpr char16_t kNewTextFace[] = u"Times New Roman";

}  // namespace

// Common last step of the insert routines that need no special record. The dragged frame is used
// twice, as the item's frame and as the source of its record. It works on the currently edited
// composite and throws when no design is bound, so callers must not set their result before it
// returns.
void CDesignImageView::InsertObject(const TYvoFrame<>& frame, int32_t flag, IUnknown* object) {
  CComPtr<yvoImage::IImageComposite> composite = EditedComposite();
  yvoImage::ItemFrameRecord record = de::RecordOf(frame);
  // The flag must be written after RecordOf, which builds the whole record. The routines below
  // pass 1 here, while InsertText makes its own record with kind 0.
  record.kind = flag;
  // VariantInit leaves the variant VT_EMPTY, so AddItem is given no particular position. Without
  // it the type field would be uninitialised.
  VARIANT position;
  VariantInit(&position);
  de::Check<yvoImage::IImageComposite>(composite->AddItem(position, nullptr, &frame, &record, object),
                                       composite);
}

// The object is assigned to the result only after InsertObject has returned, so a cancelled
// dialog, an unreadable file or a failed insert all answer none. The other insert routines keep
// the same order.
CComPtr<IImage> CDesignImageView::InsertGraphic(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IImage> graphic = ChooseGraphicFile();
    if (!graphic) return;
    InsertObject(frame, 1, graphic);
    result = graphic;
  });
  return result;
}

// Sets the new text's defaults first and opens the dialog afterwards, so the operator starts from
// them and can change them. Until AddItem the object belongs only to the local pointers, so
// cancelling releases it and leaves the composite untouched.
CComPtr<IImage> CDesignImageView::InsertText(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IUnknown> object = InsertCreate(yvoImage::CLSID_Text);
    CComQIPtr<yvoImage::ITextObject> text(object);
    CComQIPtr<IImage> image(object);
    if (!text || !image) return;
    yvoImage::TextCharFormat format;
    format.mask = 0x100;
    // std::size counts the terminating zero, so 16 characters are copied for the 15 of the name.
    // The face name field must have room for all 16 if another face is put here.
    std::char_traits<char16_t>::copy(format.faceName, kNewTextFace, std::size(kNewTextFace));
    de::Check<yvoImage::ITextObject>(text->SetCharFormat(0, -1, &format), text);
    // The spacing is optional: an object without ITextItem is still inserted, whereas one without
    // ITextObject or IImage was given up above.
    if (CComQIPtr<yvoImage::ITextItem> item{object})
      de::Check<yvoImage::ITextItem>(item->SetSpacing(0.85), item);
    if (!EditTextDialog(text)) return;
    // A text's record keeps the default frame; its item frame is the dragged one.
    CComPtr<yvoImage::IImageComposite> composite = EditedComposite();
    // InsertObject cannot be used here, since it would derive the record from the same dragged
    // frame that it passes for the item. Here the two differ: the record describes the full
    // relative area from 0, 0 with size 1 by 1.
    yvoImage::ItemFrameRecord record = de::RecordOf(TYvoFrame<>{yvoImage::Relative, 0, 0, 1, 1, 0});
    record.kind = 0;
    VARIANT position;
    VariantInit(&position);
    de::Check<yvoImage::IImageComposite>(composite->AddItem(position, nullptr, &frame, &record, image),
                                         composite);
    result = image;
  });
  return result;
}

// Follows the order of InsertText, defaults, dialog, insert, but reaches the character format
// through ITextContent and adds the item with the ordinary record of InsertObject.
CComPtr<IImage> CDesignImageView::InsertCurvedText(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IUnknown> object = InsertCreate(yvoImage::CLSID_CurvedText);
    CComQIPtr<yvoImage::ICurvedText> curved(object);
    CComQIPtr<yvoImage::ITextContent> content(object);
    CComQIPtr<IImage> image(object);
    if (!curved || !content || !image) return;
    yvoImage::TextRunFormat format;
    format.mask = 0x100;
    std::char_traits<char16_t>::copy(format.faceName, kNewTextFace, std::size(kNewTextFace));
    de::Check<yvoImage::ITextContent>(content->SetRunFormat(0, -1, &format), content);
    if (!EditCurvedTextDialog(curved)) return;
    InsertObject(frame, 1, image);
    result = image;
  });
  return result;
}

CComPtr<IImage> CDesignImageView::InsertBarcode(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IUnknown> object = InsertCreate(yvoImage::CLSID_Barcode);
    CComQIPtr<yvoImage::IBarcode> barcode(object);
    CComQIPtr<IImage> image(object);
    // The tests run from left to right, so the dialog opens only when both interfaces were found,
    // and a cancelled dialog ends the insert just as a missing interface does.
    if (!barcode || !image || !EditBarcodeDialog(barcode)) return;
    InsertObject(frame, 1, image);
    result = image;
  });
  return result;
}

CComPtr<IImage> CDesignImageView::Insert2DBarcode(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IUnknown> object = InsertCreate(yvoImage::CLSID_Barcode2D);
    CComQIPtr<yvoImage::IBarcode2D> barcode(object);
    CComQIPtr<IImage> image(object);
    if (!barcode || !image || !Edit2DBarcodeDialog(barcode)) return;
    InsertObject(frame, 1, image);
    result = image;
  });
  return result;
}

// Adds the hole at once without a dialog, after setting it to fit its pictures and giving its
// "image" value an empty variant.
CComPtr<IImage> CDesignImageView::InsertImageHole(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IUnknown> object = InsertCreate(yvoImage::CLSID_Layout);
    CComQIPtr<yvoImage::IImageHolder> holder(object);
    CComQIPtr<IImage> image(object);
    if (!holder || !image) return;
    FitPictures(holder);
    VARIANT empty;
    VariantInit(&empty);
    de::Check<IImage>(image->SetNamedValue(_bstr_t(u"image"), empty), image);
    InsertObject(frame, 1, image);
    result = image;
  });
  return result;
}

// The holder's fill mode is set before the attributes dialog, and the item is added only after OK.
// All three interfaces must be present, because the dialog, the fill mode and the insert each use
// a different one.
CComPtr<IImage> CDesignImageView::InsertLabeledImage(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IUnknown> object = InsertCreate(yvoImage::CLSID_LabelledHolder);
    CComQIPtr<yvoImage::ILabelledHolder> labelled(object);
    CComQIPtr<IImage> image(object);
    CComQIPtr<yvoImage::IImageHolder> holder(object);
    if (!labelled || !image || !holder) return;
    FitPictures(holder);
    if (!EditAttributesDialog(labelled)) return;
    InsertObject(frame, 1, image);
    result = image;
  });
  return result;
}

CComPtr<IImage> CDesignImageView::InsertFill(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IUnknown> object = InsertCreate(yvoImage::CLSID_Fill);
    CComQIPtr<yvoImage::IFill> fill(object);
    CComQIPtr<IImage> image(object);
    if (!fill || !image || !EditFillDialog(fill)) return;
    InsertObject(frame, 1, image);
    result = image;
  });
  return result;
}

// Like the image hole, a page area is added without asking. The IPageReference pointer serves only
// as a check that the created object is of the right kind.
CComPtr<IImage> CDesignImageView::InsertPageArea(const TYvoFrame<>& frame) {
  CComPtr<IImage> result;
  CallReported([&] {
    CComPtr<IUnknown> object = InsertCreate(yvoImage::CLSID_PageReference);
    CComQIPtr<yvoImage::IPageReference> area(object);
    CComQIPtr<IImage> image(object);
    if (!area || !image) return;
    InsertObject(frame, 1, image);
    result = image;
  });
  return result;
}

// ---- object dialogs -----------------------------------------------------------------------------

bool CDesignImageView::EditAttributesDialog(IUnknown* holder) {
  // Like the other object dialogs below, it is modal, is owned by the view and counts only IDOK as
  // confirmed. The object has to be handed over before DoModal.
  CDesignEditAttributeDlg dialog(this);
  dialog.SetObject(holder);
  return dialog.DoModal() == IDOK;
}

bool CDesignImageView::EditBarcodeDialog(IUnknown* barcode) {
  CDesignEditBarcodeDlg dialog(this);
  dialog.SetLinearObject(barcode);
  return dialog.DoModal() == IDOK;
}

bool CDesignImageView::Edit2DBarcodeDialog(IUnknown* barcode) {
  CDesignEditBarcodeDlg dialog(this);
  dialog.Set2DObject(barcode);
  return dialog.DoModal() == IDOK;
}

bool CDesignImageView::EditTextDialog(IUnknown* text) {
  CDesignEditTextDlg dialog(this);
  dialog.SetTextObject(text, 0);
  if (dialog.DoModal() != IDOK) return false;
  // The edited text leaves no selection behind.
  if (CComQIPtr<yvoImage::ITextObject> object{text}) {
    // Reached only after OK, since a cancelled dialog has returned above. Start and end both at 0
    // make an empty selection at the beginning of the text.
    object->SetSelStart(0);
    object->SetSelEnd(0);
  }
  return true;
}

bool CDesignImageView::EditCurvedTextDialog(IUnknown* curved) {
  CDesignEditTextDlg dialog(this);
  dialog.SetCurvedTextObject(curved, 0);
  return dialog.DoModal() == IDOK;
}

bool CDesignImageView::EditFillDialog(IUnknown* fill) {
  CDesignEditFillDlg dialog(this);
  dialog.SetFill(fill);
  return dialog.DoModal() == IDOK;
}

// ---- graphic files ------------------------------------------------------------------------------

CString CDesignImageView::GetGraphicFolder() { return g_graphicFolder; }

// Answers none when the dialog is cancelled, when neither loader can read the file, or when the
// mask dialog of a raster is declined. Errors of the engine objects themselves are thrown.
CComPtr<IImage> CDesignImageView::ChooseGraphicFile() {
  // The filter is a list of label and pattern pairs separated by bars and closed by a double bar.
  // An extension added for pictures belongs in both the combined entry and its own one, and each
  // of them names it twice, once in the label and once in the pattern.
  const CString filter = FilterText(kGraphicFiles) +
                         u" (*.bmp;*.png;*.jpg;*.tif;*.wmf;*.emf)|*.bmp;*.png;*.jpg;*.tif;*.wmf;*.emf|" +
                         FilterText(kBitmapFiles) + u" (*.bmp;*.png;*.jpg;*.tif)|*.bmp;*.png;*.jpg;*.tif|" +
                         FilterText(kVectorFiles) + u" (*.wmf;*.emf)|*.wmf;*.emf|" + FilterText(kAllFiles) +
                         u" (*.*)|*.*||";
  // OFN_NOCHANGEDIR keeps browsing from changing the process's current directory, which is why the
  // folder is remembered in g_graphicFolder instead.
  const auto chosen =
      AfxFileDialog(GetSafeHwnd(), false, u"", g_graphicFolder.GetStdString(), u"", filter.GetStdString(),
                    OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_ENABLESIZING);
  if (!chosen) return nullptr;
  const CString path(chosen->c_str());
  // Remembered before loading, so the next dialog opens in this folder even when the file turns
  // out to be unreadable.
  g_graphicFolder = InsertFolderOf(path);
  // The content decides, not the extension or the chosen filter: every file is first offered to
  // the metafile reader, and only its refusal leads to the raster loader. An exception from the
  // first loader skips the second.
  if (CComPtr<IImage> vector = LoadVectorGraphic(path)) return vector;
  return LoadRasterGraphic(path);
}

CComPtr<IImage> CDesignImageView::LoadVectorGraphic(const CString& path) {
  CComPtr<IUnknown> reader;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_VectorGraphic, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&reader));
  // An engine without the metafile reader reads no file as a metafile.
  if (hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE) return nullptr;
  if (SUCCEEDED(hr)) hr = OleRun(reader);
  CComPtr<IPersistStream> persist;
  if (SUCCEEDED(hr)) hr = reader->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
  // Every other creation failure is reported as plain E_FAIL; the original code in hr is not
  // passed on.
  if (FAILED(hr) || !persist) LoaderFailure(E_FAIL, "E_FAIL", __LINE__);
  CComPtr<IStream> stream;
  // A file that cannot be opened or that the reader refuses is no error here. The null answer lets
  // ChooseGraphicFile try it as a raster.
  if (FAILED(SHCreateStreamOnFileW(path.GetString(), STGM_READ, &stream)) || !stream) return nullptr;
  if (persist->Load(stream) != S_OK) return nullptr;

  // The reader itself is not what goes into the design: it becomes the source of a picture holder,
  // and the holder is the object returned. It is created only now, when the file is known to be
  // readable.
  CComPtr<IUnknown> made = InsertCreate(yvoImage::CLSID_ImageHolder2);
  CComQIPtr<yvoImage::IPictureHolder2> holder(made);
  CComQIPtr<IImage> image(made);
  if (!holder || !image) LoaderFailure(E_NOINTERFACE, "E_NOINTERFACE", __LINE__);
  de::Check<yvoImage::IPictureHolder2>(holder->SetSource(reader), holder);
  return image;
}

CComPtr<IImage> CDesignImageView::LoadRasterGraphic(const CString& path) {
  CComPtr<IUnknown> created;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_Raster, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&created));
  if (SUCCEEDED(hr)) hr = OleRun(created);
  CComQIPtr<yvoImage::IRaster> raster(created);
  // Unlike the metafile reader, the raster class has no exemption for being unregistered, so its
  // absence is an error and not an unreadable file.
  if (FAILED(hr) || !raster) LoaderFailure(E_FAIL, "E_FAIL", __LINE__);
  if (raster->LoadFile(_bstr_t(path.GetString())) != S_OK) return nullptr;
  // The mask is settled on the bare raster before a holder exists. Declining the dialog gives up
  // the whole graphic, not only its mask.
  if (!EditBitmapMask(raster)) return nullptr;
  // The raster keeps its lossless storage: no storage form is set here.

  CComPtr<IUnknown> made;
  // Written out instead of using InsertCreate so that a failure becomes the loaders' own exception
  // with E_FAIL and not a COM error.
  hr = CoCreateInstance(yvoImage::CLSID_ImageHolder, nullptr, CLSCTX_ALL, IID_IUnknown,
                        reinterpret_cast<void**>(&made));
  if (SUCCEEDED(hr)) hr = OleRun(made);
  if (FAILED(hr) || !made) LoaderFailure(E_FAIL, "E_FAIL", __LINE__);
  CComQIPtr<yvoImage::IPictureHolder> holder(made);
  CComQIPtr<IImage> image(made);
  if (!holder || !image) LoaderFailure(E_NOINTERFACE, "E_NOINTERFACE", __LINE__);
  de::Check<yvoImage::IPictureHolder>(holder->SetSource(raster), holder);
  return image;
}
