/*
 * Holds a page design as a size, named values, an ordered list of items and named images, and lets
 * COM callers edit, save, load, copy and list it. Calls that name an item go through one look-up
 * taking an index, an object or a name; edits then keep three things in step: the lazily built
 * name index, the placement told to each item's hole, and the change event. The saved byte form
 * also serves cloning and digests, by way of a scratch memory stream, while a plain page takes a
 * direct member copy that must give what a save and load would give. Listing walks the items,
 * optionally into nested composites, and works out where each sits on the page and on the device.
 * Image sets keep such saved objects in a storage, one stream to a name.
 */
#include "imaging/designimage.h"

#include <QCryptographicHash>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <typeinfo>

#include "com/streams.h"
#include "imaging/designitems.h"
#include "imaging/holderfaces.h"
#include "imaging/raster.h"
#include "imaging/valuenames.h"
#include "storage/storage.h"

namespace yvoImage {

namespace {
// Four bytes with no terminating zero. Save writes them first, and Load refuses a stream that
// begins otherwise before reading anything more.
constexpr char kImageMagic[4] = {'Y', 'V', 'D', 'I'};
// Load accepts exactly this number, so raising it shuts out designs saved before unless Load
// learns to read both.
constexpr uint16_t kFormatVersion = 1;
// Guards against lengths in damaged data.
constexpr uint32_t kMaxCount = 1u << 24;

// The do/while makes this one statement, so it can be the unbraced body of a for or an if. The
// expression is evaluated once.
#define RETURN_IF_FAILED(expr)   \
  do {                           \
    const HRESULT hr_ = (expr);  \
    if (FAILED(hr_)) return hr_; \
  } while (0)

// Stores the value's bytes as they lie in memory, so the argument's type sets the width in the
// saved form. Counts are cast first: uint32_t(text.size()) takes 4 bytes, where a bare size_t
// could take 8 and shift all that follows.
template <class T>
HRESULT WriteValue(IStream* stream, const T& value) {
  return detail::WriteBytes(stream, &value, sizeof value);
}
template <class T>
HRESULT ReadValue(IStream* stream, T* value) {
  return detail::ReadBytes(stream, value, sizeof *value);
}

// The engine's scratch stream for clones, digests and size probes: the bytes of a global memory
// stream, in a buffer that grows by doubling instead of being reallocated at every small write
// that an object's save is made of.
class CScratchStream : public velmora::com::CComObjectRootEx, public IStream {
 public:
  BEGIN_COM_MAP(CScratchStream)
  COM_INTERFACE_ENTRY(IStream)
  COM_INTERFACE_ENTRY(ISequentialStream)
  END_COM_MAP()

  STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
    if (pcbRead) *pcbRead = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    // At or past the end n is 0 and the call still succeeds; a shortfall shows only in pcbRead.
    // With 10 bytes held, position 8 and cb 4, n is 2.
    const ULONG n =
        m_position >= m_bytes.size() ? 0 : ULONG(std::min<size_t>(cb, m_bytes.size() - m_position));
    if (n) std::memcpy(pv, m_bytes.data() + m_position, n);
    m_position += n;
    if (pcbRead) *pcbRead = n;
    return S_OK;
  }
  STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
    if (pcbWritten) *pcbWritten = 0;
    if (!pv) return STG_E_INVALIDPOINTER;
    if (!cb) return S_OK;
    // Added in 64 bits so that the sum cannot wrap before it is compared with the 32-bit limit.
    const ULONGLONG end = ULONGLONG(m_position) + cb;
    if (end > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    try {
      if (end > m_bytes.size()) m_bytes.resize(size_t(end));  // a gap left by a seek reads as zeros
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    // Bytes already there are overwritten in place and a write inside the content does not shorten
    // it. The position moves only after the copy, so a failed growth leaves the stream as it was.
    std::memcpy(m_bytes.data() + m_position, pv, cb);
    m_position = size_t(end);
    if (pcbWritten) *pcbWritten = cb;
    return S_OK;
  }
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    LONGLONG base;
    switch (origin) {
      case STREAM_SEEK_SET:
        base = 0;
        break;
      case STREAM_SEEK_CUR:
        base = LONGLONG(m_position);
        break;
      case STREAM_SEEK_END:
        base = LONGLONG(m_bytes.size());
        break;
      default:
        return STG_E_INVALIDFUNCTION;
    }
    // Added as unsigned because signed overflow is undefined; the next test finds out whether the
    // sum wrapped.
    const LONGLONG target = LONGLONG(ULONGLONG(base) + ULONGLONG(move.QuadPart));
    // A negative move must lower the target and any other must not; a mismatch means the sum
    // wrapped. From base 10, a move of -20 gives -10, which passes that test and is refused as
    // below zero, while the largest positive move wraps to a negative target and fails the first
    // test.
    if ((move.QuadPart < 0) != (target < base) || target < 0 || target > 0xFFFFFFFFll)
      return STG_E_INVALIDFUNCTION;
    // A target past the end is accepted and leaves the size alone; only a later write there grows
    // the buffer.
    m_position = size_t(target);
    if (newPosition) newPosition->QuadPart = ULONGLONG(m_position);
    return S_OK;
  }
  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    if (size.QuadPart > 0xFFFFFFFFull) return STG_E_MEDIUMFULL;
    try {
      // Growth is filled with zeros. The position is not moved, so after a cut below it reads give
      // no bytes until the caller seeks.
      m_bytes.resize(size_t(size.QuadPart));
    } catch (const std::bad_alloc&) {
      return STG_E_MEDIUMFULL;
    }
    return S_OK;
  }
  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                      ULARGE_INTEGER* pcbWritten) override {
    return velmora::com::CopyStream(this, target, cb, pcbRead, pcbWritten);
  }
  // Writes land in the buffer at once, so there is nothing to flush; Revert likewise succeeds and
  // undoes nothing.
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP Stat(STATSTG* stat, DWORD flag) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (flag != STATFLAG_DEFAULT && flag != STATFLAG_NONAME && flag != STATFLAG_NOOPEN)
      return STG_E_INVALIDFLAG;
    // Clears pwcsName too. The stream has no name even when the flag asks for one, so a caller
    // finds null there and has nothing to free.
    std::memset(stat, 0, sizeof *stat);
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = ULONGLONG(m_bytes.size());
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }
  // Scratch bytes belong to one caller; nothing the engine saves or loads clones its stream.
  STDMETHODIMP Clone(IStream** ppstm) override {
    if (ppstm) *ppstm = nullptr;
    return STG_E_INVALIDFUNCTION;
  }

 private:
  std::vector<BYTE> m_bytes;
  // May lie beyond m_bytes.size() after a Seek or a shrinking SetSize; Read and Write both allow
  // for that.
  size_t m_position = 0;
};

HRESULT NewMemoryStream(IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = velmora::com::CComObjectNoLock<CScratchStream>::CreateOwned();
  return *stream ? S_OK : E_OUTOFMEMORY;
}

