/*
 * Stamps a record with program title, version, computer, user and local time, and moves such
 * records to and from an archive. Fill gets the version through CVersionInfo, whose Load has to
 * succeed first: it chooses the language and code page from which GetString builds its query path.
 * The archive reader and writer share one field order, so both must change together.
 */
#include "document/usagerecord.h"

#include <cstring>

#include "core/appname.h"
#include "core/archive.h"
#include "core/pathutils.h"
#include "oleaut/oleauto.h"
#include "win32/codepage.h"
#include "win32/errors.h"
#include "win32/lasterror.h"
#include "win32/locale.h"
#include "win32/modules.h"
#include "win32/resources.h"
#include "win32/wintime.h"

namespace {
constexpr UINT kAppTitleString = 57344;
}

void CUsageRecord::Fill() {
  if (!AppTitle.LoadString(kAppTitleString)) AppTitle = ApplicationName();
  char16_t module[261] = {};
  DWORD length = GetModuleFileNameW(nullptr, module, 260);
  CVersionInfo info;
  if (length != 0 && info.Load(CString(module, int(length)))) {
    const VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    // The size is tested before dwFileFlags is read, because the block may hold no complete fixed
    // part. A build flagged private is identified by computer, user and date instead of its
    // product version.
    bool privateBuild = VerQueryValueW(info.GetBlock(), u"\\", (LPVOID*)&fixed, &size) && fixed &&
                        size >= sizeof(VS_FIXEDFILEINFO) && (fixed->dwFileFlags & VS_FF_PRIVATEBUILD) != 0;
    if (privateBuild)
      Version = info.GetString(u"BuildComputer") + u"," + info.GetString(u"BuildUser") + u"," +
                info.GetString(u"BuildDate");
    else
      Version = info.GetString(u"ProductVersion");
  }
  ComputerName = GetComputerNameString();
  UserName = GetUserNameString();
  SYSTEMTIME now{};
  GetLocalTime(&now);
  double date = 0.0;
  Time = SystemTimeToVariantTime(&now, &date) ? date : 0.0;
  m_empty = false;
}

void CUsageRecord::Clear() {
  AppTitle.Empty();
  Version.Empty();
  ComputerName.Empty();
  UserName.Empty();
  Time = 0.0;
  m_empty = true;
}

Archive& ReadUsageRecord(Archive& ar, CUsageRecord& record) {
  WORD schema = ar.ReadSchema();
  // The high byte is the major version: 0x0100 and 0x0105 pass, 0x0200 throws before any field is
  // changed.
  if ((schema >> 8) != 1) throw Archive::BadSchema(__FILE__, __LINE__);
  ar.ReadString(record.AppTitle);
  ar.ReadString(record.Version);
  ar.ReadString(record.ComputerName);
  ar.ReadString(record.UserName);
  ar.ReadQword(record.Time);
  // The empty flag is not stored, so even a record written while empty reads back as filled.
  record.m_empty = false;
  return ar;
}

Archive& WriteUsageRecord(Archive& ar, const CUsageRecord& record) {
  ar.WriteSchema(0x0100);
  ar.WriteString(record.AppTitle);
  ar.WriteString(record.Version);
  ar.WriteString(record.ComputerName);
  ar.WriteString(record.UserName);
  ar.WriteDouble(record.Time);
  return ar;
}

bool CVersionInfo::Load(const CString& file) {
  // Dropping the old block first means a failed load leaves nothing for GetString to query.
  m_block.reset();
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(file, &handle);
  if (size == 0) return false;
  m_block.reset(new (std::nothrow) BYTE[size]);
  if (!m_block) {
    SetLastError(DWORD(E_OUTOFMEMORY));
    return false;
  }
  if (!GetFileVersionInfoW(file, handle, size, m_block.get())) {
    m_block.reset();
    return false;
  }
  m_language = 0;
  m_codePage = 0;
  const WORD* pairs = nullptr;
  UINT bytes = 0;
  if (!VerQueryValueW(m_block.get(), u"\\VarFileInfo\\Translation", (LPVOID*)&pairs, &bytes) || !pairs)
    return true;
  // Each translation is a pair of WORDs, language then code page, so 8 bytes make 2 pairs.
  UINT count = bytes / 4;
  if (count == 0) return true;
  WORD lang = LANGIDFROMLCID(GetThreadLocale());
  // Languages in order of preference, which outranks the order in the resource because this is the
  // outer loop. For a thread language of 0x0807 the first four are 0x0807, 0x0007, 0x0407 and
  // 0xFC07; English and neutral follow.
  const WORD candidates[] = {lang,
                             WORD(lang & 0x3FF),
                             WORD((lang & 0x3FF) | 0x400),
                             WORD(lang | 0xFC00),
                             0x0009,
                             0x0409,
                             0xFC09,
                             0x0000,
                             0xFFFF};
  const WORD ansi = WORD(GetACP());
  for (WORD candidate : candidates) {
    for (UINT i = 0; i < count; ++i) {
      WORD pairLanguage = pairs[2 * i];
      WORD pairCodePage = pairs[2 * i + 1];
      if (candidate == 0x3FF) pairLanguage |= 0x3FF;
      if (pairLanguage == candidate && (pairCodePage == ansi || pairCodePage == 1200)) {
        m_language = candidate;
        m_codePage = pairCodePage;
        if (m_language == 0) m_language = pairs[0];
        return true;
      }
    }
  }
  if (m_language == 0) m_language = pairs[0];
  return true;
}

CString CVersionInfo::GetString(const CString& name) const {
  if (!m_block) return CString();
  CString path;
  // The path needs both numbers as four hex digits: language 0x0409 with code page 1200 gives
  // \StringFileInfo\040904B0\ProductVersion.
  path.Format(u"\\StringFileInfo\\%04X%04X\\%s", unsigned(m_language), unsigned(m_codePage),
              name.GetString());
  const char16_t* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(m_block.get(), path, (LPVOID*)&value, &length) || !value || length == 0)
    return CString();
  CString text(value);
  return text;
}
