// The fields a template may ask of the job itself.
#include <gtest/gtest.h>

#include "core/dateutils.h"
#include "fakesubjects.h"
#include "win32/testhooks.h"

namespace {

// The weekday and the milliseconds stay zero.
SYSTEMTIME LocalAt(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME time{};
  time.wYear = year;
  time.wMonth = month;
  time.wDay = day;
  time.wHour = hour;
  time.wMinute = minute;
  time.wSecond = second;
  return time;
}

// Expected texts go through the same formatting functions as the product, which keeps the tests
// independent of the machine's regional settings.
COleDateTime OleDateOf(const SYSTEMTIME& time) {
  COleDateTime date;
  SetDateFromSystemTime(&date, time);
  return date;
}

class DocumentInfoFieldsTest : public ::testing::Test {
 protected:
  // Pins the clock to 10:00 on 1 March 2026 and gives the document a fake back end. The raw
  // pointer is kept to change the back end later; the document holds the owning reference.
  DocumentInfoFieldsTest() : doc(0) {
    auto impl = std::make_shared<CFakeSubjectsBackEnd>(&doc, false);
    fake = impl.get();
    doc.SetImpl(impl);
    Pin(LocalAt(2026, 3, 1, 10, 0, 0));
  }
  // The pinned time is global, so it is released here, or it would carry over into other tests.
  ~DocumentInfoFieldsTest() override { win32::SetLocalTimeForTesting(nullptr); }

  void Pin(const SYSTEMTIME& time) { win32::SetLocalTimeForTesting(&time); }

  // The text answer, or "<none>" when the lookup answers false.
  CString Ask(const char16_t* scope, const char16_t* name, int mode = 0, int flags = 0) {
    _variant_t value;
    // Tells three results apart: no answer, a text, and an answer that is not text. A mode of 1
    // asks for an object instead of a text.
    if (!doc.LookupField(scope, name, flags, &value, mode)) return u"<none>";
    return value.vt == VT_BSTR ? CString(value.bstrVal) : CString(u"<not text>");
  }

