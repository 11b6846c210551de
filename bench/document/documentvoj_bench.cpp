// Saving and reopening a large job file, each against plain file I/O of the same byte count.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "document/documentvoj.h"
#include "registry/profile.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 200;
constexpr int kSubjects = 5000;
constexpr int kMatches = 20000;
constexpr int kFields = 40;

CString Num(int n) {
  CString text;
  text.Format(u"%d", n);
  return text;
}

void FillJob(CTheDocumentVOJ& doc) {
  CDetailFields fields;
  for (int f = 0; f < kFields; ++f) {
    CDetailField field;
    field.ID = CString(u"F") + Num(f);
    field.Name = CString(u"Field ") + Num(f);
    fields.Add(field);
  }
  doc.SetSubjectFieldSet(fields);
  for (int i = 1; i <= kFolders; ++i) {
    CFolderRecord folder;
    folder.ID = Num(i);
    folder.Name = CString(u"Folder ") + Num(i);
    doc.folders.Insert(folder);
    doc.folderParent.SetLink(folder.ID, CObjectID());
  }
  for (int i = 1; i <= kSubjects; ++i) {
    CItemRecord subject;
    subject.ID = Num(100000 + i);
    subject.Label = CString(u"Subject ") + Num(i);
    CDetailValues values;
    for (int f = 0; f < kFields; ++f) values.SetValue(CString(u"F") + Num(f), _variant_t(u"value text"));
    subject.Values = values;
    doc.subjects.Insert(subject);
    CObjectID folder = Num(1 + i % kFolders);
    doc.subjectFolders.Add(subject.ID, folder);
    doc.subjectHome.SetLink(subject.ID, folder);
  }
  for (int i = 1; i <= kMatches; ++i) {
    CMatchRecord match;
    match.ID = Num(i);
    match.ImageNumber = i;
    match.Kind = MATCH_SUBJECT;
    match.ObjectID = Num(100000 + 1 + i % kSubjects);
    doc.matchTable.Add(match);
  }
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Writes the bytes to a new file, syncs it and renames it into place, as a transacted commit does.
double PlainWrite(const fs::path& path, const std::vector<char>& bytes) {
  auto start = Clock::now();
  fs::path temp = path.string() + ".new";
  int fd = ::open(temp.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::fsync(fd);
  ::close(fd);
  fs::rename(temp, path);
  return Seconds(start, Clock::now());
}

double PlainRead(const fs::path& path, std::vector<char>& bytes) {
  auto start = Clock::now();
  int fd = ::open(path.c_str(), O_RDONLY);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
  return Seconds(start, Clock::now());
}

}  // namespace

int main() {
  WriteProfileInt(u"Settings", u"FileOnNew", 0);
  fs::path dir = fs::temp_directory_path() / ("bench_document_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path job = dir / "big.voj";
  fs::path plain = dir / "plain.bin";
  std::printf("job: %d subjects in %d folders, %d match entries, %d detail fields\n", kSubjects, kFolders,
              kMatches, kFields);
  for (int run = 0; run < 3; ++run) {
    double save = 0;
    {
      CTheDocumentVOJ doc(nullptr);
      doc.NewDocument(CString(job.u16string().c_str()).GetString(), 0, {}, true);
      FillJob(doc);
      auto start = Clock::now();
      doc.SaveDocument();
      save = Seconds(start, Clock::now());
      doc.CloseDocument();
    }
    std::vector<char> bytes(fs::file_size(job), 'x');
    double write = PlainWrite(plain, bytes);
    double open = 0;
    {
      CTheDocumentVOJ doc(nullptr);
      auto start = Clock::now();
      doc.OpenDocument(CString(job.u16string().c_str()), 0);
      open = Seconds(start, Clock::now());
      if (doc.subjects.GetCount() != kSubjects || doc.matchTable.GetCount() != kMatches)
        std::printf("reopened job is incomplete\n");
    }
    double read = PlainRead(plain, bytes);
    std::printf(
        "run %d: %zu bytes; save %.1f ms = %.1f x plain write (%.2f ms); reopen %.1f ms = %.1f x plain read "
        "(%.2f ms)\n",
        run + 1, bytes.size(), save * 1e3, save / write, write * 1e3, open * 1e3, open / read, read * 1e3);
  }
  fs::remove_all(dir);
  return 0;
}
