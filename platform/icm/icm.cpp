#include "icm/icm.h"

#include <endian.h>
#include <lcms2.h>
#include <sys/stat.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_ICM_WIDE 1
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/lasterror.h"
#include "win32/misc.h"
#include "win32/paths.h"

namespace {

struct ColorSpaceObject : win32::KernelObject {
  LOGCOLORSPACEW log{};
  std::mutex mutex;
  icm::Profile profile;  // made on first need
};

std::shared_ptr<ColorSpaceObject> FindColorSpace(HCOLORSPACE handle) {
  return std::dynamic_pointer_cast<ColorSpaceObject>(win32::LookupHandle(win32::HandleOwner::Gdi, handle));
}

icm::Profile Wrap(cmsHPROFILE profile) {
  if (!profile) return nullptr;
  return icm::Profile(profile, [](void* p) { cmsCloseProfile(static_cast<cmsHPROFILE>(p)); });
}

bool ValidLog(const LOGCOLORSPACEW* log) {
  return log && log->lcsSignature == LCS_SIGNATURE && log->lcsSize >= sizeof(LOGCOLORSPACEW) &&
         (log->lcsCSType == LCS_CALIBRATED_RGB || log->lcsCSType == LCS_sRGB ||
          log->lcsCSType == LCS_WINDOWS_COLOR_SPACE);
}

std::u16string FileNameOf(const LOGCOLORSPACEW& log) {
  const WCHAR* end = std::find(log.lcsFilename, log.lcsFilename + 260, u'\0');
  return std::u16string(log.lcsFilename, end);
}

cmsHPROFILE MakeSrgb() {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  if (!profile) return nullptr;
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "sRGB IEC61966-2.1");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  return profile;
}

// A matrix-shaper display profile straight from the endpoints (already adapted to D50) and
// the gammas.
cmsHPROFILE MakeCalibrated(const LOGCOLORSPACEW& log) {
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  if (!p) return nullptr;
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigDisplayClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, cmsSigXYZData);
  auto fixed = [](FXPT2DOT30 v) { return double(v) / double(1 << 30); };
  auto xyz = [&](const CIEXYZ& e) { return cmsCIEXYZ{fixed(e.ciexyzX), fixed(e.ciexyzY), fixed(e.ciexyzZ)}; };
  const cmsCIEXYZ red = xyz(log.lcsEndpoints.ciexyzRed), green = xyz(log.lcsEndpoints.ciexyzGreen),
                  blue = xyz(log.lcsEndpoints.ciexyzBlue);
  bool ok = cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ()) &&
            cmsWriteTag(p, cmsSigRedColorantTag, &red) && cmsWriteTag(p, cmsSigGreenColorantTag, &green) &&
            cmsWriteTag(p, cmsSigBlueColorantTag, &blue);
  const DWORD gammas[3] = {log.lcsGammaRed, log.lcsGammaGreen, log.lcsGammaBlue};
  const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int i = 0; ok && i < 3; ++i) {
    // A gamma of 0 would flatten every level; it stands for the linear curve.
    const double gamma = gammas[i] ? double(gammas[i]) / 65536.0 : 1.0;
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    ok = curve && cmsWriteTag(p, trcs[i], curve);
    if (curve) cmsFreeToneCurve(curve);
  }
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Calibrated RGB");
  ok = ok && cmsWriteTag(p, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  if (!ok) {
    cmsCloseProfile(p);
    return nullptr;
  }
  return p;
}

icm::Profile ProfileOfLog(const LOGCOLORSPACEW& log) {
  if (log.lcsCSType != LCS_CALIBRATED_RGB) return Wrap(MakeSrgb());
  const std::u16string file = FileNameOf(log);
  if (!file.empty()) return icm::OpenProfile(file);
  return Wrap(MakeCalibrated(log));
}

