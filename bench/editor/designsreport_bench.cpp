// The designs report over 5,000 designs in 100 folders: opening it (the grid filled, duplicates
// grouped and flagged) plus one search pass through the message queue, one row per message,
// against grouping the same (kind, upper-case text) pairs of identifiers and keys in a std::map,
// measured in the same run ("vs_map_grouping").
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "afx/afxwin.h"
#include "core/pathutils.h"
#include "designs/designs.h"
#include "editor/designsreportdlg.h"

namespace {

using Clock = std::chrono::steady_clock;

// Covers the span from start to now on the steady clock, which never runs backwards, so a change
// of the system time can't spoil a measurement.
double Seconds(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct BenchDesign {
  CString path;
  DesignHeader header;
};

// 100 folders of 50 designs; every seventh name and every eleventh key repeat in another folder.
class BenchDesignSets : public CDesignSets {
 public:
  BenchDesignSets() {
    for (int folder = 0; folder < 100; ++folder) {
      CString name;
      name.Format(u"/designs/folder%03d", folder);
      m_folders.push_back(name);
      // The reference stays valid while this folder is filled, because m_designs grows again only
      // in the next round.
      std::vector<BenchDesign>& designs = m_designs.emplace_back();
      for (int item = 0; item < 50; ++item) {
        // n runs from 0 to 4999 across all folders; folder 3, item 7 gives 157.
        const int n = folder * 50 + item;
        BenchDesign design;
        // A multiple of 7 takes the name of its seventh: n = 350 in folder 7 becomes Design00050,
        // as does n = 50 in folder 1. As 7 leaves remainder 1 when divided by 3, both have the
        // same kind, which a duplicate needs.
        design.path.Format(u"%s/Design%05d.sst", name.GetString(), n % 7 == 0 ? n / 7 : n);
        design.header.kind = n % 3 == 0 ? FolderHeader : SubjectStrip;
        design.header.Description.Format(u"Design number %d", n);
        // Odd designs have no key. Multiples of 22 share key11, which falls into two groups, one
        // for each kind.
        if (n % 2 == 0) design.header.Key.Format(u"key%d", n % 11 == 0 ? 11 : n);
        designs.push_back(design);
      }
    }
  }
  QList<CString> GetCatalogueFolders() const override { return m_folders; }
  int32_t GetCatalogueCount(int folder) const override { return int32_t(m_designs[size_t(folder)].size()); }
  CString GetCataloguePath(int folder, int item) const override {
    return m_designs[size_t(folder)][size_t(item)].path;
  }
  DesignHeader GetCatalogueInfo(int folder, int item) const override {
    return m_designs[size_t(folder)][size_t(item)].header;
  }

 private:
  QList<CString> m_folders;
  std::vector<std::vector<BenchDesign>> m_designs;
};

// The plain work: the same pairs grouped, the groups with more than one member counted.
int GroupInMap(const CDesignSets& sets) {
  // The kind is part of the map key, so equal texts of different kinds don't count as duplicates.
  std::map<std::pair<int32_t, std::u16string>, std::vector<int>> ids, keys;
  int row = 0;
  const QList<CString> folders = sets.GetCatalogueFolders();
  for (int folder = 0; folder < folders.size(); ++folder)
    for (int item = 0; item < sets.GetCatalogueCount(folder); ++item) {
      const DesignHeader header = sets.GetCatalogueInfo(folder, item);
      CString id = PathGetFileTitle(PathGetFileName(sets.GetCataloguePath(folder, item)));
      // Rows count from 1. The key below reuses the number already stepped here, so both maps name
      // the same design by the same row.
      ids[{header.kind, id.MakeUpper().GetStdString()}].push_back(++row);
      // Without this test the 2,500 designs with no key would group together as duplicates.
      if (!header.Key.IsEmpty()) {
        CString key = header.Key;
        keys[{header.kind, key.MakeUpper().GetStdString()}].push_back(row);
      }
    }
  int duplicates = 0;
  // A group counts once however many rows it holds.
  for (const auto* groups : {&ids, &keys})
    for (const auto& [key, rows] : *groups) duplicates += rows.size() > 1 ? 1 : 0;
  return duplicates;
}

void BM_ReportAndOneFilterPass(benchmark::State& state) {
  BenchDesignSets sets;
  double ours = 0, plain = 0;
  int duplicates = 0, shown = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    {
      CDesignsReportDlg dialog(&sets);
      dialog.Create(IDD_DESIGNS_REPORT, nullptr);
      // The search text goes in only after Create, when the control exists.
      dialog.SetDlgItemText(IDC_DESIGNS_REPORT_SEARCH, u"number 1");
      MSG pending;
      // PM_NOREMOVE only asks whether a filter message is waiting; processEvents handles it. The
      // loop ends once a pass leaves none pending, so the rows counted below are in their final
      // state.
      while (PeekMessage(&pending, dialog.m_hWnd, WM_DESIGNS_REPORT_FILTER, WM_DESIGNS_REPORT_FILTER,
                         PM_NOREMOVE))
        QCoreApplication::processEvents();
      duplicates = dialog.GetDuplicateIds() + dialog.GetDuplicateKeys();
      shown = 0;
      // Row 0 is left out, and a row of height 0 counts as hidden.
      for (int row = 1; row < dialog.m_grid.GetRowCount(); ++row)
        shown += dialog.m_grid.GetRowHeight(row) > 0;
      dialog.DestroyWindow();
    }
    const double seconds = Seconds(start);
    ours += seconds;
    // Only the dialog's time is reported; the map grouping below stays out of it and enters
    // through the ratio.
    state.SetIterationTime(seconds);
    const auto mapStart = Clock::now();
    benchmark::DoNotOptimize(GroupInMap(sets));
    plain += Seconds(mapStart);
  }
  state.counters["duplicates"] = duplicates;
  // Grouped once more, untimed, so that this count can be compared with the dialog's.
  state.counters["map_duplicates"] = GroupInMap(sets);
  state.counters["shown_rows"] = shown;
  state.counters["vs_map_grouping"] = plain > 0 ? ours / plain : 0;
}
BENCHMARK(BM_ReportAndOneFilterPass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // The final 0 keeps a platform already set in the environment. This has to come before
  // CreateQtApp, since Qt picks its platform when the application is created.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  CWinApp app(nullptr);
  app.CreateQtApp();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
