// Running an arrangement: the cache look-up, the worker thread, its two events, and the two
// stored text forms (the key digest and the arrangement text).
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "core/base64.h"
#include "core/md5.h"
#include "designs/compositearrangement.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/sync.h"
#include "win32/threads.h"

using PLACEMENT = CCompositeArrangement::PLACEMENT;

namespace {

constexpr unsigned kTextVersion = 2455206;
constexpr unsigned kTextVersionWithOrder = 2456500;

// The digest input: 16-bit integers, raw doubles, lower-cased strings with their terminator.
// The bytes are gathered and digested in pieces rather than value by value.
class KeyFeed {
 public:
  KeyFeed() = default;
  explicit KeyFeed(const CMD5& state) : m_md5(state) {}
  // A feed that keeps every byte instead of digesting them (see Gathered).
  static KeyFeed Gathering() {
    KeyFeed feed;
    feed.m_piece = std::numeric_limits<size_t>::max();
    return feed;
  }

  void Int(int value) {
    const uint16_t v = uint16_t(value);
    Bytes(&v, 2);
  }
  void Double(double value) { Bytes(&value, 8); }
  void String(const std::u16string& text) {
    const size_t at = m_bytes.size();
    m_bytes.resize(at + (text.size() + 1) * 2);
    char* out = m_bytes.data() + at;
    for (const char16_t c : text) {
      // Identifiers are mostly ASCII, where lowering needs no table.
      const char16_t lower = c < 0x80 ? char16_t(c >= u'A' && c <= u'Z' ? c + 32 : c) : win32::ToLower(c);
      std::memcpy(out, &lower, 2);
      out += 2;
    }
    std::memset(out, 0, 2);
    if (m_bytes.size() >= m_piece) Flush();
  }
  void Strings(const CCompositeArrangement::KEY_SET& set) {
    Int(int(set.size()));
    for (const auto& text : set) String(text);
  }
  void Frame(const CCompositeArrangement::FRAME& f) {
    Int(f.units);
    Double(f.x);
    Double(f.y);
    Double(f.width);
    Double(f.height);
    Double(f.angle);
  }
  void Extent(const CCompositeArrangement::EXTENT& e) {
    Int(e.units);
    Double(e.width);
    Double(e.height);
    Double(e.angle);
  }
  // The digest state of everything fed so far.
  const CMD5& State() {
    Flush();
    return m_md5;
  }
  CString Finish() {
    Flush();
    BYTE digest[16];
    m_md5.Final(digest);
    return CString(Base64UrlEncode16(digest));
  }
  // Everything a gathering feed was given.
  const std::string& Gathered() const { return m_bytes; }

 private:
  static constexpr size_t kPiece = 4096;
  void Bytes(const void* data, size_t length) {
    const char* bytes = static_cast<const char*>(data);
    m_bytes.append(bytes, length);
    if (m_bytes.size() >= m_piece) Flush();
  }
  void Flush() {
    if (!m_bytes.empty()) m_md5.Update(m_bytes.data(), m_bytes.size());
    m_bytes.clear();
  }

  CMD5 m_md5;
  std::string m_bytes;
  size_t m_piece = kPiece;
};

// The digest states after the inputs digested lately, by their bytes: every page of a job reads
// the same templates and subjects, so its arrangements' inputs come again and again. A state is
// taken only for bytes equal to those it was made from, so it is always what digesting them
// gives. Bounded by the bytes kept.
class InputStates {
 public:
  CMD5 StateAfter(const std::string& bytes) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      const auto found = m_states.find(bytes);
      if (found != m_states.end()) return found->second;
    }
    CMD5 state;
    state.Update(bytes.data(), bytes.size());
    if (bytes.size() > kBytes / 8) return state;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_states.count(bytes)) return state;
    while (!m_order.empty() && (m_bytes + bytes.size() > kBytes || m_order.size() >= kEntries)) {
      m_bytes -= m_order.front()->size();
      m_states.erase(m_states.find(*m_order.front()));
      m_order.pop_front();
    }
    // Keys of an unordered map stay where they are until erased.
    m_order.push_back(&m_states.emplace(bytes, state).first->first);
    m_bytes += bytes.size();
    return state;
  }

 private:
  static constexpr size_t kBytes = size_t(1) << 22;
  static constexpr size_t kEntries = 256;
  std::mutex m_lock;
  std::unordered_map<std::string, CMD5> m_states;
  std::deque<const std::string*> m_order;
  size_t m_bytes = 0;
};

