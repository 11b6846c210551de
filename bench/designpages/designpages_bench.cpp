// The kind-0 page image of a collage of 100 images whose design has 100 picture elements and 20
// text tokens over a field every image shares, and of a group page with 40 rows of 30 names.
// Each time is printed as a ratio to a plain loop that reads the same fields and names straight
// from the fake job in the same run.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "designjob.h"
#include "document/detailstext.h"
#include "pages/collagepage.h"
#include "pages/grouppage.h"

using Clock = std::chrono::steady_clock;

namespace {

double DesignBenchSeconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Set-up and plain loops both build their ids here, so prefix "I" with 7 gives "I7" in either
// place and the lookups match.
CString DesignBenchId(const char16_t* prefix, int i) {
  CString id;
  id.Format(u"%s%d", prefix, i);
  return id;
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric or negative argument ends up as 1 round, which keeps the divisions by rounds
  // below valid.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // The final 0 leaves a platform already set in the environment as it is.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  designjob::Job job;
  job.infos.folders[u"F1"].name = u"4b";
  std::vector<CString> subjects;
  // 1,200 subjects are what 40 rows of 30 names use up. Only the first 100 get an image, the ones
  // the collage shows; the rest pass an empty image id.
  for (int i = 0; i < 1200; ++i) {
    const CString subject = DesignBenchId(u"S", i), image = DesignBenchId(u"I", i);
    if (i < 100) {
      job.AddImage(image, 8, 6, i + 1, u"tag", image + u".jpg", u"F1");
      job.infos.images[image].details = fakejob::Details{{u"event", u"Spring"}};
    }
    job.AddSubject(subject, u"F1", subject, u"First", DesignBenchId(u"Last", i), i < 100 ? image : CString());
    subjects.push_back(subject);
  }

  // The collage: 100 subjects, 100 picture elements and 20 texts over the shared field.
  CCollageEntry& entry = job.entries[u"E1"];
  // The keys form a chain that must agree: entry E1 names layout L, pack L holds LD, and the
  // design is added under LD.
  entry.objectsKind = OBJECT_KIND_SUBJECT;
  entry.objects.assign(subjects.begin(), subjects.begin() + 100);
  entry.layout = u"L";
  job.packs[u"L"] = {u"", u"LD", u"Layout", u"", u"", u"", u""};
  CComPtr<yvoImage::IImage> layout = designjob::NewDesign(8, 10);
  for (int i = 0; i < 100; ++i)
    designjob::AddElement(layout, designjob::Create<IUnknown>(yvoImage::CLSID_Layout));
  for (int i = 0; i < 20; ++i) designjob::AddElement(layout, designjob::NewText(u"@event"));
  job.AddDesign(job.designs.PackLayoutDesigns(), u"LD", layout, layout);

  // The group: 40 rows of 30 names.
  CGroupNames names;
  for (int r = 0; r < 40; ++r) {
    const int row = names.AddRow(DesignBenchId(u"Row ", r), 0);
    for (int n = 0; n < 30; ++n) {
      CGroupNames::Name name;
      name.Type = CGroupNames::NAME_SUBJECT;
      // Row 2, name 5 takes subject 65, and the last one, row 39, name 29, takes subject 1199, so
      // no subject appears twice.
      name.Subject = subjects[size_t(r * 30 + n)];
      names.AddName(row, name);
    }
  }
  designjob::Job::Group& group = job.groups[u"G1"];
  group.folder = u"F1";
  group.versions[0] = {u"GD", u""};
  // The local list is still needed after this: the plain loop takes its subjects from it.
  group.names = names;
  CComPtr<yvoImage::IImage> groupDesign = designjob::NewDesign(10, 8);
  designjob::AddElement(groupDesign, designjob::Create<IUnknown>(yvoImage::CLSID_NamesElement));
  job.AddDesign(job.designs.GroupDesigns(), u"GD", groupDesign, groupDesign);

  // A new page is made in each round, so constructing and destroying it count towards the time. A
  // page without an image ends the run with exit code 1 and no figures.
  auto start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    auto page = MakePage<CPacksPageCollage>(&job, u"E1");
    if (!page->GetImage(0)) return 1;
  }
  const double collage = DesignBenchSeconds(start);
  start = Clock::now();
  size_t read = 0;
  for (int round = 0; round < rounds; ++round) {
    // One round asks for 100 renditions, then reads the field 20 x 100 = 2,000 times, once per
    // text and image, because each text's field is shared by all the images.
    for (int i = 0; i < 100; ++i) read += job.pages.GetImageRendition(DesignBenchId(u"I", i), 4) ? 1 : 0;
    for (int t = 0; t < 20; ++t)
      for (int i = 0; i < 100; ++i) {
        const CInfoDetailsPtr pair = job.infos.GetImageDetailPair(DesignBenchId(u"I", i));
        _variant_t value;
        read += job.infos.GetInfoValue(*pair, u"event", 0, &value, 0) ? 1 : 0;
      }
  }
  const double collagePlain = DesignBenchSeconds(start);

  start = Clock::now();
  for (int round = 0; round < rounds; ++round) {
    auto page = MakePage<CGroupPage>(&job, CGroupPageReference{u"G1", 0}, CString(), 0);
    if (!page->GetImage(0)) return 1;
  }
  const double groupPage = DesignBenchSeconds(start);
  start = Clock::now();
  // Two texts are formatted for each of the 1,200 names, 2,400 a round. Their lengths go into the
  // sum so that the work has a visible result.
  for (int round = 0; round < rounds; ++round)
    for (int r = 0; r < 40; ++r)
      for (int n = 0; n < 30; ++n) {
        const CString& subject = names.GetName(r, n).Subject;
        read +=
            size_t(FormatDetails(u"@name", job.pages.GetSubjectFieldSet(), job.pages.GetItemDetails(subject))
                       .GetLength() +
                   FormatDetails(u"@firstname @lastname", job.pages.GetSubjectFieldSet(),
                                 job.pages.GetItemDetails(subject))
                       .GetLength());
      }
  const double groupPlain = DesignBenchSeconds(start);

  // The time per page is divided by the rounds, so 0.5 s over 5 rounds prints as 100 ms. The ratio
  // is not, as both sides ran the same number of rounds.
  std::printf(
      "collage of 100 images, 100 picture and 20 text elements: %.3f ms per page, %.1f x the plain reads\n",
      1000 * collage / rounds, collage / collagePlain);
  std::printf("group page of 40 rows of 30 names: %.3f ms per page, %.1f x the plain reads\n",
              1000 * groupPage / rounds, groupPage / groupPlain);
  // The sum mixes successful reads from the collage loop with text lengths from the group loop;
  // printing it keeps both loops' results in use.
  std::printf("(%zu values read)\n", read);
  return 0;
}
