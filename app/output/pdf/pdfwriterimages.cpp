// The writer's pictures and pages: image XObjects, ICC colour spaces, pages, forms and soft masks.
#include <string>

#include "com/combase.h"
#include "com/comdef.h"
#include "imaging/yvoimage.h"
#include "output/pdf/pdfwriter.h"
#include "win32/codepage.h"

namespace pdf {
namespace {

// Releases the engine object however the call ends.
struct PdfImageEngineHold {
  // Both stay null until obtained, so a failure half way releases only what was got.
  IUnknown* unknown = nullptr;
  yvoImage::IBitmapFile* bitmap = nullptr;
  ~PdfImageEngineHold() {
    if (bitmap) bitmap->Release();
    if (unknown) unknown->Release();
  }
};

// "C:\dir\a.jpg" as "C:/dir/a.jpg"; a doubled backslash (a network path) becomes one slash.
std::string PdfReferencedFilePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '\\') {
      // Skips the second backslash of a pair: \\srv\a.jpg gives /srv/a.jpg.
      if (i + 1 < path.size() && path[i + 1] == '\\') ++i;
      out += '/';
    } else {
      out += path[i];
    }
  }
  return out;
}

bool PdfImageIsIdentity(const Form::Matrix& m) { return m == Form::kIdentity; }

}  // namespace

ImageRef Writer::AddImageXObject(const std::string& path, bool reference, ObjectRef colorSpace,
                                 ObjectRef softMask) {
  return AddImageFile(path, reference, colorSpace, softMask, false);
}

ImageRef Writer::AddMaskImage(const std::string& path) {
  return AddImageFile(path, false, ObjectRef(), ObjectRef(), true);
}

// Asks the imaging engine for the picture's depth and size, then leaves the writing to WriteImage.
// No object number is reserved before that, so a picture that fails to load leaves no unused
// number behind. An engine without the interface or a failed Load gives the all-zero ImageRef;
// other engine failures are thrown as _com_error.
ImageRef Writer::AddImageFile(const std::string& path, bool reference, ObjectRef colorSpace,
                              ObjectRef softMask, bool mask) {
  PdfImageEngineHold engine;
  HRESULT hr = CoCreateInstance(yvoImage::CLSID_BitmapFile, nullptr, CLSCTX_ALL, IID_IUnknown,
                                reinterpret_cast<void**>(&engine.unknown));
  if (SUCCEEDED(hr)) hr = OleRun(engine.unknown);
  if (SUCCEEDED(hr))
    hr = engine.unknown->QueryInterface(uuidof<yvoImage::IBitmapFile>(),
                                        reinterpret_cast<void**>(&engine.bitmap));
  if (hr == E_NOINTERFACE) return ImageRef();
  if (FAILED(hr)) _com_issue_error(hr);

  const std::u16string widePath = win32::Utf8ToUtf16(path);
  hr = engine.bitmap->Load(widePath.c_str());
  if (FAILED(hr)) return ImageRef();

  LONG bits = 0, width = 0, height = 0;
  hr = engine.bitmap->get_BitsPerPixel(&bits);
  if (SUCCEEDED(hr)) hr = engine.bitmap->get_Width(&width);
  if (SUCCEEDED(hr)) hr = engine.bitmap->get_Height(&height);
  if (FAILED(hr)) _com_issue_error(hr);

  return WriteImage(FileStreamObject(path), reference, path, bits, int32_t(width), int32_t(height),
                    colorSpace, softMask, mask);
}

// The depth of 24 makes the picture DeviceRGB unless the caller gives a colour space. No file is
// named, so the path is empty.
ImageRef Writer::AddJpegXObject(const void* bytes, size_t count, int32_t width, int32_t height,
                                ObjectRef colorSpace, ObjectRef softMask) {
  return WriteImage(FileBytesStreamObject(bytes, count), false, std::string(), 24, width, height, colorSpace,
                    softMask, false);
}

// Writes the image XObject for embedded and referenced pictures alike. data supplies the stream
// only when embedding, and path is used only when referencing.
ImageRef Writer::WriteImage(const StreamObject& data, bool reference, const std::string& path, LONG bits,
                            int32_t width, int32_t height, ObjectRef colorSpace, ObjectRef softMask,
                            bool mask) {
  const ObjectRef number = ReserveNumber();
  Dictionary image("XObject");
  image["Subtype"] = Name("Image");
  image["Width"] = width;
  image["Height"] = height;
  image["BitsPerComponent"] = int32_t(8);
  image["Interpolate"] = true;
  // A given colour space wins over the depth. Without one, 8 bits give DeviceGray and 24 give
  // DeviceRGB.
  if (colorSpace)
    image["ColorSpace"] = colorSpace;
  else
    image["ColorSpace"] = Name(bits < 24 ? "DeviceGray" : "DeviceRGB");
  // Inverted so that a mask's white lets the paper through; a plain grey picture keeps its tones.
  if (mask && bits < 24) {
    image["S"] = Name("Alpha");
    // Maps sample 0 to 1 and sample 255 to 0.
    image["Decode"] = std::vector<Object>{int32_t(1), int32_t(0)};
  }
  if (softMask) image["SMask"] = softMask;
  if (!reference) {
    image["Filter"] = Name("DCTDecode");
    WriteStream(number, std::move(image), data);
  } else {
    // The JPEG stays outside the document: F names it and FFilter tells how to decode it. Filter
    // would describe the bytes inside this stream instead.
    image["FFilter"] = Name("DCTDecode");
    Dictionary fileEntry("Filespec");
    fileEntry["F"] = PdfReferencedFilePath(path);
    image["F"] = fileEntry;
    WriteStream(number, std::move(image), EmptyStreamObject());
  }
  return ImageRef{number, width, height};
}