HRESULT Rewind(IStream* stream) {
  LARGE_INTEGER zero{};
  return stream->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// The whole content of a memory stream.
std::vector<BYTE> StreamBytes(IStream* stream) {
  // Reading starts from the beginning whatever the position was and leaves the stream at its end,
  // so a caller loses its place.
  std::vector<BYTE> bytes;
  ULARGE_INTEGER size{};
  if (FAILED(IStream_Size(stream, &size))) return bytes;
  bytes.resize(size_t(size.QuadPart));
  if (FAILED(Rewind(stream)) || FAILED(detail::ReadBytes(stream, bytes.data(), ULONG(bytes.size()))))
    bytes.clear();
  return bytes;
}

// Anything but a string gives an empty name. Callers for which an unnamed item differs from one
// named with an empty string test the variant's type as well.
std::u16string NameOf(const VARIANT& name) {
  if (name.vt == VT_BSTR) return detail::ToText(name.bstrVal);
  return {};
}

template <class T>
HRESULT CreateEngineObject(T** object) {
  velmora::com::CComObject<T>* created = nullptr;
  RETURN_IF_FAILED(velmora::com::CComObject<T>::CreateInstance(&created));
  // The caller owns this reference and takes it over with Attach, as the parse code does; plain
  // assignment to a smart pointer would add a second one that nobody releases.
  created->AddRef();
  *object = created;
  return S_OK;
}

// Units first, then five doubles in the order ReadFrame expects. Nothing in the stream marks where
// a frame begins, so a change to one of the two without the other misreads everything after it.
HRESULT WriteFrame(IStream* stream, const TYvoFrame<>& frame) {
  RETURN_IF_FAILED(WriteValue(stream, frame.units));
  for (double v : {frame.x, frame.y, frame.width, frame.height, frame.angle})
    RETURN_IF_FAILED(WriteValue(stream, v));
  return S_OK;
}
HRESULT ReadFrame(IStream* stream, TYvoFrame<>* frame) {
  RETURN_IF_FAILED(ReadValue(stream, &frame->units));
  for (double* v : {&frame->x, &frame->y, &frame->width, &frame->height, &frame->angle})
    RETURN_IF_FAILED(ReadValue(stream, v));
  return S_OK;
}

// Field by field, so that padding never reaches the saved bytes.
HRESULT WriteRecord(IStream* stream, const ItemFrameRecord& record) {
  RETURN_IF_FAILED(WriteValue(stream, record.kind));
  RETURN_IF_FAILED(WriteValue(stream, record.reserved));
  RETURN_IF_FAILED(WriteFrame(stream, record.frame));
  RETURN_IF_FAILED(WriteValue(stream, record.count));
  // The whole array is stored whatever count says, so a record has one fixed length in the stream,
  // and what lies in slots past count takes part in digests too.
  for (const auto& f : record.frames) RETURN_IF_FAILED(WriteFrame(stream, f));
  return S_OK;
}
HRESULT ReadRecord(IStream* stream, ItemFrameRecord* record) {
  *record = ItemFrameRecord{};
  RETURN_IF_FAILED(ReadValue(stream, &record->kind));
  RETURN_IF_FAILED(ReadValue(stream, &record->reserved));
  RETURN_IF_FAILED(ReadFrame(stream, &record->frame));
  RETURN_IF_FAILED(ReadValue(stream, &record->count));
  for (auto& f : record->frames) RETURN_IF_FAILED(ReadFrame(stream, &f));
  return S_OK;
}

// A record as reading its saved fields gives it.
ItemFrameRecord ReloadedRecord(const ItemFrameRecord& from) {
  // CopySavedMembers uses this so that a direct copy matches one made through a stream. A field
  // added to WriteRecord and ReadRecord has to be added here as well.
  ItemFrameRecord record{};
  auto frame = [](TYvoFrame<>& to, const TYvoFrame<>& f) {
    to.units = f.units;
    to.x = f.x;
    to.y = f.y;
    to.width = f.width;
    to.height = f.height;
    to.angle = f.angle;
  };
  record.kind = from.kind;
  record.reserved = from.reserved;
  frame(record.frame, from.frame);
  record.count = from.count;
  for (size_t i = 0; i < std::size(record.frames); ++i) frame(record.frames[i], from.frames[i]);
  return record;
}

// A record handed in by a caller, copied field by field.
ItemFrameRecord CopyRecord(const void* record) {
  ItemFrameRecord r;
  // The pointer is untyped, so the caller must hand in at least sizeof(ItemFrameRecord) readable
  // bytes; copying by bytes asks no alignment of it.
  std::memcpy(&r, record, sizeof r);
  // GetItemRecord hands the record out as raw bytes, so whatever the caller had in its padding is
  // wiped here rather than passed on.
  std::memset(r.padding, 0, sizeof r.padding);
  return r;
}
// Tells a hole item where it sits on its page, or that it is no longer on one.
void PlaceHole(IUnknown* object, const TYvoFrame<>* placement) {
  // Items may have no object, and typeid on a dereferenced null pointer would throw.
  if (!object) return;
  // Picture holders, the holes of nearly every page, are known by their exact type: their map
  // answers the asking below with this very base, and the item's reference keeps them alive.
  using Holder = velmora::com::CComObject<CPictureHolder>;
  if (&typeid(*object) == &typeid(Holder)) {
    // The cast to void* finds the start of the whole object, from which the static cast is valid
    // only because the type matched exactly. A class derived from the holder fails the comparison
    // and is asked through QueryInterface below.
    IHolePlacement* hole = static_cast<Holder*>(dynamic_cast<void*>(object));
    hole->PlaceOnPage(placement);
    return;
  }
  // Nor is there anything to ask of a page, the other thing a page's items hold (every block of
  // a class photo is one).
  if (&typeid(*object) == &typeid(velmora::com::CComObject<CCompositeImage>)) return;
  CComPtr<IHolePlacement> hole;
  // An object without the interface is passed over silently, since most kinds of content need not
  // be a hole.
  if (SUCCEEDED(object->QueryInterface(uuidof<IHolePlacement>(), reinterpret_cast<void**>(&hole))) && hole)
    hole->PlaceOnPage(placement);
}
}  // namespace

// ---- stream primitives -----------------------------------------------------------------
namespace detail {

HRESULT WriteBytes(IStream* stream, const void* data, ULONG size) {
  if (!stream) return E_POINTER;
  // Returns before data is looked at, so an empty vector's pointer or a null string may be passed
  // with size 0.
  if (size == 0) return S_OK;
  ULONG written = 0;
  RETURN_IF_FAILED(stream->Write(data, size, &written));
  // A stream may report success for a short write; that counts as a failure here, because the
  // saved form has no way to mark a gap.
  return written == size ? S_OK : STG_E_WRITEFAULT;
}

HRESULT ReadBytes(IStream* stream, void* data, ULONG size) {
  if (!stream) return E_POINTER;
  if (size == 0) return S_OK;
  ULONG read = 0;
  RETURN_IF_FAILED(stream->Read(data, size, &read));
  // Reading past the end succeeds with fewer bytes, as the scratch stream does, so the count is
  // what reveals a truncated stream.
  return read == size ? S_OK : STG_E_READFAULT;
}

// The length counts UTF-16 units, not bytes, and no terminator is stored: a two-letter name takes
// 4 + 4 = 8 bytes.
HRESULT WriteText(IStream* stream, const std::u16string& text) {
  RETURN_IF_FAILED(WriteValue(stream, uint32_t(text.size())));
  return WriteBytes(stream, text.data(), ULONG(text.size() * 2));
}

// A length read from the stream is only a claim: the bytes grow as they arrive, so a claim past
// what the stream holds ends in a read fault, not in an allocation of what it claims.
HRESULT ReadClaimedBytes(IStream* stream, uint32_t size, std::vector<BYTE>* bytes) {
  constexpr uint32_t kChunk = 1u << 16;
  bytes->clear();
  for (uint32_t done = 0; done < size;) {
    // A claim of 150000 bytes is read as 65536, 65536 and 18928. If the stream ends early, the
    // buffer has been sized at most one chunk beyond what arrived.
    const uint32_t part = std::min(kChunk, size - done);
    bytes->resize(done + part);
    RETURN_IF_FAILED(ReadBytes(stream, bytes->data() + done, part));
    done += part;
  }
  return S_OK;
}

HRESULT ReadText(IStream* stream, std::u16string* text) {
  uint32_t length = 0;
  RETURN_IF_FAILED(ReadValue(stream, &length));
  // The limit also keeps the doubling below within 32 bits: 2^24 units make 2^25 bytes.
  if (length > kMaxCount) return STG_E_DOCFILECORRUPT;
  std::vector<BYTE> bytes;
  RETURN_IF_FAILED(ReadClaimedBytes(stream, length * 2, &bytes));
  text->assign(length, u'\0');
  // For an empty text the source pointer may be null, which memcpy does not allow even for zero
  // bytes.
  if (length) std::memcpy(text->data(), bytes.data(), bytes.size());
  return S_OK;
}

std::u16string ToText(BSTR text) {
  // Takes the length from the string's own prefix, so zeros inside the text are kept; a null
  // string reads as empty.
  return text ? std::u16string(text, SysStringLen(text)) : std::u16string();
}

// The types WriteVariant stores, by its cases below; it refuses every other.
bool StorableVariantType(VARTYPE vt) {
  // Arrays and by-reference values carry extra bits in vt and so match no case. SetNamedValue asks
  // here before it stores a value, so a type listed here that WriteVariant or ReadVariant lacks
  // would break a save or load later.
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
    case VT_BSTR:
      return true;
    default:
      return false;
  }
}