InputStates g_inputStates;

// Texts of many thousand units are compared whole; memcmp does that far faster than a unit loop.
bool SameText(const CString& a, const CString& b) {
  const int length = a.GetLength();
  return length == b.GetLength() &&
         std::memcmp(a.GetString(), b.GetString(), size_t(length) * sizeof(char16_t)) == 0;
}

// Stored texts parsed lately, by key: a job's pages find the same texts at every build. A text is
// taken from here only when it equals the one the cache answered, so what is used is always what
// parsing that text gives. Bounded by the units of the texts kept.
class ParsedTexts {
 public:
  std::vector<PLACEMENT> Parse(const CString& key, const CString& text) {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      const auto found = m_entries.find(key);
      if (found != m_entries.end() && SameText(found->second.text, text)) return *found->second.placements;
    }
    std::vector<PLACEMENT> placements = ArrangementFromText(text);
    if (placements.empty() || size_t(text.GetLength()) > kUnits / 8) return placements;
    auto parsed = std::make_shared<const std::vector<PLACEMENT>>(placements);
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(key);
    if (found != m_entries.end()) {
      m_units -= size_t(found->second.text.GetLength());
      found->second = {text, std::move(parsed)};
    } else {
      while (!m_order.empty() &&
             (m_units + size_t(text.GetLength()) > kUnits || m_order.size() >= kEntries)) {
        const auto oldest = m_entries.find(m_order.front());
        if (oldest != m_entries.end()) {
          m_units -= size_t(oldest->second.text.GetLength());
          m_entries.erase(oldest);
        }
        m_order.pop_front();
      }
      m_entries.emplace(key, ENTRY{text, std::move(parsed)});
      m_order.push_back(key);
    }
    m_units += size_t(text.GetLength());
    return placements;
  }

 private:
  static constexpr size_t kUnits = size_t(1) << 20;
  static constexpr size_t kEntries = 1024;
  struct ENTRY {
    CString text;
    std::shared_ptr<const std::vector<PLACEMENT>> placements;
  };
  std::mutex m_lock;
  std::unordered_map<CString, ENTRY> m_entries;
  std::deque<CString> m_order;
  size_t m_units = 0;
};

ParsedTexts g_parsedTexts;

bool ValidUnits(int units) { return units >= yvoImage::Relative && units <= yvoImage::Millimetre; }

}  // namespace

struct CCompositeArrangement::INPUT_DIGEST {
  // Runs on other threads may share it (pages of one job share their template reading).
  std::mutex lock;
  int version = -1;  // the key version the state was fed for; -1 while there is none
  CMD5 state;
};

std::shared_ptr<CCompositeArrangement::INPUT_DIGEST> CCompositeArrangement::NewInputDigest() {
  return std::make_shared<INPUT_DIGEST>();
}

CCompositeArrangement::CCompositeArrangement(CACHE* cache_)
    : cache(cache_),
      stopEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr)),
      doneEvent(CreateEvent(nullptr, TRUE, TRUE, nullptr)) {}

CCompositeArrangement::~CCompositeArrangement() {
  SetEvent(stopEvent);
  WaitForSingleObject(doneEvent, INFINITE);
  JoinWorker();
  CloseHandle(stopEvent);
  CloseHandle(doneEvent);
}

void CCompositeArrangement::JoinWorker() {
  if (!m_thread) return;
  WaitForSingleObject(m_thread, INFINITE);
  CloseHandle(m_thread);
  m_thread = nullptr;
}

int64_t CCompositeArrangement::GroupNeeds() const {
  const INPUT& input = GetInput();
  int64_t needs = 0;
  for (const auto& [keys, group] : input.groups)
    if (!keys.empty() && group.memberCount != 0) needs += group.memberCount - (keys == keySet ? 1 : 0);
  return needs;
}

bool CCompositeArrangement::StopRequested() const {
  return WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0;
}

void CCompositeArrangement::Run(const INPUT& input_, const EXTENT& blockSize_, int count, int flags_,
                                double horizontalOverlap_, double verticalOverlap_,
                                const EXTENT& boardSize_) {
  Run(input_, blockSize_, count, flags_, horizontalOverlap_, verticalOverlap_, boardSize_, KEY_SET());
}