// The profile a colour space stands for, one per kind of space: every page of a print run
// makes its colour spaces anew, and a profile of its own would give it transforms of its own
// (made again, and a guess of the page's transform taken from the page before never right).
// Used only to build transforms: saving a profile changes it while it is written.
icm::Profile SharedProfileOfLog(const LOGCOLORSPACEW& log) {
  static std::mutex lock;
  if (log.lcsCSType != LCS_CALIBRATED_RGB) {
    static const icm::Profile srgb = Wrap(MakeSrgb());
    return srgb;
  }
  const std::u16string file = FileNameOf(log);
  if (!file.empty()) return icm::OpenProfile(file);
  const CIEXYZTRIPLE& ends = log.lcsEndpoints;
  const std::array<LONG, 12> key{ends.ciexyzRed.ciexyzX,   ends.ciexyzRed.ciexyzY,   ends.ciexyzRed.ciexyzZ,
                                 ends.ciexyzGreen.ciexyzX, ends.ciexyzGreen.ciexyzY, ends.ciexyzGreen.ciexyzZ,
                                 ends.ciexyzBlue.ciexyzX,  ends.ciexyzBlue.ciexyzY,  ends.ciexyzBlue.ciexyzZ,
                                 LONG(log.lcsGammaRed),    LONG(log.lcsGammaGreen),  LONG(log.lcsGammaBlue)};
  static std::deque<std::pair<std::array<LONG, 12>, icm::Profile>> made;
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& [known, profile] : made)
    if (known == key) return profile;
  icm::Profile profile = Wrap(MakeCalibrated(log));
  if (!profile) return nullptr;
  if (made.size() >= 8) made.pop_front();
  made.emplace_back(key, profile);
  return profile;
}

// Profiles read from files, shared while the file stays the same.
struct CachedProfile {
  int64_t modified;
  int64_t size;
  std::weak_ptr<void> profile;
};
std::mutex g_profilesMutex;
std::map<std::string, CachedProfile>& Profiles() {
  static std::map<std::string, CachedProfile> profiles;
  return profiles;
}
// The last few profiles opened stay open: a context that sets its profile back after each page
// would otherwise read and check the file again for every page of a print run.
std::deque<std::shared_ptr<void>>& RecentProfiles() {
  static std::deque<std::shared_ptr<void>> recent;
  return recent;
}
constexpr size_t kRecentProfiles = 8;

std::mutex g_standardMutex;

std::string DataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return xdg;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share";
  return "/tmp";
}

bool HasProfileExtension(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".icm" || ext == ".icc";
}

uint32_t IcmBe32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

}  // namespace