HRESULT WriteVariant(IStream* stream, const VARIANT& value) {
  // The type goes out before it is known to be storable, so a refused value leaves two bytes
  // behind; after a failure the stream is not to be used further.
  RETURN_IF_FAILED(WriteValue(stream, uint16_t(value.vt)));
  switch (value.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return S_OK;
    case VT_I1:
    case VT_UI1:
      // The variant's members share one place in memory, so each group goes out through one
      // integer member of the same width, signed or not.
      return WriteValue(stream, value.bVal);
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return WriteValue(stream, value.iVal);
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      // A VT_R4 is stored as its bit pattern, not converted: 1.0f goes out as the integer
      // 0x3F800000 and comes back through the same member.
      return WriteValue(stream, value.lVal);
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
      // Doubles, dates and currency values are likewise moved as their eight raw bytes.
      return WriteValue(stream, value.llVal);
    case VT_BSTR: {
      // Kept as bytes: a text value may carry another object's persisted form.
      const uint32_t bytes = value.bstrVal ? SysStringByteLen(value.bstrVal) : 0;
      // A null string and an empty one both store length 0, and both come back as an allocated
      // empty string.
      RETURN_IF_FAILED(WriteValue(stream, bytes));
      return WriteBytes(stream, value.bstrVal, bytes);
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

HRESULT ReadVariant(IStream* stream, VARIANT* value) {
  VariantInit(value);
  uint16_t vt = 0;
  RETURN_IF_FAILED(ReadValue(stream, &vt));
  // Filled apart from the output, which stays VT_EMPTY until the whole value has been read; a
  // caller has nothing to free after a failure.
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
      break;
    case VT_I1:
    case VT_UI1:
      RETURN_IF_FAILED(ReadValue(stream, &v.bVal));
      break;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      RETURN_IF_FAILED(ReadValue(stream, &v.iVal));
      break;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      RETURN_IF_FAILED(ReadValue(stream, &v.lVal));
      break;
    case VT_R8:
    case VT_DATE:
    case VT_CY:
    case VT_I8:
    case VT_UI8:
      RETURN_IF_FAILED(ReadValue(stream, &v.llVal));
      break;
    case VT_BSTR: {
      uint32_t bytes = 0;
      RETURN_IF_FAILED(ReadValue(stream, &bytes));
      // This limit counts bytes, whereas the one in ReadText counts characters.
      if (bytes > kMaxCount) return STG_E_DOCFILECORRUPT;
      std::vector<BYTE> read;
      RETURN_IF_FAILED(ReadClaimedBytes(stream, bytes, &read));
      // Allocated by byte length, so an odd number of bytes survives the trip.
      BSTR text = SysAllocStringByteLen(reinterpret_cast<const char*>(read.data()), bytes);
      if (!text) return E_OUTOFMEMORY;
      v.bstrVal = text;
      break;
    }
    default:
      // The length of an unknown type cannot be told, so nothing after it in the stream could be
      // found.
      return STG_E_DOCFILECORRUPT;
  }
  *value = v;
  return S_OK;
}

HRESULT WriteObject(IStream* stream, IUnknown* object) {
  // A missing object is stored as the null class id alone, which ReadObject recognises and turns
  // back into a null pointer with success.
  if (!object) return WriteClassStm(stream, CLSID_NULL);
  CComPtr<IPersistStream> persist;
  // One object that cannot be persisted fails the save of the whole design that holds it.
  if (FAILED(object->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))))
    return STG_E_CANTSAVE;
  // Writes the object's class id and then its own saved form, the layout OleLoadFromStream reads
  // back.
  return OleSaveToStream(persist, stream);
}

HRESULT ReadObject(IStream* stream, IUnknown** object) {
  *object = nullptr;
  CLSID clsid{};
  ULARGE_INTEGER here{};
  LARGE_INTEGER zero{};
  // The place is remembered because the class id is read here only to look for the null marker.
  RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here));
  RETURN_IF_FAILED(ReadClassStm(stream, &clsid));
  if (IsEqualGUID(clsid, CLSID_NULL)) return S_OK;
  LARGE_INTEGER back{};
  back.QuadPart = LONGLONG(here.QuadPart);
  // OleLoadFromStream reads the class id itself, so the stream must stand before it again. This
  // needs a stream that can seek.
  RETURN_IF_FAILED(stream->Seek(back, STREAM_SEEK_SET, nullptr));
  return OleLoadFromStream(stream, IID_IUnknown, reinterpret_cast<void**>(object));
}

HRESULT CloneObject(IUnknown* object, IUnknown** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (!object) return E_POINTER;
  CComPtr<IStream> stream;
  // The copy goes through the saved form, so it carries only what the object's save writes. For a
  // design image that leaves out the digest given to SetDigest and the event sinks.
  RETURN_IF_FAILED(NewMemoryStream(&stream));
  RETURN_IF_FAILED(WriteObject(stream, object));
  RETURN_IF_FAILED(Rewind(stream));
  return ReadObject(stream, copy);
}

namespace {

// The design image behind an image, if it is one of ours. A clone asks this of the design and of
// every item in it, and a cross cast through the items' many bases costs more than the rest of the
// look-up; where the design part lies in an object follows from the object's type and from which of
// its image parts we were given, so each thread keeps the last few answers by those two.
const CDesignImage* DesignOf(const IImage* image) {
  // One remembered answer. A negative answer is kept as well, since asking about an object that is
  // not a design costs just as much.
  struct Known {
    const std::type_info* type = nullptr;
    std::ptrdiff_t from = 0;    // the image part's place in the whole object
    std::ptrdiff_t design = 0;  // the design part's place from the image part
    bool isDesign = false;
  };
  thread_local std::array<Known, 8> known;
  thread_local size_t next = 0;
  const std::type_info* type = &typeid(*image);
  const auto* bytes = reinterpret_cast<const char*>(image);
  // With the object at 1000, its image part at 1024 and its design part at 1040, from is 24 and
  // design is 16; another object of that type with its image part at 5024 then has its design part
  // at 5040, with no cast across.
  const std::ptrdiff_t from = bytes - static_cast<const char*>(dynamic_cast<const void*>(image));
  // Unused entries hold a null type and match nothing. The place is compared too, because one type
  // may hold several image parts at different distances from its design part.
  for (const Known& entry : known)
    if (entry.type == type && entry.from == from)
      return entry.isDesign ? reinterpret_cast<const CDesignImage*>(bytes + entry.design) : nullptr;
  const auto* design = dynamic_cast<const CDesignImage*>(image);
  // The slots are reused in turn: the ninth answer replaces the first.
  known[next++ % known.size()] =
      Known{type, from, design ? reinterpret_cast<const char*>(design) - bytes : 0, design != nullptr};
  return design;
}

}  // namespace

HRESULT CopyObject(IUnknown* object, IUnknown** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (!object) return E_POINTER;
  CComPtr<IImage> image;
  // The result is not checked: an object that is no image leaves the pointer null and goes on to
  // the clone through a stream.
  object->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(&image));
  if (const auto* design = image ? DesignOf(image.p) : nullptr) {
    CComPtr<IUnknown> made;
    // Compared with S_OK itself because CopyDirect answers S_FALSE, a success code, when it cannot
    // copy this object. A real failure also falls through to the slower clone.
    if (design->CopyDirect(&made) == S_OK && made) {
      *copy = made.Detach();
      return S_OK;
    }
  }
  return CloneObject(object, copy);
}

HRESULT RoundTrip(const std::function<HRESULT(IStream*)>& save,
                  const std::function<HRESULT(IStream*)>& load) {
  CComPtr<IStream> stream;
  RETURN_IF_FAILED(NewMemoryStream(&stream));
  // Both callbacks get the same stream, so load must read exactly what save wrote. The rewind
  // between them makes it start at the first byte.
  RETURN_IF_FAILED(save(stream));
  RETURN_IF_FAILED(Rewind(stream));
  return load(stream);
}

