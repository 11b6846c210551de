// Pages drawn ahead of the driver: what the driver is told, and the files it is given, are the
// same as when each page is drawn at its turn; an aborted print leaves no file it was not told of.
#include <fstream>
#include <iterator>

#include "output/printprogress.h"
#include "output/renderpipeline.h"
#include "pixdroptest.h"

namespace {

using pixdroptest::FlatPicture;
using pixdroptest::PixdropTest;
using pixdroptest::SinkPage;
using pixdroptest::TestSink;
namespace fs = std::filesystem;

struct DriverRun {
  bool ok = false;
  std::string error;
  std::vector<std::string> calls;
  std::vector<std::map<int, std::string>> texts;
  std::vector<std::map<std::string, std::string>> formats;
  std::map<std::string, std::string> files;
  size_t toldBeforeStop = 0;
  int rendered = 0;
};

class PixdropPipelineTest : public PixdropTest {
 protected:
  void TearDown() override {
    CRenderPipeline::SetDepth(-1);
    SetPrintAborted(false);
    PixdropTest::TearDown();
  }

  void Script() {
    state().Reset();
    state().script.paper = {5, psUpDown, 0, 0, pdDontCare, 0};
    state().script.format = {kFileFormatJpeg, 40, 90};
    state().script.fileName = "out/p%n-#copy#.jpg";
    state().script.require = {"@key"};
  }