HCOLORSPACE CreateColorSpaceW(const LOGCOLORSPACEW* logColorSpace) {
  if (!ValidLog(logColorSpace)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ColorSpaceObject>();
  object->log = *logColorSpace;
  object->log.lcsSize = sizeof(LOGCOLORSPACEW);
  return win32::AddHandle(win32::HandleOwner::Gdi, object);
}

BOOL DeleteColorSpace(HCOLORSPACE colorSpace) {
  if (!FindColorSpace(colorSpace) || !win32::TakeHandle(win32::HandleOwner::Gdi, colorSpace)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL GetLogColorSpaceW(HCOLORSPACE colorSpace, LOGCOLORSPACEW* buffer, DWORD size) {
  auto object = FindColorSpace(colorSpace);
  if (!object || !buffer || size < sizeof(LOGCOLORSPACEW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *buffer = object->log;
  return TRUE;
}

BOOL CreateProfileFromLogColorSpaceW(const LOGCOLORSPACEW* logColorSpace, PBYTE* profile) {
  if (!profile || !ValidLog(logColorSpace)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *profile = nullptr;
  LOGCOLORSPACEW log = *logColorSpace;
  log.lcsFilename[0] = 0;  // the profile describes the endpoints, not a file
  icm::Profile made = ProfileOfLog(log);
  cmsUInt32Number bytes = 0;
  if (!made || !cmsSaveProfileToMem(made.get(), nullptr, &bytes) || bytes == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* memory = static_cast<PBYTE>(LocalAlloc(LMEM_FIXED, bytes));
  if (!memory) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  if (!cmsSaveProfileToMem(made.get(), memory, &bytes)) {
    LocalFree(memory);
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *profile = memory;
  return TRUE;
}

BOOL GetColorDirectoryW(LPCWSTR machineName, LPWSTR buffer, PDWORD size) {
  if (machineName && *machineName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::u16string dir = icm::ColorDirectory();
  const DWORD needed = DWORD((dir.size() + 1) * sizeof(WCHAR));
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(dir.begin(), dir.end(), buffer);
  buffer[dir.size()] = 0;
  *size = needed;
  return TRUE;
}

BOOL EnumColorProfilesW(LPCWSTR machineName, const ENUMTYPEW* enumRecord, PBYTE buffer, PDWORD size,
                        PDWORD count) {
  if (machineName && *machineName) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!enumRecord || !size || enumRecord->dwSize < offsetof(ENUMTYPEW, dwFields) + sizeof(DWORD)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string dir = win32::ToOsPath(icm::ColorDirectory());
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file(error) || !HasProfileExtension(name)) continue;
    unsigned char header[128];
    std::ifstream in(entry.path(), std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) continue;
    if (std::memcmp(header + 36, "acsp", 4) != 0) continue;
    const DWORD fields = enumRecord->dwFields;
    if ((fields & ET_DEVICECLASS) && IcmBe32(header + 12) != enumRecord->dwClass) continue;
    if ((fields & ET_DATACOLORSPACE) && IcmBe32(header + 16) != enumRecord->dwDataColorSpace) continue;
    if ((fields & ET_CONNECTIONSPACE) && IcmBe32(header + 20) != enumRecord->dwConnectionSpace) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  std::u16string list;
  for (const std::string& name : names) {
    list += win32::FromOsPath(name);
    list.push_back(0);
  }
  list.push_back(0);
  if (count) *count = DWORD(names.size());
  const DWORD needed = DWORD(list.size() * sizeof(WCHAR));
  if (!buffer || *size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(buffer, list.data(), needed);
  *size = needed;
  return TRUE;
}

namespace icm {

std::u16string ColorDirectory() {
  std::string dir;
  if (const char* env = std::getenv("VELMORA_COLOR_DIR"); env && *env) {
    dir = env;
  } else {
    dir = DataHome() + "/velmora/color";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  return win32::FromOsPath(dir);
}

std::u16string StandardProfilePath() {
  const std::u16string path = ColorDirectory() + u"/" + ICM_STANDARD_PROFILE_NAME;
  const std::string os = win32::ToOsPath(path);
  std::lock_guard<std::mutex> lock(g_standardMutex);
  struct stat st;
  if (::stat(os.c_str(), &st) == 0) return path;
  // Written beside and renamed into place, so a reader never sees half a profile.
  const std::string temporary = os + ".tmp" + std::to_string(::getpid());
  Profile srgb = Wrap(MakeSrgb());
  if (srgb && cmsSaveProfileToFile(srgb.get(), temporary.c_str())) {
    if (std::rename(temporary.c_str(), os.c_str()) != 0) std::remove(temporary.c_str());
  }
  return path;
}

Profile OpenProfile(std::u16string_view path) {
  const std::string os = win32::ToOsPath(path);
  struct stat st;
  if (os.empty() || ::stat(os.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const int64_t modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  std::lock_guard<std::mutex> lock(g_profilesMutex);
  auto& cache = Profiles();
  auto it = cache.find(os);
  if (it != cache.end() && it->second.modified == modified && it->second.size == int64_t(st.st_size))
    if (Profile shared = it->second.profile.lock()) return shared;
  std::vector<char> bytes;
  {
    std::ifstream in(os, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) bytes.clear();
  }
  // A profile with a damaged tag table would otherwise be taken and fail, or mislead, only when
  // colours are matched.
  if (!CheckProfile(bytes.data(), bytes.size(), ProfileRole::Any)) return nullptr;
  Profile opened = Wrap(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size())));
  if (!opened) {
    SetLastError(ERROR_INVALID_PROFILE);
    return nullptr;
  }
  for (auto at = cache.begin(); at != cache.end();)
    at = at->second.profile.expired() ? cache.erase(at) : ++at;
  cache[os] = CachedProfile{modified, int64_t(st.st_size), opened};
  RecentProfiles().push_back(opened);
  if (RecentProfiles().size() > kRecentProfiles) RecentProfiles().pop_front();
  return opened;
}

Profile ProfileOfColorSpace(HCOLORSPACE colorSpace) {
  auto object = FindColorSpace(colorSpace);
  if (!object) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(object->mutex);
  if (!object->profile) object->profile = SharedProfileOfLog(object->log);
  return object->profile;
}

int IntentOfColorSpace(HCOLORSPACE colorSpace) {
  auto object = FindColorSpace(colorSpace);
  switch (object ? object->log.lcsIntent : LCS_GM_IMAGES) {
    case LCS_GM_GRAPHICS:
      return INTENT_RELATIVE_COLORIMETRIC;
    case LCS_GM_BUSINESS:
      return INTENT_SATURATION;
    case LCS_GM_ABS_COLORIMETRIC:
      return INTENT_ABSOLUTE_COLORIMETRIC;
    default:
      return INTENT_PERCEPTUAL;
  }
}

std::shared_ptr<Transform> Transform::Create(const Profile& source, const Profile& device,
                                             const Profile& proof, int intent) {
  if (!source || !device) return nullptr;
  // Pixels are only ever converted in place, where LittleCMS leaves the alpha byte as it is:
  // having it copied costs about a quarter of the conversion.
  cmsHTRANSFORM handle;
  if (proof) {
    handle = cmsCreateProofingTransform(source.get(), TYPE_BGRA_8, device.get(), TYPE_BGRA_8, proof.get(),
                                        intent, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_SOFTPROOFING);
  } else {
    handle = cmsCreateTransform(source.get(), TYPE_BGRA_8, device.get(), TYPE_BGRA_8, intent, 0);
  }
  if (!handle) return nullptr;
  return std::shared_ptr<Transform>(new Transform(handle));
}

// What LittleCMS gives for each of the 2^24 colours, made colour by colour as pictures first
// meet them (a print's pictures meet a few hundred thousand) and kept with the transform. The
// table's memory is the system's zeroed pages, touched only where colours are met; a made entry
// has its top byte set, so zero means not made yet. Each entry is what LittleCMS gives for that
// colour, so the pixels are the ones it would give pixel by pixel.
struct Transform::Table {
  static constexpr size_t kColours = size_t(1) << 24;
  struct Free {
    void operator()(uint32_t* entries) const { std::free(entries); }
  };
  std::unique_ptr<uint32_t[], Free> entries{static_cast<uint32_t*>(std::calloc(kColours, sizeof(uint32_t)))};

  // Converts the pixels that count pointers point at and enters their colours.
  void Make(const Transform& transform, unsigned char* const* pixels, size_t count);
};

namespace {

// Below this many pixels a call converts them directly: entries made for a few pixels would cost
// more than they save.
constexpr size_t kTableFrom = 1 << 16;

// Colours not in the table yet are converted together, this many in one call to LittleCMS.
constexpr size_t kTableMisses = 256;
constexpr uint32_t kTableMade = 0xFF000000u;

// Where each channel's value puts a colour in the table: its high five bits choose a block of
// 8 x 8 x 8 neighbours (red, green, blue from high to low), its low three the colour within it
// (likewise), so that a picture's neighbouring colours lie near each other. Three small look-ups
// cost less than taking the bits apart pixel by pixel.
struct TablePlaces {
  uint32_t blue[256], green[256], red[256];
  constexpr TablePlaces() : blue(), green(), red() {
    for (uint32_t v = 0; v < 256; ++v) {
      blue[v] = (v >> 3) << 9 | (v & 7);
      green[v] = (v >> 3) << 14 | (v & 7) << 3;
      red[v] = (v >> 3) << 19 | (v & 7) << 6;
    }
  }
};
constexpr TablePlaces kTablePlaces;

// A pixel's blue, green, red and alpha bytes from the lowest up.
uint32_t TablePixel(const unsigned char* bytes) {
  uint32_t pixel;
  std::memcpy(&pixel, bytes, 4);
  return le32toh(pixel);
}

uint32_t TablePlace(uint32_t pixel) {
  return kTablePlaces.blue[pixel & 0xFF] | kTablePlaces.green[(pixel >> 8) & 0xFF] |
         kTablePlaces.red[(pixel >> 16) & 0xFF];
}

#if defined(VELMORA_ICM_WIDE)
// Wide registers and their gathers are on most processors in use, but not in the instructions
// the program is built for.
const bool kTableWide = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// Converts pixels eight at a time, as the loop of ApplyByTable converts each, while all eight
// colours are made; returns where it stopped (end, or eight pixels at least one of which is not
// made yet). The places are TablePlace's, taken from the pixel's bits directly, and the eight
// entries are read together.
__attribute__((target("avx2"))) unsigned char* TableApplyWide(const uint32_t* entries, unsigned char* bytes,
                                                              unsigned char* end) {
  const __m256i lowBlue = _mm256_set1_epi32(0x7), lowGreen = _mm256_set1_epi32(0x38),
                lowRed = _mm256_set1_epi32(0x1C0), highBlue = _mm256_set1_epi32(0x3E00),
                highGreen = _mm256_set1_epi32(0x7C000), highRed = _mm256_set1_epi32(0xF80000),
                colour = _mm256_set1_epi32(0xFFFFFF), alpha = _mm256_set1_epi32(int(0xFF000000u));
  while (end - bytes >= 32) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i places = _mm256_or_si256(
        _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(pixels, lowBlue),
                                        _mm256_and_si256(_mm256_srli_epi32(pixels, 5), lowGreen)),
                        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(pixels, 10), lowRed),
                                        _mm256_and_si256(_mm256_slli_epi32(pixels, 6), highBlue))),
        _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi32(pixels, 3), highGreen),
                        _mm256_and_si256(pixels, highRed)));
    const __m256i made = _mm256_i32gather_epi32(reinterpret_cast<const int*>(entries), places, 4);
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(made, _mm256_setzero_si256())) != 0) break;
    // The alpha byte stays.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes),
                        _mm256_or_si256(_mm256_and_si256(made, colour), _mm256_and_si256(pixels, alpha)));
    bytes += 32;
  }
  return bytes;
}
#endif

}  // namespace

Transform::Transform(void* handle) : m_handle(handle), m_table(std::make_unique<Table>()) {
  // Without the table's memory every call converts directly.
  if (!m_table->entries) m_table.reset();
}

Transform::~Transform() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(m_handle)); }