void CCompositeArrangement::Run(const INPUT& input_, const EXTENT& blockSize_, int count, int flags_,
                                double horizontalOverlap_, double verticalOverlap_, const EXTENT& boardSize_,
                                const KEY_SET& keySet_) {
  Run(input_, blockSize_, count, flags_, horizontalOverlap_, verticalOverlap_, boardSize_, keySet_, nullptr);
}

void CCompositeArrangement::Run(const INPUT& input_, const EXTENT& blockSize_, int count, int flags_,
                                double horizontalOverlap_, double verticalOverlap_, const EXTENT& boardSize_,
                                const KEY_SET& keySet_, std::shared_ptr<INPUT_DIGEST> inputDigest) {
  StopWorker();
  input = input_;
  m_sharedInput.reset();
  Start(blockSize_, count, flags_, horizontalOverlap_, verticalOverlap_, boardSize_, keySet_,
        std::move(inputDigest));
}

void CCompositeArrangement::Run(std::shared_ptr<const INPUT> sharedInput, const EXTENT& blockSize_, int count,
                                int flags_, double horizontalOverlap_, double verticalOverlap_,
                                const EXTENT& boardSize_, const KEY_SET& keySet_,
                                std::shared_ptr<INPUT_DIGEST> inputDigest) {
  StopWorker();
  input = INPUT();
  m_sharedInput = sharedInput ? std::move(sharedInput) : std::make_shared<const INPUT>();
  Start(blockSize_, count, flags_, horizontalOverlap_, verticalOverlap_, boardSize_, keySet_,
        std::move(inputDigest));
}

void CCompositeArrangement::StopWorker() {
  // One worker per object: a search still running would write the inputs' results.
  if (m_thread) {
    SetEvent(stopEvent);
    WaitForSingleObject(doneEvent, INFINITE);
    JoinWorker();
  }
}

void CCompositeArrangement::Start(const EXTENT& blockSize_, int count, int flags_, double horizontalOverlap_,
                                  double verticalOverlap_, const EXTENT& boardSize_, const KEY_SET& keySet_,
                                  std::shared_ptr<INPUT_DIGEST> inputDigest) {
  const INPUT& input = GetInput();
  blockSize = blockSize_;
  itemCount = count < 1 ? 0 : count;
  flags = flags_;
  const bool overlaps = (flags & GROUP_TYPE) != 0;
  horizontalOverlap = overlaps ? horizontalOverlap_ : 0;
  verticalOverlap = overlaps ? verticalOverlap_ : 0;
  keySet = keySet_;
  boardSize = boardSize_;
  // The key and the offer to the cache follow the new inputs.
  keyText.Empty();
  m_inputDigest = std::move(inputDigest);
  stored = false;
  ResetEvent(stopEvent);

  if (!(horizontalOverlap >= 0 && horizontalOverlap < 1)) {
    succeeded = false;
    message = u"Illegal horizontal overlap value";
    return;
  }
  if (!(verticalOverlap >= 0 && verticalOverlap < 1)) {
    succeeded = false;
    message = u"Illegal vertical overlap value";
    return;
  }

  if (cache) {
    const CString key = GetKey();
    const CString text = cache->Lookup(key);
    if (!text.IsEmpty()) {
      try {
        placements = g_parsedTexts.Parse(key, text);
        size_t frames = 0;
        for (const auto& placement : placements) frames += placement.blockFrames.size();
        // Where the groups need more items than the count (the featured layout of a page whose
        // groups hold every subject, the featured one included), a search places what they need:
        // checked against the count alone, its text would never be taken and every page would
        // search again.
        const int64_t needs = GroupNeeds();
        const int64_t placed = needs > itemCount ? needs : int64_t(count);
        if (placements.size() == input.areas.size() && int64_t(frames) == placed) {
          succeeded = true;
          // The text came from the cache; there is nothing new to offer it.
          stored = true;
          SetEvent(doneEvent);
          return;
        }
      } catch (...) {
      }
    }
  }

  ResetEvent(doneEvent);
  m_thread = CreateThread(nullptr, 0, ArrangementThreadProc, this, 0, nullptr);
  if (!m_thread) {
    succeeded = false;
    message = u"Could not start the arrangement";
    SetEvent(doneEvent);
  }
}

DWORD WINAPI CCompositeArrangement::ArrangementThreadProc(LPVOID parameter) {
  auto* self = static_cast<CCompositeArrangement*>(parameter);
  try {
    auto [ok, text] = self->Search();
    self->succeeded = ok;
    self->message = text;
  } catch (const std::exception& e) {
    self->succeeded = false;
    self->message = CString(CStringA(e.what()));
  }
  SetEvent(self->doneEvent);
  return 0;
}