  std::map<std::string, std::string> Written() const {
    std::map<std::string, std::string> written;
    for (const std::string& name : Files(folder / "out")) {
      std::ifstream in(folder / "out" / name, std::ios::binary);
      written[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return written;
  }

  // Two subjects: sizes that turn on the paper and sizes that do not, a page printed twice and
  // its equal, copies; rerendered, or copied from the first file where the page is the same;
  // with failing, a folder stands where a copy of the tenth page goes.
  DriverRun Print(int depth, bool rerender, bool failing = false) {
    CRenderPipeline::SetDepth(depth);
    CPrint::Settings().m_toFileRerender = rerender;
    fs::remove_all(folder / "out");
    if (failing) fs::create_directories(folder / "out" / "p10-2.jpg" / "in-the-way");
    CPageCache::Destroy();
    Script();
    FlatPicture red(qRgb(200, 30, 30)), green(qRgb(30, 160, 60)), blue(qRgb(30, 60, 200)),
        grey(qRgb(90, 90, 90));
    SinkPage anna({yvoImage::Inch, 4, 6, 0}, &red, u"Anna");
    SinkPage annaAgain({yvoImage::Inch, 4, 6, 0}, &red, u"Anna");
    SinkPage ben({yvoImage::Inch, 6, 4, 0}, &blue, u"Ben");
    SinkPage cleo({yvoImage::Inch, 4, 6, 0}, &green, u"Cleo");
    SinkPage dan({yvoImage::Inch, 6, 4, 0}, &green, u"Dan");
    SinkPage eve({yvoImage::Inch, 3, 5, 0}, &blue, u"Eve");
    SinkPage fay({yvoImage::Inch, 4, 6, 0}, &grey, u"Fay");
    anna.fields = {{u"key", u"A1"}};
    cleo.fields = {{u"key", u"C3"}};
    cleo.product = {{u"name", u"Print 4x6"}};
    outputtest::FieldTable first({{u"key", u"S1"}, {u"lastname", u"Berg"}});
    outputtest::FieldTable second({{u"key", u"S2"}, {u"lastname", u"Dahl"}});

    DriverRun run;
    TestSink sink;
    bool ok = sink.Start(nullptr, 10) && sink.BeginSubject(&first);
    for (auto [page, copies] :
         {std::pair{&anna, 1}, {&ben, 2}, {&cleo, 1}, {&anna, 1}, {&annaAgain, 3}, {&dan, 1}})
      ok = ok && sink.PrintOnePage(page, copies, -1);
    ok = ok && sink.BeginSubject(&second);
    for (auto [page, copies] : {std::pair{&eve, 1}, {&ben, 1}, {&cleo, 2}, {&fay, 2}, {&eve, 1}})
      ok = ok && sink.PrintOnePage(page, copies, -1);
    run.toldBeforeStop = CallsStarting("FinishedPage").size();
    run.ok = sink.Stop(ok) && ok;
    run.error = CStringToUtf8(sink.GetErrorMessage());
    run.rendered = sink.GetRenderCount();
    run.calls = Calls();
    run.texts = state().pageTexts;
    run.formats = state().pageFormats;
    run.files = Written();
    return run;
  }
};

TEST_F(PixdropPipelineTest, PagesDrawnAheadGiveTheDriverTheSameCallsAndFiles) {
  for (const bool rerender : {false, true}) {
    SCOPED_TRACE(rerender ? "rerendered" : "reused");
    const DriverRun one = Print(0, rerender);
    ASSERT_TRUE(one.ok) << one.error;
    const DriverRun ahead = Print(3, rerender);
    ASSERT_TRUE(ahead.ok) << ahead.error;
    EXPECT_EQ(one.calls, ahead.calls);
    EXPECT_EQ(one.texts, ahead.texts);
    EXPECT_EQ(one.formats, ahead.formats);
    EXPECT_EQ(one.rendered, ahead.rendered);
    ASSERT_EQ(16u, one.files.size());
    EXPECT_TRUE(one.files == ahead.files);
    // Pages were still waiting for their turn when the last one was printed.
    EXPECT_LT(ahead.toldBeforeStop, one.toldBeforeStop);
    EXPECT_EQ(one.files.at("p1-#copy#.jpg"), one.files.at("p5-3.jpg"));
  }

  // A page that fails is that page's failure, at its turn, drawn ahead or not.
  const DriverRun failedOne = Print(0, true, true);
  const DriverRun failedAhead = Print(3, true, true);
  EXPECT_FALSE(failedOne.ok);
  EXPECT_FALSE(failedAhead.ok);
  EXPECT_EQ(failedOne.calls, failedAhead.calls);
  EXPECT_EQ(failedOne.error, failedAhead.error);
  EXPECT_TRUE(failedOne.files == failedAhead.files);
  const auto failedAt = std::find(failedOne.calls.begin(), failedOne.calls.end(), "EndOrder(0)");
  ASSERT_NE(failedOne.calls.end(), failedAt);
  const auto order = std::find_if(std::make_reverse_iterator(failedAt), failedOne.calls.rend(),
                                  [](const std::string& call) { return call.rfind("StartOrder2(", 0) == 0; });
  ASSERT_NE(failedOne.calls.rend(), order);
  EXPECT_EQ(0u, order->rfind("StartOrder2(Fay,", 0)) << *order;
  EXPECT_EQ((std::vector<std::string>{"EndOrder(0)", "EndJob(0)", "EndJob(0)"}),
            std::vector<std::string>(failedAt, failedOne.calls.end()));
}

TEST_F(PixdropPipelineTest, AnAbortKeepsNoFileTheDriverWasNotToldOf) {
  CRenderPipeline::SetDepth(3);
  CPrint::Settings().m_toFileRerender = true;
  Script();
  std::vector<std::unique_ptr<FlatPicture>> pictures;
  std::vector<std::unique_ptr<SinkPage>> pages;
  TestSink sink;
  ASSERT_TRUE(sink.Start(nullptr, 6));
  for (int i = 0; i < 6; ++i) {
    pictures.push_back(std::make_unique<FlatPicture>(qRgb(30 * i, 60, 200)));
    pages.push_back(
        std::make_unique<SinkPage>(CPageDesignInfo{yvoImage::Inch, 4, 6, 0}, pictures.back().get(), u"Page"));
    ASSERT_TRUE(sink.PrintOnePage(pages.back().get(), 1, -1));
  }
  SetPrintAborted(true);
  sink.Stop(false);
  SetPrintAborted(false);

  std::vector<std::string> told;
  for (const std::string& call : CallsStarting("FinishedPage("))
    told.push_back(call.substr(std::string("FinishedPage(out/").size(),
                               call.size() - std::string("FinishedPage(out/").size() - 3));
  EXPECT_LT(told.size(), pages.size());
  EXPECT_EQ(told, Files(folder / "out"));
  // No order was opened for the pages still waiting.
  const std::vector<std::string> calls = Calls();
  ASSERT_LE(3u, calls.size());
  EXPECT_EQ((std::vector<std::string>{"EndOrder(1)", "EndJob(0)", "EndJob(0)"}),
            std::vector<std::string>(calls.end() - 3, calls.end()));
}

}  // namespace