void Transform::ApplyDirect(unsigned char* bytes, size_t count) const {
  // LittleCMS counts pixels in 32 bits.
  while (count > 0) {
    const cmsUInt32Number chunk = cmsUInt32Number(std::min<size_t>(count, 0x40000000));
    cmsDoTransform(static_cast<cmsHTRANSFORM>(m_handle), bytes, bytes, chunk);
    bytes += size_t(chunk) * 4;
    count -= chunk;
  }
}

void Transform::Table::Make(const Transform& transform, unsigned char* const* pixels, size_t count) {
  // Made outside any lock: at the start of a run every worker meets new colours at once. A colour
  // made twice is the same either way, and an entry is one aligned store.
  uint32_t colours[kTableMisses];
  for (size_t i = 0; i < count; ++i) colours[i] = htole32(TablePixel(pixels[i]) | 0xFF000000u);
  transform.ApplyDirect(reinterpret_cast<unsigned char*>(colours), count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t pixel = TablePixel(pixels[i]);
    const uint32_t made = (le32toh(colours[i]) & 0xFFFFFFu) | kTableMade;
    std::atomic_ref<uint32_t>(entries.get()[TablePlace(pixel)]).store(made, std::memory_order_relaxed);
    // The alpha byte stays.
    const uint32_t converted = htole32((made & 0xFFFFFFu) | (pixel & 0xFF000000u));
    std::memcpy(pixels[i], &converted, 4);
  }
}