ObjectRef Writer::AddIccColorSpace(const StreamObject& profile) {
  // Both numbers are reserved up front because the array is written first and points ahead to the
  // profile stream. Callers get the array's number, which is what an image's ColorSpace takes.
  const ObjectRef array = ReserveNumber();
  const ObjectRef stream = ReserveNumber();
  WriteObject(array, std::vector<Object>{Name("ICCBased"), stream});
  Dictionary dictionary;
  // Three components, so the profile has to be an RGB one.
  dictionary["N"] = int32_t(3);
  dictionary["Alternate"] = Name("DeviceRGB");
  WriteStream(stream, std::move(dictionary), profile);
  return array;
}

ObjectRef Writer::AddIccColorSpace(const void* bytes, size_t count) {
  return AddIccColorSpace(IndirectStreamObject(bytes, count));
}

// Has to run before the caller starts writing its own object: GetSoftMaskState may write a form
// and a graphics state to the file from here, and indirect objects cannot nest.
Dictionary Writer::BuildResources(const Content& content) {
  Dictionary resources;
  resources["ProcSet"] =
      std::vector<Object>{Name("PDF"), Name("Text"), Name("ImageB"), Name("ImageC"), Name("ImageI")};
  auto names = [](const Content::Names& table) {
    Dictionary dictionary;
    // The tables are keyed by object number; a resource dictionary needs the reverse, name to
    // number.
    for (const auto& [number, name] : table) dictionary[name] = number;
    return dictionary;
  };
  if (!content.XObjectNames().empty()) resources["XObject"] = names(content.XObjectNames());
  if (!content.FontNames().empty()) resources["Font"] = names(content.FontNames());
  if (!content.SoftMaskNames().empty()) {
    Dictionary states;
    for (const auto& [image, name] : content.SoftMaskNames()) states[name] = GetSoftMaskState(image);
    resources["ExtGState"] = states;
  }
  return resources;
}

// The page dictionary names its contents and its parent by number before either is written: the
// stream follows just below, the page tree in Finish. With copies at 3, three page objects share
// one content stream and one set of resources.
void Writer::AddPage(const Page& page, int copies) {
  if (!m_pageTree) m_pageTree = ReserveNumber();
  const ObjectRef contents = ReserveNumber();
  Dictionary dictionary("Page");
  dictionary["Parent"] = m_pageTree;
  dictionary["MediaBox"] = std::vector<Object>{0.0, 0.0, page.GetWidth(), page.GetHeight()};
  dictionary["Resources"] = BuildResources(page);
  dictionary["Contents"] = contents;
  WriteStream(contents, Dictionary(), page);
  const Object pageObject(dictionary);
  for (int i = 0; i < copies; ++i) m_pages.push_back(WriteObject(ReserveNumber(), pageObject));
}

ObjectRef Writer::AddForm(const Form& form) {
  Dictionary dictionary("XObject");
  dictionary["Subtype"] = Name("Form");
  dictionary["FormType"] = int32_t(1);
  dictionary["BBox"] = std::vector<Object>{form.GetLeft(), form.GetBottom(), form.GetRight(), form.GetTop()};
  // The identity is the default matrix, so it is left out.
  if (!PdfImageIsIdentity(form.GetMatrix())) {
    std::vector<Object> matrix;
    for (double value : form.GetMatrix()) matrix.emplace_back(value);
    dictionary["Matrix"] = std::move(matrix);
  }
  if (form.IsGroup()) dictionary["Group"] = form.GetGroupAttributes();
  dictionary["Resources"] = BuildResources(form);
  const int64_t length = form.GetLength();
  dictionary["Length"] = int32_t(length);
  return WriteStream(ReserveNumber(), std::move(dictionary), form);
}

// Draws the mask image into a transparency group, writes that as a form, then writes the graphics
// state that uses the form's luminosity. m_softMasks remembers the state by mask image, so a mask
// used on ten pages is written once.
ObjectRef Writer::GetSoftMaskState(ObjectRef maskImage) {
  auto it = m_softMasks.find(maskImage);
  if (it != m_softMasks.end()) return it->second;
  TransparencyGroup group(0, 1, 0, 1);
  group.DrawXObject(maskImage, 0, 0, 1, 1, 0);
  const ObjectRef form = AddForm(group);
  Dictionary mask("Mask");
  mask["S"] = Name("Luminosity");
  mask["G"] = form;
  // A black backdrop: where the group paints nothing, the luminosity is 0 and the content is
  // hidden.
  mask["BC"] = std::vector<Object>{0.0, 0.0, 0.0};
  Dictionary state("ExtGState");
  state["SMask"] = mask;
  const ObjectRef number = AddObject(state);
  m_softMasks.emplace(maskImage, number);
  return number;
}

}  // namespace pdf