HRESULT DigestObject(IUnknown* object, BYTE digest[16]) {
  if (!digest) return E_POINTER;
  // A raster gives a digest of its own, without being saved to a stream first.
  if (const CRaster* raster = CRaster::FromInterface(object)) return raster->ContentDigest(digest);
  CComPtr<IStream> stream;
  RETURN_IF_FAILED(NewMemoryStream(&stream));
  RETURN_IF_FAILED(WriteObject(stream, object));
  const std::vector<BYTE> bytes = StreamBytes(stream);
  // fromRawData does not copy, so bytes has to stay alive until the hash is done. MD5 gives 16
  // bytes, the size of the caller's array.
  const QByteArray md5 = QCryptographicHash::hash(
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())),
      QCryptographicHash::Md5);
  std::memcpy(digest, md5.constData(), 16);
  return S_OK;
}

}  // namespace detail

// ---- design image ----------------------------------------------------------------------
namespace {
// Shorter item lists are searched by name in place.
constexpr size_t kNameIndexFrom = 32;
}  // namespace

void CDesignImage::DropNameIndex() {
  // Find is const yet builds the index on demand, so readers on several threads may meet here. The
  // lock covers the index alone; the item list itself is not guarded by it.
  std::lock_guard<std::mutex> lock(m_nameIndexLock);
  m_nameIndexMade = false;
  m_nameIndex.clear();
}

void CDesignImage::NoteAppendedName() {
  // Call only once the new item stands last in the list. Appending shifts no other item, so an
  // index already built stays right with one entry more, and one not yet built is left for Find to
  // make.
  std::lock_guard<std::mutex> lock(m_nameIndexLock);
  const Item& last = m_items.back();
  // A name already taken keeps answering with its first item.
  if (m_nameIndexMade && last.named) m_nameIndex.emplace(last.name, int(m_items.size()) - 1);
}

int CDesignImage::Find(const VARIANT& item) const {
  // Gives the item's place in the list or -1; it reports no error itself, and callers choose what
  // a miss means. Most answer E_INVALIDARG, but InsertItem carries on without a template.
  switch (item.vt) {
    case VT_I2:
      return item.iVal >= 0 && item.iVal < int(m_items.size()) ? item.iVal : -1;
    case VT_I4:
      return item.lVal >= 0 && item.lVal < LONG(m_items.size()) ? int(item.lVal) : -1;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      if (!item.punkVal) return -1;
      CComPtr<IUnknown> wanted;
      // One COM object can be reached by different interface pointers; only the pointers got by
      // asking for IUnknown can be compared to tell whether two are the same object.
      item.punkVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&wanted));
      for (size_t i = 0; i < m_items.size(); ++i) {
        CComPtr<IUnknown> have;
        if (m_items[i].object)
          m_items[i].object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&have));
        // The null test keeps an item without an object from matching when the wanted identity is
        // null as well.
        if (have && have == wanted) return int(i);
      }
      return -1;
    }
    case VT_BSTR: {
      // A view, so the look-up copies no text. A null string counts as empty and finds an item
      // that was named with an empty string.
      const std::u16string_view name =
          item.bstrVal ? std::u16string_view(item.bstrVal, SysStringLen(item.bstrVal)) : std::u16string_view();
      // The scan answers with the first item of that name, and the index below must agree with it,
      // or the answer would change as the list grows to 32 items.
      if (m_items.size() < kNameIndexFrom) {
        for (size_t i = 0; i < m_items.size(); ++i)
          if (m_items[i].named && m_items[i].name == name) return int(i);
        return -1;
      }
      std::lock_guard<std::mutex> lock(m_nameIndexLock);
      if (!m_nameIndexMade) {
        m_nameIndex.clear();
        // emplace leaves an existing entry alone, so walking in list order keeps the first item of
        // each name. Unnamed items are left out and cannot be found by an empty string.
        for (size_t i = 0; i < m_items.size(); ++i)
          if (m_items[i].named) m_nameIndex.emplace(m_items[i].name, int(i));
        m_nameIndexMade = true;
      }
      const auto found = m_nameIndex.find(name);
      return found == m_nameIndex.end() ? -1 : found->second;
    }
    default:
      return -1;
  }
}

CCompositeImage::CCompositeImage() : m_changed(AddConnectionPoint(uuidof<IImageEvents>())) {}

void CCompositeImage::FireChanged() {
  m_changed->ForEachSink<IImageEvents>([](IImageEvents* sink) { sink->OnChanged(0); });
}

STDMETHODIMP CDesignImage::GetContentKey(BYTE key[16]) {
  // A digest given to SetDigest is answered as it is, without saving the design. Edits do not
  // recompute it, so whoever sets it has to keep it current.
  if (m_identity) {
    if (!key) return E_POINTER;
    std::copy(m_identity->begin(), m_identity->end(), key);
    return S_OK;
  }
  return detail::DigestObject(static_cast<IImage*>(this), key);
}

STDMETHODIMP CDesignImage::SetDigest(const BYTE digest[16]) {
  if (!digest) return E_POINTER;
  m_identity.emplace();
  std::copy(digest, digest + 16, m_identity->begin());
  return S_OK;
}

void CDesignImage::PlaceHoles(int only) const {
  // A frame is given by its centre, so a page 10 by 8 becomes a frame centred at 5, 4 with no
  // turn.
  const TYvoFrame<> page{m_size.units, m_size.width / 2, m_size.height / 2, m_size.width, m_size.height, 0};
  // A negative only means the whole list. Otherwise one item is placed: only = 2 in a list of five
  // runs from 2 up to 3.
  const int first = only >= 0 ? only : 0;
  const int end = only >= 0 ? std::min(only + 1, int(m_items.size())) : int(m_items.size());
  for (int i = first; i < end; ++i) {
    const Item& item = m_items[size_t(i)];
    if (!item.object) continue;  // a removed item has no hole to tell
    TYvoFrame<> placement = item.record.frame;
    try {
      placement = page.MapFrame(item.record.frame);
    } catch (const yvoimage_exception&) {
      // Units the page cannot map: the hole keeps the frame as given, as a parse does.
    }
    PlaceHole(item.object, &placement);
  }
}

STDMETHODIMP CDesignImage::GetSize(ImageSize* size) {
  if (!size) return E_POINTER;
  *size = m_size;
  return S_OK;
}

STDMETHODIMP CDesignImage::SetSize(const ImageSize* size) {
  if (!size) return E_POINTER;
  m_size = *size;
  // Item frames are mapped onto the page size, so a new size moves the holes. They are told before
  // the event, so that a sink already finds them in their new places.
  PlaceHoles();
  FireChanged();
  return S_OK;
}