void CCompositeArrangement::Stop() {
  SetEvent(stopEvent);
  WaitForSingleObject(doneEvent, INFINITE);
}

bool CCompositeArrangement::IsDone() {
  if (WaitForSingleObject(doneEvent, 0) != WAIT_OBJECT_0) return false;
  StoreInCache();
  return true;
}

void CCompositeArrangement::Wait() {
  WaitForSingleObject(doneEvent, INFINITE);
  StoreInCache();
}

void CCompositeArrangement::StoreInCache() {
  // Only a finished search is a result: a failed or stopped one still holds earlier placements.
  if (!stored && cache && succeeded) cache->Store(GetKey(), ArrangementToText(placements));
  stored = true;
}

ArrangementKey CCompositeArrangement::GetKey() {
  if (!keyText.IsEmpty()) return keyText;
  const INPUT& input = GetInput();
  const int mode = flags & MODE_MASK;
  const bool groupType = (flags & GROUP_TYPE) != 0;
  auto any = [&](auto test) {
    for (const AREA& area : input.areas)
      if (test(area)) return true;
    return false;
  };
  int version;
  if (mode == 3 || any([](const AREA& a) { return a.boardPlace != 0; }))
    version = 11;
  else if (any([](const AREA& a) { return a.firstRowCount != 0 || a.lastRowCount != 0; }))
    version = 10;
  else if (any([](const AREA& a) { return a.directionB == 1; }))
    version = 9;
  else if (groupType && any([](const AREA& a) { return a.rowOrder == 3 || a.rowOrder == 4; }))
    version = 8;
  else if (any([](const AREA& a) { return a.verticalAlignment != 0; }))
    version = 7;
  else if (any([](const AREA& a) { return a.rowOrder != 0; }))
    version = 6;
  else if (any([](const AREA& a) { return a.rowOrder == 3 || a.rowOrder == 4; }))
    version = 5;
  else if (mode == 2 || any([](const AREA& a) { return a.horizontalAlignment != 0; }))
    version = 4;
  else if (groupType || any([](const AREA& a) { return a.horizontalAlignment == 0 || a.rowOrder == 0; }))
    version = 3;
  else
    version = input.areas.size() > 1 ? 2 : 1;
  // Both directions decide the order of the blocks; keys that left them out must not match.
  if (any([](const AREA& a) { return a.directionB == 1; }) ||
      (version < 5 && any([](const AREA& a) { return a.directionA == 1; })))
    version = 12;

  KeyFeed feed;
  std::optional<CMD5> kept;
  if (m_inputDigest) {
    std::lock_guard<std::mutex> lock(m_inputDigest->lock);
    if (m_inputDigest->version == version) kept = m_inputDigest->state;
  }
  if (kept) {
    feed = KeyFeed(*kept);
  } else {
    // The input's bytes are gathered whole and their digest state taken from the recent ones.
    KeyFeed gathered = KeyFeed::Gathering();
    gathered.Int(version);
    gathered.Int(int(input.areas.size()));
    for (const AREA& area : input.areas) {
      gathered.Frame(area.frame);
      gathered.Int(int(area.obstacles.size()));
      for (const FRAME& obstacle : area.obstacles) gathered.Frame(obstacle);
      gathered.Int(area.boardPlace);
      gathered.Int(area.groupArea ? 1 : 0);
      gathered.Strings(area.keys);
      if (version >= 3) {
        gathered.Int(area.horizontalAlignment);
        gathered.Int(area.rowOrder);
      }
      if (version >= 5) gathered.Int(area.directionA);
      if (version >= 7) gathered.Int(area.verticalAlignment);
      if (version >= 10) {
        gathered.Int(area.firstRowCount);
        gathered.Int(area.lastRowCount);
      }
      if (version >= 12) gathered.Int(area.directionB);
    }
    gathered.Int(int(input.stringSets.size()));
    for (const auto& [id, set] : input.stringSets) {
      gathered.Int(id);
      gathered.Strings(set);
    }
    gathered.Int(int(input.groups.size()));
    for (const auto& [keys, group] : input.groups) {
      gathered.Strings(keys);
      gathered.Int(group.id);
      gathered.Int(group.memberCount);
      for (int area : group.areas) gathered.Int(area);
    }
    gathered.Int(int(input.areaGroupIds.size()));
    for (const auto& [area, id] : input.areaGroupIds) {
      gathered.Int(area);
      gathered.Int(id);
    }
    gathered.Int(int(input.subjectGroups.size()));
    for (const auto& [subject, id] : input.subjectGroups) {
      gathered.String(subject);
      gathered.Int(id);
    }
    gathered.Double(input.scaleX);
    gathered.Double(input.scaleY);
    gathered.Double(input.offsetX);
    gathered.Double(input.offsetY);
    feed = KeyFeed(g_inputStates.StateAfter(gathered.Gathered()));
    if (m_inputDigest) {
      std::lock_guard<std::mutex> lock(m_inputDigest->lock);
      m_inputDigest->state = feed.State();
      m_inputDigest->version = version;
    }
  }
  feed.Extent(blockSize);
  feed.Int(itemCount);
  feed.Int(flags);
  feed.Strings(keySet);
  feed.Extent(boardSize);
  if (version >= 3) {
    feed.Double(horizontalOverlap);
    feed.Double(verticalOverlap);
  }
  keyText = feed.Finish();
  return keyText;
}

