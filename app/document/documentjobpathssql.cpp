// Job paths and folders of the job-database back end: path templates expanded with the job's
// fields, files found along the scoped paths, and the job's search folders.
#include "com/comdef.h"
#include "core/pathutils.h"
#include "core/sql/mysql.h"
#include "document/searchfolders.h"
#include "document/thedocumentsql.h"
#include "win32/files.h"

namespace {

// Mode 0 tests only that the name exists: a file and a folder both pass, and read or write rights
// are not checked.
bool Exists(const CString& path) { return _waccess(path.GetString(), 0) == 0; }

}  // namespace

// A named field as the job's templates see it (job, common and detail fields); empty when no
// lookup answers or the value has no text form.
CString CTheDocumentSQL::FieldText(const CString& field) {
  _variant_t value;
  if (!LookupDocumentField(nullptr, field.GetString(), 0, &value, 0)) return CString();
  // The length comes from SysStringLen, so text with an embedded null is kept whole and a null
  // BSTR gives an empty string.
  if (value.vt == VT_BSTR) return CString(value.bstrVal, int(SysStringLen(value.bstrVal)));
  _variant_t text;
  // Other types are converted, so the number 2024 becomes "2024". A database NULL cannot be
  // converted and ends here as empty.
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) return CString();
  return CString(text.bstrVal, int(SysStringLen(text.bstrVal)));
}

CString CTheDocumentSQL::MakeFileSafeName() const { return MakeFileSafeText(m_jobName); }

// Replaces @+ and @<field> markers. With the job name Spring and a Year field of 2024,
// D:\@+\@<Year> becomes D:\Spring\2024. The flag turns false when a marker came out empty:
// LoadJobFolders then skips the path, while FindPathFile uses the text regardless.
std::pair<bool, CString> CTheDocumentSQL::ExpandPathTemplate(const CString& input) {
  bool complete = true;
  CString text = input;
  const CString safeName = MakeFileSafeName();
  if (text.Replace(u"@+", safeName.GetString()) > 0 && safeName.IsEmpty()) complete = false;
  int from = 0;
  for (;;) {
    const int open = text.Find(u"@<", from);
    if (open < 0) break;
    const int close = text.Find(u'>', open + 2);
    if (close < 0) {
      text = text.Left(open);
      break;
    }
    // The 2 skips the "@<" itself. In "a@<b>c" open is 1 and close is 4, so one character, "b", is
    // taken.
    const CString field = text.Mid(open + 2, close - open - 2);
    CString value;
    if (field.CompareNoCase(u"jobname") == 0)
      value = safeName;
    else
      // Every field value names one folder level, whatever the field holds.
      value = MakeFileSafeText(FieldText(field));
    if (value.IsEmpty()) complete = false;
    text = text.Left(open) + value + text.Mid(close + 1);
    // The search resumes after the inserted value, so marker text inside a value is not expanded
    // again and the loop must end.
    from = open + value.GetLength();
  }
  return {complete, text};
}

// Tries the scoped paths in order, higher account and season IDs first and then by Sequence, and
// returns the first that holds the file. Empty means none does.
CString CTheDocumentSQL::FindPathFile(const CString& relativeName) {
  const std::string text = "SELECT Path FROM Paths WHERE Type=0 AND (" +
                           BuildScopeFilter(m_seasonId, m_workspaceId, m_accountId, 0) +
                           ") ORDER BY AccountID DESC,SeasonID DESC,Sequence";
  auto statement = m_server->Prepare(text, -1);
  auto result = statement->Execute();
  while (result->Next()) {
    CString candidate = AddTrailingBackslash(ExpandPathTemplate(result->GetText(0)).second) + relativeName;
    if (Exists(candidate)) return candidate;
  }
  return CString();
}

// Reads m_jobName and the scope IDs, so those must be set before the call.
void CTheDocumentSQL::LoadJobFolders(bool withTemplates) {
  const CString jobName = MakeFileSafeName();
  std::vector<CString> lists[4];  // images, graphics, backgrounds, templates
  auto statement = Prepare("SELECT Type,Path FROM Paths WHERE " +
                           BuildScopeFilter(m_seasonId, m_workspaceId, m_accountId, 0) +
                           " AND (Used=0 OR Used=1) ORDER BY Type,Sequence");
  auto rows = statement->Execute();
  while (rows->Next()) {
    const int32_t type = rows->GetInt(0);
    CString path = rows->GetText(1);
    if (path.IsEmpty()) continue;
    CString lower = path;
    lower.MakeLower();
    // Decided before expansion, because afterwards the markers are gone.
    const bool jobSpecific = path.Find(u"@+") >= 0 || lower.Find(u"@<jobname>") >= 0;
    // A leading @ is dropped and the rest is taken literally, without expansion.
    if (path[0] == u'@') {
      path = path.Mid(1);
    } else if (path.Find(u"@+") >= 0 || path.Find(u"@<") >= 0) {
      auto expanded = ExpandPathTemplate(path);
      if (!expanded.first) continue;
      path = expanded.second;
    }
    // The kinds are appended directly to the path, so a trailing separator would turn
    // D:\Pics#images into D:\Pics\#images.
    if (!path.IsEmpty() && (path.Right(1) == u"/" || path.Right(1) == u"\\"))
      path = path.Left(path.GetLength() - 1);
    if (!Exists(path)) continue;
    auto add = [](std::vector<CString>& list, const CString& folder) {
      if (Exists(folder)) list.push_back(folder);
    };
    const CString inJob = JoinPath(path, jobName);
    // The path, then each existing sub-folder of the kinds given, beside it and in the job's folder.
    auto collect = [&](std::vector<CString>& list, std::initializer_list<const char16_t*> kinds) {
      list.push_back(path);
      for (const char16_t* kind : kinds) {
        add(list, path + kind);
        add(list, inJob + kind);
      }
    };
    // Type numbers and list positions differ: type 4 fills list 2 and type 3 fills list 3.
    switch (type) {
      case 1:
        collect(lists[0], {u"#images"});
        break;
      case 2:
        collect(lists[1], {u"#graphics", u"#images"});
        break;
      case 4:
        collect(lists[2], {u"#backgrounds", u"#images"});
        break;
      case 3:
        if (!withTemplates) break;
        lists[3].push_back(path);
        if (jobSpecific) add(lists[3], path + u"#templates");
        break;
      default:
        break;
    }
  }
  // Without templates m_folders[3] becomes empty, yet the shared Templates table is not touched.
  for (int i = 0; i < 4; ++i) m_folders[i] = lists[i];
  SearchFolders::Set(SearchFolders::Images, SearchFolders::JobSlot, lists[0]);
  SearchFolders::Set(SearchFolders::Graphics, SearchFolders::JobSlot, lists[1]);
  SearchFolders::Set(SearchFolders::Backgrounds, SearchFolders::JobSlot, lists[2]);
  if (withTemplates) SearchFolders::Set(SearchFolders::Templates, SearchFolders::JobSlot, lists[3]);
}