void Transform::ApplyByTable(unsigned char* bytes, size_t count) const {
  // Entries are not asked for ahead: working out the place of a pixel further on costs as much as
  // converting it, while the processor already has the reads of several pixels under way at once.
  uint32_t* const entries = m_table->entries.get();
  unsigned char* missed[kTableMisses];
  size_t misses = 0;
  unsigned char* const end = bytes + count * 4;
  // Where eight pixels at a time stopped at a colour not made yet, those eight go one by one.
  [[maybe_unused]] unsigned oneByOne = 0;
  for (; bytes != end; bytes += 4) {
#if defined(VELMORA_ICM_WIDE)
    if (kTableWide && oneByOne-- == 0) {
      bytes = TableApplyWide(entries, bytes, end);
      if (bytes == end) break;
      oneByOne = 7;
    }
#endif
    uint32_t pixel = TablePixel(bytes);
    const uint32_t entry =
        std::atomic_ref<uint32_t>(entries[TablePlace(pixel)]).load(std::memory_order_relaxed);
    if (!entry) [[unlikely]] {
      // Left as it is until its colour is made, with the others met meanwhile.
      missed[misses++] = bytes;
      if (misses == kTableMisses) {
        m_table->Make(*this, missed, misses);
        misses = 0;
      }
      continue;
    }
    // The alpha byte stays.
    pixel = htole32((entry & 0xFFFFFFu) | (pixel & 0xFF000000u));
    std::memcpy(bytes, &pixel, 4);
  }
  if (misses) m_table->Make(*this, missed, misses);
}