namespace {

// Numbers written as a classic-locale stream writes them by default: whole numbers in decimal,
// reals with six significant digits in the shorter of the fixed and exponent forms.
class CArrangementTextWriter {
 public:
  template <class T>
  CArrangementTextWriter& operator<<(T value) {
    char digits[64];
    std::to_chars_result written{};
    if constexpr (std::is_floating_point_v<T>)
      written = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 6);
    else
      written = std::to_chars(digits, digits + sizeof digits, value);
    m_text.append(digits, written.ptr);
    return *this;
  }
  CArrangementTextWriter& operator<<(char c) {
    m_text.push_back(c);
    return *this;
  }
  const std::string& Text() const { return m_text; }

 private:
  std::string m_text;
};

}  // namespace

ArrangementText ArrangementToText(const std::vector<PLACEMENT>& placements) {
  CArrangementTextWriter out;
  bool withOrder = false;
  for (const auto& placement : placements) withOrder = withOrder || !placement.order.empty();
  auto frame = [&](const CCompositeArrangement::FRAME& f) {
    out << f.units << ' ' << f.x << ' ' << f.y << ' ' << f.width << ' ' << f.height << ' ' << f.angle << ' ';
  };
  out << (withOrder ? kTextVersionWithOrder : kTextVersion) << ' ' << placements.size() << ' ';
  for (const auto& placement : placements) {
    out << placement.blockSize.units << ' ' << placement.blockSize.width << ' ' << placement.blockSize.height
        << ' ';
    out << placement.blockFrames.size() << ' ';
    for (const auto& f : placement.blockFrames) frame(f);
    if (withOrder) {
      out << placement.order.size() << ' ';
      for (int entry : placement.order) out << entry << ' ';
    }
    out << (placement.board ? '1' : '0') << ' ';
    frame(placement.boardFrame);
  }
  return CString(CStringA(out.Text().c_str()));
}

namespace {

// Reads the numbers of an arrangement text as a classic-locale stream reads them (the text was
// once read through one): white space skipped, then the longest run of the number's characters,
// converted as the stream converts it; anything else fails. Stored texts are read at every page
// build, so without a stream's per-character machinery.
class CArrangementTextReader {
 public:
  explicit CArrangementTextReader(std::string text) : m_text(std::move(text)), m_at(m_text.c_str()) {}
  ~CArrangementTextReader() {
    if (m_classic) freelocale(m_classic);
  }
  CArrangementTextReader(const CArrangementTextReader&) = delete;
  CArrangementTextReader& operator=(const CArrangementTextReader&) = delete;