namespace {

// A nested composite's item frame (in that composite's size terms) on the page, given where the
// composite itself sits on the page: as the drawing places it.
TYvoFrame<> ParseNestedFrame(const ImageSize& size, const TYvoFrame<>& item, const TYvoFrame<>& parent) {
  auto convert = [&](double value, double whole) {
    // A relative value is a fraction of the composite's side: 0.5 of a width of 8 is 4. Other
    // units are converted to those of the composite's size.
    if (item.units == Relative) return value * whole;
    return ConvertFrameUnits(value, item.units, size.units);
  };
  // Scale from the composite's own size to the size it is drawn at on the page. A side of zero
  // keeps scale 1 instead of dividing by zero.
  const double sx = size.width != 0 ? parent.width / size.width : 1.0;
  const double sy = size.height != 0 ? parent.height / size.height : 1.0;
  // Distance from the composite's centre, scaled. With a composite 10 wide drawn 5 wide at x 20,
  // an item at x 8 gives (8 - 5) * 0.5 = 1.5 and so stands at 21.5 before any turn.
  const double dx = (convert(item.x, size.width) - size.width / 2) * sx;
  const double dy = (convert(item.y, size.height) - size.height / 2) * sy;
  // The item's centre swings about the composite's centre by the composite's angle; its own angle
  // is added separately below.
  const auto centre = RotateQuarter(parent.x + dx, parent.y + dy, parent.x, parent.y, parent.angle);
  // Angles count whole turns, and the floor taken off at the end keeps the sum from 0 up to 1:
  // 0.75 + 0.5 becomes 0.25, and -0.25 becomes 0.75.
  const double turn = parent.angle + item.angle;
  return {parent.units,
          centre.first,
          centre.second,
          convert(item.width, size.width) * sx,
          convert(item.height, size.height) * sy,
          turn - std::floor(turn)};
}

// Deep enough for any design; a composite that holds itself ends here instead of never.
constexpr int kParseMaxDepth = 16;

// Lists the composite's items under owner. With a mapping, an item's frame is its frame on the
// page (the page frame's units) and its placement that frame on the device; without one, the
// frame is the item's own and the placement its frame on the page. With nested set, the items
// of composite items follow each such item, owned by it.
HRESULT ParseListItems(CItemList& items, const CDesignImage& image, IImageParseItem* owner,
                       const TYvoFrame<>& page, const TYvoFrameMapping* mapping, bool nested, int depth) {
  ImageSize size{};
  // GetSize is an interface method and so not const, but it only copies the size out, which makes
  // the cast harmless.
  const_cast<CDesignImage&>(image).GetSize(&size);
  for (const CDesignImage::Item& item : image.Items()) {
    CParseItem* parse = nullptr;
    RETURN_IF_FAILED(CreateEngineObject(&parse));
    CComPtr<IImageParseItem> holder;
    holder.Attach(parse);
    parse->m_owner = owner;
    parse->m_object = item.object;
    parse->m_record = item.record;
    TYvoFrame<> onPage = item.record.frame;
    try {
      // At the top level page is the page frame itself; deeper down it is the frame of the
      // composite that holds the item, already placed on the page.
      onPage =
          depth == 0 ? page.MapFrame(item.record.frame) : ParseNestedFrame(size, item.record.frame, page);
    } catch (const yvoimage_exception&) {
      // Units the page cannot map: the item keeps the frame as given.
    }
    if (mapping) {
      parse->m_frame = onPage;
      parse->m_placement = mapping->Map(onPage);
    } else {
      parse->m_frame = item.record.frame;
      parse->m_placement = onPage;
    }
    // Appended before its inner items are visited, so an owner stands ahead of what it owns. If a
    // later item fails, those listed so far stay in the list.
    items.Append(holder);
    // An item at the depth limit is still listed; it is just not opened.
    if (!nested || depth >= kParseMaxDepth || !item.object) continue;
    // Only composites answer the composite interface; items built on the design image do not.
    CComQIPtr<IImageComposite> composite(item.object);
    auto* inner = composite ? dynamic_cast<CDesignImage*>(composite.p) : nullptr;
    if (!inner) continue;
    // The page frame is handed down, not the device placement, so the mapping is applied once for
    // each item and does not pile up with depth.
    RETURN_IF_FAILED(ParseListItems(items, *inner, holder, onPage, mapping, nested, depth + 1));
  }
  return S_OK;
}

}  // namespace

// Flags: bit 0x0001 lists the page item first (its object this image, no owner, its frame the
// page); bit 0x1000 lists the items of nested composites as well.
STDMETHODIMP CDesignImage::Parse(IUnknown* collector, LONG, const void* mapping, const void* frame,
                                 const void*, LONG flags) {
  if (!collector) return E_POINTER;
  CComPtr<IItemCollector> target;
  RETURN_IF_FAILED(collector->QueryInterface(uuidof<IItemCollector>(), reinterpret_cast<void**>(&target)));
  // Items are appended through the concrete class, so another implementation of the collector
  // interface is refused.
  auto* items = dynamic_cast<CItemList*>(target.p);
  if (!items) return E_INVALIDARG;
  // Items are placed in the page frame given, or in the image's own size.
  TYvoFrame<> page{m_size.units, m_size.width / 2, m_size.height / 2, m_size.width, m_size.height, 0};
  if (frame) page = *static_cast<const TYvoFrame<>*>(frame);
  // The items' parent stands for this image, so callers can tell its own items from nested ones.
  CParseItem* root = nullptr;
  RETURN_IF_FAILED(CreateEngineObject(&root));
  CComPtr<IImageParseItem> rootHolder;
  rootHolder.Attach(root);
  // The root is made on each call because the image's own items name it as their owner; it is put
  // in the list itself only when bit 0x0001 is set.
  root->m_object = static_cast<IImage*>(this);
  root->m_frame = root->m_placement = page;
  const auto* map = static_cast<const TYvoFrameMapping*>(mapping);
  if (flags & 0x0001) {
    if (map) root->m_placement = map->Map(page);
    items->Append(rootHolder);
  }
  return ParseListItems(*items, *this, rootHolder, page, static_cast<const TYvoFrameMapping*>(mapping),
                        (flags & 0x1000) != 0, 0);
}

STDMETHODIMP CDesignImage::ListItems(IUnknown* list, const void*, const void* frame, LONG flags) {
  // With no mapping, each listed item has its own frame as frame and its place on the page as
  // placement.
  return Parse(list, 0, nullptr, frame, nullptr, flags);
}

HRESULT CDesignImage::CopyDirect(IUnknown** copy) const {
  *copy = nullptr;
  using Page = velmora::com::CComObject<CCompositeImage>;
  // The exact type is required: a derived class may hold members that CopySavedMembers knows
  // nothing of, so it goes through its saved form instead.
  if (typeid(*this) != typeid(Page)) return S_FALSE;
  CComPtr<IImage> made;
  // Made by class id, the one GetClassID reports, so the copy comes from the same class a load
  // would create.
  RETURN_IF_FAILED(CoCreateInstance(CLSID_DesignTemplate, nullptr,
                                    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, uuidof<IImage>(),
                                    reinterpret_cast<void**>(&made)));
  // The static cast below is valid only for this exact class, so anything else the class id gives
  // is turned down.
  if (!made || typeid(*made.p) != typeid(Page)) return S_FALSE;
  RETURN_IF_FAILED(static_cast<CDesignImage*>(made.p)->CopySavedMembers(*this));
  *copy = static_cast<IImage*>(made.Detach());
  return S_OK;
}

HRESULT CDesignImage::CopySavedMembers(const CDesignImage& from) {
  // CopyObject refuses null, while an item may rightly have no object; null is therefore copied as
  // null.
  auto copied = [](IUnknown* object, IUnknown** to) -> HRESULT {
    *to = nullptr;
    return object ? detail::CopyObject(object, to) : S_OK;
  };
  // Items and named images are first copied aside. A failure in either leaves this design as it
  // was, and the members are replaced only when nothing more can fail in the copying.
  std::vector<Item> items;
  items.reserve(from.m_items.size());
  for (const Item& item : from.m_items) {
    Item copy;
    copy.named = item.named;
    copy.name = item.name;
    copy.record = ReloadedRecord(item.record);
    RETURN_IF_FAILED(copied(item.object, &copy.object));
    items.push_back(std::move(copy));
  }
  std::map<std::u16string, CComPtr<IUnknown>> namedImages;
  for (const auto& [name, image] : from.m_namedImages) RETURN_IF_FAILED(copied(image, &namedImages[name]));
  // The old items' objects may be held elsewhere too, so they are told they are off the page
  // before the list lets go of them.
  for (const Item& item : m_items) PlaceHole(item.object, nullptr);
  m_size = from.m_size;
  m_values = from.m_values;
  m_items = std::move(items);
  DropNameIndex();
  m_namedImages = std::move(namedImages);
  // Needs the new size and the new items both in place. No change event is fired here, nor by
  // Load.
  PlaceHoles();
  return S_OK;
}

STDMETHODIMP CDesignImage::Clone(IImage** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  // Each subject's block on a composite page is a clone of one design page, and filling a page
  // clones each of its items.
  CComPtr<IUnknown> object;
  RETURN_IF_FAILED(detail::CopyObject(static_cast<IImage*>(this), &object));
  return object->QueryInterface(uuidof<IImage>(), reinterpret_cast<void**>(copy));
}

