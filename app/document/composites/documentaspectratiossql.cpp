// Aspect ratios, image trims and head guides of a database job, per image type: the ratios of the
// job's season, workspace and account are shown as inherited before the job's own, and only the
// job's own are stored.
#include <cmath>

#include "core/myexception.h"
#include "core/sql/mysql.h"
#include "core/sql/retry.h"
#include "document/documentevents.h"
#include "document/thedocumentsql.h"

// Settings are kept per image type and loaded one type at a time. An entry starts with loadPending
// set, so a type that was never asked for costs no query.
struct CTheDocumentSQL::AspectRatiosState {
  struct Entry {
    CAspectRatios ratios;
    bool loadPending = true;
  };
  std::map<int32_t, Entry> types;
};

namespace {

// Zero until the reset handler has been registered. The handler is given the back end as an
// argument, so it holds on to no particular document.
int g_aspectRatiosResetHandler = 0;

// The columns keep red in the high byte; a colour value keeps it in the low byte.
uint32_t AspectSwapRedBlue(uint32_t colour) {
  // Swaps the outer two bytes, keeps green and drops the top byte: 0xFF8000 becomes 0x0080FF.
  // Applying it twice gives the colour back, so loading and saving use the same function.
  return (colour & 0x00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
}

sql::Value AspectCell(sql::Result& rows, int column) {
  sql::Value value;
  rows.GetValue(column, &value);
  return value;
}

}  // namespace

// Creates the state on first use and after each reset. The reset handler is registered before any
// state exists, so cached settings cannot outlive the job they were read for.
CTheDocumentSQL::AspectRatiosState& CTheDocumentSQL::AspectRatiosData() {
  if (!g_aspectRatiosResetHandler)
    g_aspectRatiosResetHandler =
        AddJobStateResetHandler([](CTheDocumentSQL& backEnd) { backEnd.m_aspectRatios.reset(); });
  if (!m_aspectRatios) m_aspectRatios = std::make_shared<AspectRatiosState>();
  return *m_aspectRatios;
}

// Fills target from three tables. Ratios are appended to the list without clearing it, so target
// must come in freshly made. Only the ratios take in the wider scopes; trims and head guides are
// read for the job alone.
void CTheDocumentSQL::LoadAspectRatios(int32_t imageType, CAspectRatios& target, int32_t season,
                                       int32_t workspace, int32_t account, int32_t job) {
  {
    // The job's own rows carry no season or workspace: ordered by those first, they would come
    // before the inherited ones.
    auto statement = Prepare("SELECT JobID,Description,X,Y,Color,IsOn FROM AspectRatios WHERE (" +
                                 BuildScopeFilter(season, workspace, account, job) +
                                 ") AND ImageType=? ORDER BY JobID,SeasonID,WorkspaceID,AccountID,Sequence",
                             1);
    statement->Bind(0, sql::Value(imageType));
    auto rows = statement->Execute();
    while (rows->Next()) {
      // A row without a JobID belongs to a wider scope. MySQL sorts nulls first in ascending
      // order, which puts these rows ahead of the job's own.
      const bool inherited = AspectCell(*rows, 0).IsNull();
      auto ratio = std::make_unique<CAspectRatio>(inherited);
      const sql::Value description = AspectCell(*rows, 1);
      ratio->description = description.IsNull() ? CString() : description.ToString();
      ratio->x = rows->GetInt(2);
      ratio->y = rows->GetInt(3);
      ratio->colour = COLORREF(AspectSwapRedBlue(uint32_t(AspectCell(*rows, 4).ToInt64())));
      ratio->on = rows->GetInt(5) != 0;
      target.ratios.push_back(std::move(ratio));
    }
  }
  {
    auto statement = Prepare("SELECT IsOn,X,Y FROM ImageTrims WHERE JobID=? AND ImageType=?", 2);
    statement->Bind(0, sql::Value(int32_t(job)));
    statement->Bind(1, sql::Value(imageType));
    auto rows = statement->Execute();
    if (rows->Next()) {
      target.trimOn = rows->GetInt(0) != 0;
      target.trimX = rows->GetInt(1);
      target.trimY = rows->GetInt(2);
    } else {
      // A job with no stored trim gets trimming switched off and a ratio of 1 to 1.
      target.trimOn = false;
      target.trimX = 1;
      target.trimY = 1;
    }
    while (rows->Next()) {
    }
  }
  {
    auto statement =
        Prepare("SELECT IsOn,X,Y,Top,Bottom,Center FROM HeadGuides WHERE JobID=? AND ImageType=?", 2);
    statement->Bind(0, sql::Value(int32_t(job)));
    statement->Bind(1, sql::Value(imageType));
    auto rows = statement->Execute();
    if (rows->Next()) {
      target.headGuidesOn = rows->GetInt(0) != 0;
      target.headGuideX = rows->GetInt(1);
      target.headGuideY = rows->GetInt(2);
      // The three positions are stored as hundredths: a column value of 25 becomes 0.25.
      // SaveAspectRatios converts them back.
      target.headGuideTop = float(AspectCell(*rows, 3).ToDouble() / 100.0);
      target.headGuideBottom = float(AspectCell(*rows, 4).ToDouble() / 100.0);
      target.headGuideCentre = float(AspectCell(*rows, 5).ToDouble() / 100.0);
    } else {
      // Without a row, the values of a newly constructed CAspectRatios apply.
      const CAspectRatios defaults;
      target.headGuidesOn = defaults.headGuidesOn;
      target.headGuideX = defaults.headGuideX;
      target.headGuideY = defaults.headGuideY;
      target.headGuideTop = defaults.headGuideTop;
      target.headGuideBottom = defaults.headGuideBottom;
      target.headGuideCentre = defaults.headGuideCentre;
    }
    while (rows->Next()) {
    }
  }
}

// Loads into a local object first: if a query throws, loadPending stays set, the entry is
// untouched and the next call tries again. The returned reference points into the map and holds
// until the job state is reset, since adding other image types does not move map entries.
CAspectRatios& CTheDocumentSQL::GetCachedAspectRatios(int32_t imageType) {
  AspectRatiosState::Entry& entry = AspectRatiosData().types[imageType];
  if (entry.loadPending) {
    CAspectRatios loaded;
    LoadAspectRatios(imageType, loaded, m_seasonId, m_workspaceId, m_accountId, m_jobId);
    entry.ratios = loaded;
    entry.loadPending = false;
  }
  return entry.ratios;
}

// Writes the three tables in one transaction, so the ratios, trims and head guides of an image
// type change together or not at all.
void CTheDocumentSQL::SaveAspectRatios(int32_t imageType, const CAspectRatios& ratios, int32_t job) {
  sql::RunTransaction(*m_server, [&] {
    auto insert = Prepare(
        "INSERT INTO AspectRatios (SeasonID,WorkspaceID,JobID,ImageType,Sequence,Description,X,Y,Color,IsOn) "
        "VALUES (?:10) ON DUPLICATE KEY UPDATE Description=VALUES(Description),X=VALUES(X),Y=VALUES(Y),"
        "Color=VALUES(Color),IsOn=VALUES(IsOn)");
    insert->Bind(0, sql::Value());
    insert->Bind(1, sql::Value());
    insert->Bind(2, sql::Value(int32_t(job)));
    insert->Bind(3, sql::Value(imageType));
    // Declared inside the transaction body, so the numbering starts from 0 whenever that body
    // runs.
    int16_t counter = 0;
    for (const auto& ratio : ratios.ratios) {
      // Inherited ratios belong to a wider scope and are neither written nor numbered. With one
      // shared ratio followed by two of the job's own, the own ones get sequence 1 and 2.
      if (ratio->shared) continue;
      ++counter;
      insert->Bind(4, sql::Value(counter));
      insert->Bind(5, sql::Value(ratio->description));
      insert->Bind(6, sql::Value(ratio->x));
      insert->Bind(7, sql::Value(ratio->y));
      insert->Bind(8, sql::Value(int32_t(AspectSwapRedBlue(uint32_t(ratio->colour)))));
      insert->Bind(9, sql::Value(int16_t(ratio->on ? 1 : 0)));
      insert->Execute();
    }
    // Removes what a longer earlier list left behind. If two ratios were written, rows from
    // sequence 3 up go; if none were, counter is 0 and the job's rows numbered from 1 go.
    auto remove = Prepare("DELETE FROM AspectRatios WHERE (" + BuildExactScope(false, false, false, true) +
                          ") AND ImageType=? AND Sequence > ?");
    remove->Bind(0, sql::Value(int32_t(job)));
    remove->Bind(1, sql::Value(imageType));
    remove->Bind(2, sql::Value(counter));
    remove->Execute();

    auto trims = Prepare(
        "INSERT INTO ImageTrims (JobID,ImageType,IsOn,X,Y) VALUES(?:5) ON DUPLICATE KEY UPDATE "
        "IsOn=VALUES(IsOn),X=VALUES(X),Y=VALUES(Y)");
    trims->Bind(0, sql::Value(int32_t(job)));
    trims->Bind(1, sql::Value(imageType));
    trims->Bind(2, sql::Value(int16_t(ratios.trimOn ? 1 : 0)));
    trims->Bind(3, sql::Value(int16_t(ratios.trimX)));
    trims->Bind(4, sql::Value(int16_t(ratios.trimY)));
    trims->Execute();

    // Image type -1 gets no head guide row.
    if (imageType != -1) {
      auto guides = Prepare(
          "INSERT INTO HeadGuides (JobID,ImageType,IsOn,X,Y,Top,Bottom,Center) VALUES(?:8) ON DUPLICATE KEY "
          "UPDATE IsOn=VALUES(IsOn),X=VALUES(X),Y=VALUES(Y),Top=VALUES(Top),Bottom=VALUES(Bottom),"
          "Center=VALUES(Center)");
      // Half is added before the fraction is cut off, because a float can lie just under its
      // decimal value: 0.29 times 100 comes to about 28.999999 and would otherwise be stored as 28
      // instead of 29.
      auto percent = [](float fraction) { return int32_t(std::trunc(double(fraction) * 100.0 + 0.5)); };
      guides->Bind(0, sql::Value(int32_t(job)));
      guides->Bind(1, sql::Value(imageType));
      guides->Bind(2, sql::Value(int16_t(ratios.headGuidesOn ? 1 : 0)));
      guides->Bind(3, sql::Value(ratios.headGuideX));
      guides->Bind(4, sql::Value(ratios.headGuideY));
      guides->Bind(5, sql::Value(percent(ratios.headGuideTop)));
      guides->Bind(6, sql::Value(percent(ratios.headGuideBottom)));
      guides->Bind(7, sql::Value(percent(ratios.headGuideCentre)));
      guides->Execute();
    }
  });
}

// Hands out the cache entry itself. A change made through the reference is not stored until
// SetAspectRatios is called.
CAspectRatios& CTheDocumentSQL::GetAspectRatios(int32_t imageType) {
  return GetCachedAspectRatios(imageType);
}

void CTheDocumentSQL::SetAspectRatios(int32_t imageType, const CAspectRatios& ratios) {
  CAspectRatios& cached = GetCachedAspectRatios(imageType);
  // The cache takes the new settings only once they are stored: after a rollback it still shows
  // what the database holds.
  SaveAspectRatios(imageType, ratios, m_jobId);
  // A caller may pass back the very reference GetAspectRatios returned, in which case there is
  // nothing to copy.
  if (&cached != &ratios) cached = ratios;
  // Sent last, so a listener that asks for the ratios again gets the new ones.
  Fire(AspectRatiosChangeEvent());
}