  CTheDocument doc;
  CFakeSubjectsBackEnd* fake;
};

TEST_F(DocumentInfoFieldsTest, DateAndTimeWithOffsets) {
  // The offset of a date counts days and that of a time counts seconds, and case does not matter.
  // Seven days before 1 March 2026 is 22 February; 36000 seconds before 10:00 is midnight.
  struct Case {
    const char16_t* name;
    CString expected;
  } cases[] = {
      {u"date", FormatShortDate(OleDateOf(LocalAt(2026, 3, 1, 10, 0, 0)))},
      {u"date(1)", FormatShortDate(OleDateOf(LocalAt(2026, 3, 2, 10, 0, 0)))},
      {u"DATE(-7)", FormatShortDate(OleDateOf(LocalAt(2026, 2, 22, 10, 0, 0)))},
      {u"date(1 week)", FormatShortDate(OleDateOf(LocalAt(2026, 3, 2, 10, 0, 0)))},  // the leading integer
      {u"date()", FormatShortDate(OleDateOf(LocalAt(2026, 3, 1, 10, 0, 0)))},
      {u"time", FormatTime(OleDateOf(LocalAt(2026, 3, 1, 10, 0, 0)))},
      {u"time(3600)", FormatTime(OleDateOf(LocalAt(2026, 3, 1, 11, 0, 0)))},
      {u"Time(-36000)", FormatTime(OleDateOf(LocalAt(2026, 3, 1, 0, 0, 0)))},
      {u"date (1)", u"<none>"},  // the name then ends with a space
      {u"dates", u"<none>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Ask(nullptr, c.name), c.expected) << CStringA(CString(c.name)).GetString();
}

TEST_F(DocumentInfoFieldsTest, SpansCrossTheOleDayZero) {
  // 06:00 on day 0 less twelve hours is 18:00 on the day before, which OLE dates write as -1.75.
  Pin(LocalAt(1899, 12, 30, 6, 0, 0));
  // 06:00 on day 0 is 0.25. Plain subtraction of half a day would give -0.25, which OLE reads as
  // 06:00 on day 0 again, because the fraction counts forward from midnight even for negative
  // days.
  EXPECT_EQ(Ask(nullptr, u"time(-43200)"), FormatTime(OleDateOf(LocalAt(1899, 12, 29, 18, 0, 0))));
  // Here plain subtraction would give -0.75, which is 18:00 on 30 December; the right value is
  // -1.25.
  EXPECT_EQ(Ask(nullptr, u"date(-1)"), FormatShortDate(OleDateOf(LocalAt(1899, 12, 29, 6, 0, 0))));
}

TEST_F(DocumentInfoFieldsTest, JobFieldsAndScopes) {
  EXPECT_EQ(Ask(nullptr, u"filename"), CString(u"Spring 2026.voj"));
  EXPECT_EQ(Ask(nullptr, u"JobFileName"), CString(u"Spring 2026.voj"));
  EXPECT_EQ(Ask(nullptr, u"jobname"), CString(u"Spring 2026"));
  EXPECT_EQ(Ask(nullptr, u"pathfilename"), CString(u"C:\\Jobs\\Spring 2026.voj"));
  EXPECT_EQ(Ask(nullptr, u"jobpathfilename"), CString(u"C:\\Jobs\\Spring 2026.voj"));
  // With no backslash in the path, only the colon can mark where the file name starts.
  fake->m_path = u"D:shoot.voj";
  EXPECT_EQ(Ask(nullptr, u"filename"), CString(u"shoot.voj")) << "a drive colon also separates";

  EXPECT_EQ(Ask(u"", u"date"), Ask(nullptr, u"date"));
  // A null, an empty and a "*" scope all reach the date, but "*" does not reach the job's own
  // names. Those answer to "file" in either case, which in turn does not know the date.
  EXPECT_EQ(Ask(u"*", u"date"), Ask(nullptr, u"date"));
  EXPECT_EQ(Ask(u"*", u"jobname"), CString(u"<none>"));
  EXPECT_EQ(Ask(u"FILE", u"jobname"), CString(u"Spring 2026"));
  EXPECT_EQ(Ask(u"file", u"date"), CString(u"<none>"));
  EXPECT_EQ(Ask(u"subject", u"date"), CString(u"<none>"));

  for (const char16_t* name : {u"date", u"time(5)", u"jobname", u"filename", u"pathfilename"})
    EXPECT_EQ(Ask(nullptr, name, 1), CString(u"<none>")) << "an object request";
}

TEST_F(DocumentInfoFieldsTest, JobDetailFieldsAnswerOnlyWithAValue) {
  // A field is asked for by its Name while its value is stored under its ID, so "Photographer"
  // leads to "P" and from there to "Lee".
  CDetailFields fields;
  CDetailField photographer;
  photographer.ID = u"P";
  photographer.Name = u"Photographer";
  fields.Add(photographer);
  CDetailField logo;
  logo.ID = u"L";
  logo.Name = u"Logo";
  fields.Add(logo);
  fake->SetJobFieldSet(fields);
  EXPECT_EQ(Ask(nullptr, u"Photographer"), CString(u"<none>")) << "an empty value is not an answer";
  fake->m_jobValues.SetValue(u"P", _variant_t(u"Lee"));
  EXPECT_EQ(Ask(nullptr, u"Photographer"), CString(u"Lee"));
  // The "file" scope covers the file names only and not the detail fields.
  EXPECT_EQ(Ask(u"file", u"Photographer"), CString(u"<none>"));

  // A field naming a graphic that the job lacks: the detail lookup answers true untouched...
  fake->m_jobValues.SetValue(u"L", _variant_t(u"school-crest"));
  // Built after both values are set, so that the lookups below see them.
  CDetails pair(fields, fake->m_jobValues);
  _variant_t value;
  EXPECT_TRUE(doc.GetInfoValue(pair, u"Logo", 0, &value, 1));
  // True means that the field exists, not that a value was filled in, so a caller has to look at
  // the type of the result as well.
  EXPECT_EQ(value.vt, VT_EMPTY);
  EXPECT_FALSE(doc.GetInfoValue(pair, u"Photographer2", 0, &value, 1)) << "no such field";
  EXPECT_FALSE(doc.GetInfoValue(pair, u"Logo", 0, &value, 2)) << "unknown request kind";
  // ...and the document then tries the name itself as a graphic, which finds none either.
  EXPECT_EQ(Ask(nullptr, u"Logo", 1), CString(u"<none>"));
}

}  // namespace