STDMETHODIMP CDesignImage::Save(IStream* stream, LONG, LONG, LONG) { return Save(stream, FALSE); }

STDMETHODIMP CDesignImage::EnumNamedValues(IUnknown** names) {
  if (!names) return E_POINTER;
  std::vector<std::u16string> keys;
  // The names are a snapshot in name order; later changes to the values do not reach an enumerator
  // already handed out.
  for (const auto& entry : m_values) keys.push_back(entry.first);
  return CreateValueNameEnum(std::move(keys), names);
}

namespace {
// The view points into the string and is good only as long as the caller's string lives; storing a
// name means copying it.
std::u16string_view NameView(BSTR name) {
  return name ? std::u16string_view(name, SysStringLen(name)) : std::u16string_view();
}
}  // namespace

STDMETHODIMP CDesignImage::SetNamedValue(BSTR name, VARIANT value) {
  const std::u16string_view key = NameView(name);
  if (key.empty()) return E_INVALIDARG;
  // One search serves both as the test for the name and as the hint where a new entry belongs.
  auto it = m_values.lower_bound(key);
  const bool had = it != m_values.end() && it->first == key;
  // Setting an empty value removes the name, and doing so for an unknown name still succeeds.
  // VT_NULL is a real value and is stored.
  if (value.vt == VT_EMPTY) {
    if (had) m_values.erase(it);
    return S_OK;
  }
  // Values must survive a save; refuse what cannot be stored rather than lose it later.
  if (!detail::StorableVariantType(value.vt)) return DISP_E_BADVARTYPE;
  // Copied before an entry is made, so that a copy that throws leaves no empty value behind under
  // the name.
  _variant_t copy(value);
  if (!had) it = m_values.emplace_hint(it, std::u16string(key), _variant_t());
  it->second = std::move(copy);
  return S_OK;
}

STDMETHODIMP CDesignImage::GetNamedValue(BSTR name, VARIANT* value) {
  if (!value) return E_POINTER;
  VariantInit(value);
  auto it = m_values.find(NameView(name));
  // An unknown name succeeds with VT_EMPTY, the counterpart of removal by an empty value.
  if (it == m_values.end()) return S_OK;
  return VariantCopy(value, &it->second);
}

STDMETHODIMP CDesignImage::AddItem(VARIANT position, BSTR name, const void* frame, const void* record,
                                   IUnknown* object) {
  Item item;
  item.named = name != nullptr;
  item.name = detail::ToText(name);
  // The order matters: the record brings a frame of its own, and a frame passed separately then
  // replaces it.
  if (record) item.record = CopyRecord(record);
  if (frame) item.record.frame = *static_cast<const TYvoFrame<>*>(frame);
  item.object = object;
  // Inserted before the item at the position; the index just past the last item appends.
  int at = int(m_items.size());
  const bool index = position.vt == VT_I2 || position.vt == VT_I4;
  const LONG wanted = position.vt == VT_I2 ? position.iVal : position.lVal;
  // Find refuses an index equal to the item count, so appending by index is handled first. With
  // three items, index 1 inserts before the second, 3 appends and 4 is invalid.
  if (index && wanted == LONG(m_items.size())) {
    at = int(wanted);
  } else if (position.vt != VT_EMPTY && position.vt != VT_ERROR) {
    at = Find(position);
    if (at < 0) return E_INVALIDARG;
  }
  m_items.insert(m_items.begin() + at, std::move(item));
  // Inserting anywhere but at the end shifts the places of later items, so the index is then
  // thrown away.
  if (at == int(m_items.size()) - 1)
    NoteAppendedName();
  else
    DropNameIndex();
  PlaceHoles(at);
  FireChanged();
  return S_OK;
}

STDMETHODIMP CDesignImage::InsertItem(VARIANT templateItem, VARIANT name, LONG, const void* frame,
                                      const void* record, IUnknown* content) {
  Item item;
  // A template that is not found is no error; the item then starts from its defaults and whatever
  // the caller passes.
  const int from = Find(templateItem);
  if (from >= 0) {
    if (!record) item.record = m_items[size_t(from)].record;
    // The template's content is cloned, so that the two items do not share one object. This comes
    // before the list is touched, and a failed clone adds nothing.
    if (!content && m_items[size_t(from)].object)
      RETURN_IF_FAILED(detail::CloneObject(m_items[size_t(from)].object, &item.object));
  }
  if (record) item.record = CopyRecord(record);
  if (frame) item.record.frame = *static_cast<const TYvoFrame<>*>(frame);
  if (content) item.object = content;
  // A string variant names the item even if the string is empty; any other type leaves it unnamed.
  item.named = name.vt == VT_BSTR;
  item.name = NameOf(name);
  m_items.push_back(std::move(item));
  NoteAppendedName();
  PlaceHoles(int(m_items.size()) - 1);
  FireChanged();
  return S_OK;
}

STDMETHODIMP CDesignImage::RemoveItem(VARIANT item) {
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  // Told while the list still holds the object, because erasing the item gives up that reference.
  PlaceHole(m_items[size_t(at)].object, nullptr);
  m_items.erase(m_items.begin() + at);
  DropNameIndex();
  FireChanged();
  return S_OK;
}

STDMETHODIMP CDesignImage::RemoveAllItems() {
  for (const Item& item : m_items) PlaceHole(item.object, nullptr);
  // Noted before the clear, so that emptying an already empty list fires no event.
  const bool had = !m_items.empty();
  m_items.clear();
  DropNameIndex();
  if (had) FireChanged();
  return S_OK;
}

STDMETHODIMP CDesignImage::MoveItem(VARIANT item, LONG order) {
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  const int last = int(m_items.size()) - 1;
  int to = at;
  switch (order) {
    case ItemUp:
      // The end of the list is the top, so moving up means a higher index. At either end the item
      // stays put and the call succeeds without an event.
      to = std::min(at + 1, last);
      break;
    case ItemDown:
      to = std::max(at - 1, 0);
      break;
    case ItemToTop:
      to = last;
      break;
    case ItemToBottom:
      to = 0;
      break;
    default:
      return E_INVALIDARG;
  }
  if (to == at) return S_OK;
  const auto from = m_items.begin() + at;
  // Only the items between the two places shift, by one each. Among A B C D, moving 1 to 3 gives A
  // C D B, and moving 3 to 0 gives D A B C.
  if (to > at)
    std::rotate(from, from + 1, m_items.begin() + to + 1);
  else
    std::rotate(m_items.begin() + to, from, from + 1);
  DropNameIndex();
  FireChanged();
  return S_OK;
}

STDMETHODIMP CDesignImage::GetItem(VARIANT item, IUnknown** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  // Adds a reference for the caller. An item without an object succeeds and gives null.
  return m_items[size_t(at)].object.CopyTo(object);
}

STDMETHODIMP CDesignImage::ReplaceItem(VARIANT item, IUnknown* replacement) {
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  // Putting the same object in again must not tell it that it has left the page.
  if (m_items[size_t(at)].object != replacement) PlaceHole(m_items[size_t(at)].object, nullptr);
  // Name, record and place in the list stay as they were, so the name index remains right.
  m_items[size_t(at)].object = replacement;
  PlaceHoles(at);
  FireChanged();
  return S_OK;
}

STDMETHODIMP CDesignImage::SetNamedImage(VARIANT name, LONG, IUnknown* image) {
  const std::u16string key = NameOf(name);
  if (key.empty()) return E_INVALIDARG;
  // A null image removes the entry, and removing an unknown name succeeds.
  if (image)
    m_namedImages[key] = image;
  else
    m_namedImages.erase(key);
  return S_OK;
}

STDMETHODIMP CDesignImage::GetNamedImage(VARIANT name, IUnknown** image) {
  if (!image) return E_POINTER;
  *image = nullptr;
  auto it = m_namedImages.find(NameOf(name));
  // Unlike GetNamedValue, an unknown name is an error here.
  if (it == m_namedImages.end()) return E_INVALIDARG;
  return it->second.CopyTo(image);
}

