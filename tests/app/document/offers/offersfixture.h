// A fresh database job with helpers for the rows of offers, orders and pre-orders.
#pragma once

#include <string>

#include "../subjectssql/subjectssqlfixture.h"

class OffersSqlJob : public SqlSubjectsJob {
 public:
  // Runs a plain statement on the back end's connection; "{job}" stands for the job's id and
  // "{tag}" for a text unique to this job, so side-by-side runs keep apart.
  void Exec(std::string text);
  // The last id the back end's connection inserted, as text.
  std::string LastId();
  std::string Expand(std::string text) const;
  std::string Tag() const { return tag; }
  // Column 0 of the first row, "NULL" for NULL, on the back end's connection.
  std::string Scalar(const std::string& text);

  std::string tag;
};
