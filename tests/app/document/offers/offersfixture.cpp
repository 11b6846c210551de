/*
 * Runs the offer tests' SQL on the fixture's connection after filling in its placeholders, and
 * returns results as text, with "NULL" for a null value.
 */
#include "offersfixture.h"

#include "core/sql/mysql.h"
#include "document/documentruntime.h"

// Each search restarts at the beginning, so a tag containing "{tag}" would never finish.
std::string OffersSqlJob::Expand(std::string text) const {
  for (size_t at; (at = text.find("{job}")) != std::string::npos;) text.replace(at, 5, Job());
  for (size_t at; (at = text.find("{tag}")) != std::string::npos;) text.replace(at, 5, tag);
  return text;
}

void OffersSqlJob::Exec(std::string text) { server->Execute(Expand(std::move(text))); }

std::string OffersSqlJob::LastId() { return std::to_string(server->LastInsertId()); }

std::string OffersSqlJob::Scalar(const std::string& text) {
  sql::Value v;
  server->Execute(Expand(text))->GetScalar(v);
  return v.IsNull() ? "NULL" : v.ToStdString();
}