STDMETHODIMP CDesignImage::GetItemCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = LONG(m_items.size());
  return S_OK;
}

STDMETHODIMP CDesignImage::get_ItemName(VARIANT item, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  const Item& it = m_items[size_t(at)];
  // Success with null marks an unnamed item; one named with an empty string gets an allocated
  // empty string instead.
  if (!it.named) return S_OK;
  *name = SysAllocStringLen(it.name.data(), UINT(it.name.size()));
  return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CDesignImage::GetItemName(VARIANT item, VARIANT* name) {
  if (!name) return E_POINTER;
  VariantInit(name);
  BSTR text = nullptr;
  RETURN_IF_FAILED(get_ItemName(item, &text));
  // The string passes to the variant, and the caller frees it with VariantClear. An unnamed item
  // leaves VT_EMPTY.
  if (text) {
    name->vt = VT_BSTR;
    name->bstrVal = text;
  }
  return S_OK;
}

STDMETHODIMP CDesignImage::SetItemName(VARIANT item, VARIANT name) {
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  Item& it = m_items[size_t(at)];
  it.named = name.vt == VT_BSTR;
  it.name = NameOf(name);
  // Dropped rather than patched, since the old name may now belong to a later item of the same
  // name, which only a fresh walk of the list would find.
  DropNameIndex();
  return S_OK;
}

STDMETHODIMP CDesignImage::GetItemFrame(VARIANT item, void* frame) {
  if (!frame) return E_POINTER;
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  *static_cast<TYvoFrame<>*>(frame) = m_items[size_t(at)].record.frame;
  return S_OK;
}

STDMETHODIMP CDesignImage::SetItemFrame(VARIANT item, const void* frame) {
  if (!frame) return E_POINTER;
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  m_items[size_t(at)].record.frame = *static_cast<const TYvoFrame<>*>(frame);
  PlaceHoles(at);
  FireChanged();
  return S_OK;
}

STDMETHODIMP CDesignImage::GetItemRecord(VARIANT item, void* record) {
  if (!record) return E_POINTER;
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  // Copies the raw record, so the caller's buffer must hold sizeof(ItemFrameRecord) bytes.
  std::memcpy(record, &m_items[size_t(at)].record, sizeof(ItemFrameRecord));
  return S_OK;
}

STDMETHODIMP CDesignImage::SetItemRecord(VARIANT item, const void* record) {
  if (!record) return E_POINTER;
  const int at = Find(item);
  if (at < 0) return E_INVALIDARG;
  m_items[size_t(at)].record = CopyRecord(record);
  // The new record brings its own frame, so the item's hole may have moved.
  PlaceHoles(at);
  FireChanged();
  return S_OK;
}

STDMETHODIMP CDesignImage::GetClassID(CLSID* clsid) {
  // OleSaveToStream writes this id ahead of the saved form, and loading creates the object from
  // it. CopyDirect creates its copy from the same id.
  if (!clsid) return E_POINTER;
  *clsid = CLSID_DesignTemplate;
  return S_OK;
}

// Magic, version, size, named values (in name order), items, named images (in name order).
STDMETHODIMP CDesignImage::Save(IStream* stream, BOOL) {
  if (!stream) return E_POINTER;
  RETURN_IF_FAILED(detail::WriteBytes(stream, kImageMagic, 4));
  RETURN_IF_FAILED(WriteValue(stream, kFormatVersion));
  RETURN_IF_FAILED(WriteValue(stream, m_size.units));
  for (double v : {m_size.width, m_size.height, m_size.angle}) RETURN_IF_FAILED(WriteValue(stream, v));
  RETURN_IF_FAILED(WriteValue(stream, uint32_t(m_values.size())));
  // The map's order makes equal values give equal bytes whatever order they were set in, which
  // digests of the saved form depend on.
  for (const auto& [name, value] : m_values) {
    RETURN_IF_FAILED(detail::WriteText(stream, name));
    RETURN_IF_FAILED(detail::WriteVariant(stream, value));
  }
  RETURN_IF_FAILED(WriteValue(stream, uint32_t(m_items.size())));
  for (const Item& item : m_items) {
    // The flag is stored beside the name because an unnamed item and one with an empty name would
    // otherwise load alike.
    RETURN_IF_FAILED(WriteValue(stream, uint8_t(item.named ? 1 : 0)));
    RETURN_IF_FAILED(detail::WriteText(stream, item.name));
    RETURN_IF_FAILED(WriteRecord(stream, item.record));
    RETURN_IF_FAILED(detail::WriteObject(stream, item.object));
  }
  RETURN_IF_FAILED(WriteValue(stream, uint32_t(m_namedImages.size())));
  for (const auto& [name, image] : m_namedImages) {
    RETURN_IF_FAILED(detail::WriteText(stream, name));
    RETURN_IF_FAILED(detail::WriteObject(stream, image));
  }
  return S_OK;
}

STDMETHODIMP CDesignImage::Load(IStream* stream) {
  if (!stream) return E_POINTER;
  char magic[4];
  uint16_t version = 0;
  RETURN_IF_FAILED(detail::ReadBytes(stream, magic, 4));
  if (std::memcmp(magic, kImageMagic, 4) != 0) return STG_E_DOCFILECORRUPT;
  RETURN_IF_FAILED(ReadValue(stream, &version));
  if (version != kFormatVersion) return STG_E_OLDFORMAT;
  // From here on everything is read into locals, in the order Save writes it. This design is
  // changed only after the last read has succeeded, so a damaged stream leaves it whole.
  ImageSize size{};
  RETURN_IF_FAILED(ReadValue(stream, &size.units));
  for (double* v : {&size.width, &size.height, &size.angle}) RETURN_IF_FAILED(ReadValue(stream, v));
  std::map<std::u16string, _variant_t, std::less<>> values;
  uint32_t count = 0;
  RETURN_IF_FAILED(ReadValue(stream, &count));
  if (count > kMaxCount) return STG_E_DOCFILECORRUPT;
  // Nothing is reserved for the count, which is only a claim; the containers grow as entries
  // arrive, and a false count ends in a read fault.
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string name;
    VARIANT value;
    RETURN_IF_FAILED(detail::ReadText(stream, &name));
    RETURN_IF_FAILED(detail::ReadVariant(stream, &value));
    // The false makes the wrapper take over the value just read instead of copying it, so a string
    // in it has one owner. If a name comes twice, the later value stays.
    values[name] = _variant_t(value, false);
  }
  std::vector<Item> items;
  RETURN_IF_FAILED(ReadValue(stream, &count));
  if (count > kMaxCount) return STG_E_DOCFILECORRUPT;
  for (uint32_t i = 0; i < count; ++i) {
    Item item;
    uint8_t named = 0;
    RETURN_IF_FAILED(ReadValue(stream, &named));
    item.named = named != 0;
    RETURN_IF_FAILED(detail::ReadText(stream, &item.name));
    RETURN_IF_FAILED(ReadRecord(stream, &item.record));
    RETURN_IF_FAILED(detail::ReadObject(stream, &item.object));
    items.push_back(std::move(item));
  }
  std::map<std::u16string, CComPtr<IUnknown>> namedImages;
  RETURN_IF_FAILED(ReadValue(stream, &count));
  if (count > kMaxCount) return STG_E_DOCFILECORRUPT;
  for (uint32_t i = 0; i < count; ++i) {
    std::u16string name;
    CComPtr<IUnknown> image;
    RETURN_IF_FAILED(detail::ReadText(stream, &name));
    RETURN_IF_FAILED(detail::ReadObject(stream, &image));
    namedImages[name] = image;
  }
  // The objects being replaced learn that they have left the page before their references go.
  for (const Item& item : m_items) PlaceHole(item.object, nullptr);
  m_size = size;
  m_values = std::move(values);
  m_items = std::move(items);
  DropNameIndex();
  m_namedImages = std::move(namedImages);
  PlaceHoles();
  return S_OK;
}

STDMETHODIMP CDesignImage::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  CComPtr<IStream> stream;
  RETURN_IF_FAILED(NewMemoryStream(&stream));
  // The size is measured by a full save, nested objects included, so it is exact but costs as much
  // as saving.
  RETURN_IF_FAILED(Save(stream, FALSE));
  RETURN_IF_FAILED(IStream_Size(stream, size));
  return S_OK;
}