void Transform::Apply(void* pixels, size_t count) const {
  auto* bytes = static_cast<unsigned char*>(pixels);
  if (m_table && count >= kTableFrom)
    ApplyByTable(bytes, count);
  else
    ApplyDirect(bytes, count);
}

void Transform::ApplyRows(void* pixels, int width, int height, size_t stride) const {
  if (width <= 0 || height <= 0) return;
  auto* bytes = static_cast<unsigned char*>(pixels);
  if (stride == size_t(width) * 4) return Apply(bytes, size_t(width) * size_t(height));
  ApplyBand(pixels, width, height, stride, 0, height);
}

void Transform::ApplyBand(void* pixels, int width, int height, size_t stride, int first, int last) const {
  first = std::max(first, 0);
  last = std::min(last, height);
  if (width <= 0 || first >= last) return;
  // The whole picture's size chooses the way, so that every band takes the same one.
  const bool table = m_table && size_t(width) * size_t(height) >= kTableFrom;
  auto* bytes = static_cast<unsigned char*>(pixels) + size_t(first) * stride;
  const size_t rows = size_t(last - first);
  if (stride == size_t(width) * 4) {
    if (table)
      ApplyByTable(bytes, size_t(width) * rows);
    else
      ApplyDirect(bytes, size_t(width) * rows);
    return;
  }
  for (size_t y = 0; y < rows; ++y) {
    unsigned char* row = bytes + y * stride;
    if (table)
      ApplyByTable(row, size_t(width));
    else
      ApplyDirect(row, size_t(width));
  }
}

}  // namespace icm