  // As a stream reads unsigned: a minus sign negates the value read.
  bool Read(unsigned& value) {
    bool negative = false;
    unsigned long long magnitude = 0;
    if (!Whole(negative, magnitude) || magnitude > std::numeric_limits<unsigned>::max()) return false;
    value = negative ? unsigned(-unsigned(magnitude)) : unsigned(magnitude);
    return true;
  }
  // As a stream reads short and int: the signed value must fit.
  template <class T>
  bool Read(T& value) {
    bool negative = false;
    unsigned long long magnitude = 0;
    if (!Whole(negative, magnitude)) return false;
    const long long signedValue =
        negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
    if (magnitude > (1ull << 62) || signedValue < std::numeric_limits<T>::min() ||
        signedValue > std::numeric_limits<T>::max())
      return false;
    value = T(signedValue);
    return true;
  }
  bool Read(double& value) {
    Skip();
    const char* begin = m_at;
    const char* p = begin;
    if (*p == '+' || *p == '-') ++p;
    while (IsDigit(*p)) ++p;
    if (*p == '.') {
      ++p;
      while (IsDigit(*p)) ++p;
    }
    if (*p == 'e' || *p == 'E') {
      ++p;
      if (*p == '+' || *p == '-') ++p;
      while (IsDigit(*p)) ++p;
    }
    m_at = p;
    if (p == begin) return false;
    // Both conversions round correctly, so where the quick one takes the whole number it gives
    // the same value; signs, out-of-range values and the rest go the stream's way.
    if (*begin != '+') {
      double quick = 0;
      const auto [end, error] = std::from_chars(begin, p, quick, std::chars_format::general);
      if (error == std::errc() && end == p && std::isfinite(quick)) {
        value = quick;
        return true;
      }
    }
    const std::string number(begin, p);
    if (!m_classic) m_classic = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    if (!m_classic) return false;
    char* stop = nullptr;
    const double read = strtod_l(number.c_str(), &stop, m_classic);
    if (stop == number.c_str() || *stop != '\0' || std::isinf(read)) return false;
    value = read;
    return true;
  }

 private:
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  void Skip() {
    while (*m_at == ' ' || (*m_at >= '\t' && *m_at <= '\r')) ++m_at;
  }
  bool Whole(bool& negative, unsigned long long& magnitude) {
    Skip();
    const char* p = m_at;
    negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    const char* digits = p;
    magnitude = 0;
    bool overflow = false;
    for (; IsDigit(*p); ++p) {
      if (magnitude > (std::numeric_limits<unsigned long long>::max() - 9) / 10) overflow = true;
      magnitude = magnitude * 10 + unsigned(*p - '0');
    }
    m_at = p;
    return p != digits && !overflow;
  }

  std::string m_text;
  const char* m_at;
  locale_t m_classic = nullptr;
};

}  // namespace

namespace {

// The narrow text as the code page conversion gives it; a text all in ASCII, as every written one
// is, is copied unit by unit.
std::string NarrowArrangementText(const CString& text) {
  const char16_t* wide = text.GetString();
  const size_t length = size_t(text.GetLength());
  std::string narrow(length, '\0');
  for (size_t i = 0; i < length; ++i) {
    if (wide[i] >= 0x80) return std::string(CStringA(text).GetString());
    narrow[i] = char(wide[i]);
  }
  return narrow;
}

}  // namespace

std::vector<PLACEMENT> ArrangementFromText(const ArrangementText& text) {
  if (text.IsEmpty()) return {};
  CArrangementTextReader in{NarrowArrangementText(text)};
  unsigned version = 0;
  if (!in.Read(version) || (version != kTextVersion && version != kTextVersionWithOrder)) return {};
  short count = 0;
  if (!in.Read(count) || count < 0) return {};
  auto frame = [&](CCompositeArrangement::FRAME& f) {
    return in.Read(f.units) && in.Read(f.x) && in.Read(f.y) && in.Read(f.width) && in.Read(f.height) &&
           in.Read(f.angle) && ValidUnits(f.units);
  };
  std::vector<PLACEMENT> placements;
  placements.reserve(size_t(count));
  for (; count > 0; --count) {
    PLACEMENT placement;
    if (!in.Read(placement.blockSize.units) || !in.Read(placement.blockSize.width) ||
        !in.Read(placement.blockSize.height) || !ValidUnits(placement.blockSize.units))
      return {};
    placement.blockSize.angle = 0;
    short frames = 0;
    if (!in.Read(frames) || frames < 0) return {};
    placement.blockFrames.resize(size_t(frames));
    for (auto& f : placement.blockFrames)
      if (!frame(f)) return {};
    if (version == kTextVersionWithOrder) {
      short entries = 0;
      if (!in.Read(entries) || entries < 0) return {};
      placement.order.resize(size_t(entries));
      for (int& entry : placement.order)
        if (!in.Read(entry)) return {};
    }
    int board = 0;
    if (!in.Read(board) || !frame(placement.boardFrame)) return {};
    placement.board = board != 0;
    placements.push_back(std::move(placement));
  }
  return placements;
}