// ---- item lists and parse items --------------------------------------------------------
STDMETHODIMP CItemList::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = LONG(m_items.size());
  return S_OK;
}

namespace {
int IndexOf(const VARIANT& index) {
  // Lists are addressed by number only; any other type gives -1, which the callers' range checks
  // refuse.
  if (index.vt == VT_I4) return int(index.lVal);
  if (index.vt == VT_I2) return index.iVal;
  return -1;
}
}  // namespace

STDMETHODIMP CItemList::Item(VARIANT index, IUnknown** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  const int at = IndexOf(index);
  if (at < 0 || at >= int(m_items.size())) return E_INVALIDARG;
  return m_items[size_t(at)].CopyTo(item);
}

STDMETHODIMP CItemList::RemoveAt(VARIANT index) {
  const int at = IndexOf(index);
  if (at < 0 || at >= int(m_items.size())) return E_INVALIDARG;
  // Later items move down by one, so a caller removing several should go from the highest index
  // down.
  m_items.erase(m_items.begin() + at);
  return S_OK;
}

STDMETHODIMP CParseItem::GetOwner(IImageParseItem** owner) {
  if (!owner) return E_POINTER;
  // The page item has no owner and gives null with success.
  return m_owner.CopyTo(owner);
}

STDMETHODIMP CParseItem::GetObject(IUnknown** object) {
  if (!object) return E_POINTER;
  return m_object.CopyTo(object);
}

namespace {
// Field by field, with the reserved bytes zero: callers digest the whole record.
void ParseItemFrameOut(const TYvoFrame<>& from, void* to) {
  const ItemFrame48 record{from.units, 0, from.x, from.y, from.width, from.height, from.angle};
  // Copied by bytes, so the caller's buffer needs room for one ItemFrame48 but no particular
  // alignment.
  std::memcpy(to, &record, sizeof record);
}
}  // namespace

STDMETHODIMP CParseItem::GetFrame(void* frame) {
  if (!frame) return E_POINTER;
  ParseItemFrameOut(m_frame, frame);
  return S_OK;
}

STDMETHODIMP CParseItem::GetPlacement(void* frame) {
  if (!frame) return E_POINTER;
  ParseItemFrameOut(m_placement, frame);
  return S_OK;
}

STDMETHODIMP CParseItem::GetClip(void* clip) {
  if (!clip) return E_POINTER;
  ItemFrameRecord record;
  // Clears padding and reserved fields as well; only kind, count and the frames are filled in
  // after this, so equal clips have equal bytes.
  std::memset(static_cast<void*>(&record), 0, sizeof record);
  record.kind = m_record.kind;
  record.count = m_record.count;
  auto* bytes = reinterpret_cast<BYTE*>(&record);
  ParseItemFrameOut(m_record.frame, bytes + offsetof(ItemFrameRecord, frame));
  // All eight frames go out whatever count says. The step is the size of ItemFrame48, so it must
  // equal the size of one element of the record's frames.
  for (int i = 0; i < 8; ++i)
    ParseItemFrameOut(m_record.frames[i],
                      bytes + offsetof(ItemFrameRecord, frames) + i * sizeof(ItemFrame48));
  std::memcpy(clip, &record, sizeof record);
  return S_OK;
}

// ---- image sets ------------------------------------------------------------------------
STDMETHODIMP CImageSets::Load(IStorage* storage) {
  if (!storage) return E_POINTER;
  m_storage = storage;
  // The shared images came from the storage used before and must not answer for names in the new
  // one.
  m_shared.clear();
  return S_OK;
}

STDMETHODIMP CImageSets::Contains(VARIANT name) {
  if (!m_storage) return E_UNEXPECTED;
  const std::u16string key = NameOf(name);
  if (key.empty()) return E_INVALIDARG;
  CComPtr<IStream> stream;
  const HRESULT hr =
      m_storage->OpenStream(key.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
  // The stream was opened only to see whether it exists and closes on return. A missing name gives
  // S_FALSE, which is a success code, so callers must compare with S_OK.
  if (SUCCEEDED(hr)) return S_OK;
  return hr == STG_E_FILENOTFOUND ? S_FALSE : hr;
}

STDMETHODIMP CImageSets::Item(VARIANT name, IUnknown** image) {
  if (!image) return E_POINTER;
  *image = nullptr;
  if (!m_storage) return E_UNEXPECTED;
  const std::u16string key = NameOf(name);
  if (key.empty()) return E_INVALIDARG;
  CComPtr<IStream> stream;
  RETURN_IF_FAILED(m_storage->OpenStream(key.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
  // Reads the first object only; a preview stored behind it is left unread.
  return detail::ReadObject(stream, image);
}

STDMETHODIMP CImageSets::ItemEx(VARIANT name, LONG shared, LONG, IUnknown** image) {
  if (!image) return E_POINTER;
  *image = nullptr;
  // Unshared requests load a new object at each call, which the caller may change freely.
  if (!shared) return Item(name, image);
  const std::u16string key = NameOf(name);
  // Shared requests for one name get the same object, so a change made by one holder is seen by
  // the others. A failed load is not remembered and is tried again next time.
  auto it = m_shared.find(key);
  if (it == m_shared.end()) {
    CComPtr<IUnknown> loaded;
    RETURN_IF_FAILED(Item(name, &loaded));
    it = m_shared.emplace(key, loaded).first;
  }
  return it->second.CopyTo(image);
}

// The image's persisted form, followed by the preview's when there is one; readers of the
// image alone stop before it.
STDMETHODIMP CImageSets::Add(VARIANT name, IUnknown* image, IUnknown* preview) {
  if (!m_storage) return E_UNEXPECTED;
  const std::u16string key = NameOf(name);
  if (key.empty() || !image) return E_INVALIDARG;
  CComPtr<IStream> stream;
  // STGM_CREATE replaces a stream already stored under the name, including its preview.
  RETURN_IF_FAILED(m_storage->CreateStream(key.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                           0, 0, &stream));
  RETURN_IF_FAILED(detail::WriteObject(stream, image));
  if (preview) RETURN_IF_FAILED(detail::WriteObject(stream, preview));
  // The next shared request then loads what was just written; objects handed out earlier live on
  // with their holders.
  m_shared.erase(key);
  return S_OK;
}

STDMETHODIMP CImageSets::Preview(VARIANT name, IUnknown** preview) {
  if (!preview) return E_POINTER;
  *preview = nullptr;
  if (!m_storage) return E_UNEXPECTED;
  const std::u16string key = NameOf(name);
  if (key.empty()) return E_INVALIDARG;
  CComPtr<IStream> stream;
  RETURN_IF_FAILED(m_storage->OpenStream(key.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
  CComPtr<IUnknown> image;
  // No length is stored in front of the image, so it has to be loaded in full just to reach what
  // follows it.
  RETURN_IF_FAILED(detail::ReadObject(stream, &image));
  STATSTG stat{};
  ULARGE_INTEGER here{};
  LARGE_INTEGER zero{};
  RETURN_IF_FAILED(stream->Seek(zero, STREAM_SEEK_CUR, &here));
  RETURN_IF_FAILED(stream->Stat(&stat, STATFLAG_NONAME));
  // If the image took all 900 bytes of a 900-byte stream there is no preview; in a stream of 1400
  // the remaining 500 belong to it.
  if (here.QuadPart >= stat.cbSize.QuadPart) return S_FALSE;
  RETURN_IF_FAILED(detail::ReadObject(stream, preview));
  return *preview ? S_OK : S_FALSE;
}

STDMETHODIMP CImageSets::Remove(VARIANT name) {
  if (!m_storage) return E_UNEXPECTED;
  const std::u16string key = NameOf(name);
  if (key.empty()) return E_INVALIDARG;
  // The cached object goes even if the storage then refuses; the result returned is the storage's
  // own, so an unknown name reports its error.
  m_shared.erase(key);
  return m_storage->DestroyElement(key.c_str());
}

}  // namespace yvoImage
