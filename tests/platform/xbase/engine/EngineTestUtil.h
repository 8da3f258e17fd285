#pragma once
// Helpers of the engine tests: a private temporary directory per test and
// small tables shaped like the suite's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/xbase/Engine.h"
#include "tests/support/TempDir.h"

namespace xbtest {

using TempDir = testsupport::TempDir;

// The settings every form of the suite uses.
inline std::shared_ptr<xb::Environment> SuiteEnv() {
  auto env = std::make_shared<xb::Environment>();
  env->SetCentury(true);
  env->SetDateFormat(xb::DateFormat::German);
  env->SetDeletedHidden(false);
  env->SetExact(true);
  env->SetSoftSeek(false);
  return env;
}

// A small catalogue table: supplier, number, flag, search word, text, price,
// in-stock flag, memo.
inline std::vector<xb::FieldDef> MaterialFields() {
  return {{"LIEFERANT", 'C', 3, 0, 0}, {"MATNR", 'C', 15, 0, 0}, {"KZ", 'C', 1, 0, 0},
          {"SUCH", 'C', 15, 0, 0},     {"KURZTEXT", 'C', 80, 0, 0}, {"MATEK", 'N', 9, 2, 0},
          {"INLAGER", 'L', 1, 0, 0},   {"DATUM", 'D', 8, 0, 0},     {"TXDATA", 'M', 10, 0, 0}};
}

inline std::vector<xb::TagDef> MaterialTags() {
  return {
      {"SNR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted()", true, false},
      {"SSUCH", "UPPER(SUCH+LIEFERANT+MATNR+KZ)", ".not.deleted()", false, false},
      {"SLANR", "UPPER(LIEFERANT+MATNR+KZ)", ".not.deleted().and.INLAGER", true, false},
      {"QSUCH", "UPPER(SUCH)", "", false, false},
      {"QPREIS", "MATEK", "", false, false},
      {"QDATUM", "DATUM", "", false, false},
  };
}

// Appends one record and returns its number.
inline std::uint32_t AddMaterial(xb::WorkArea& wa, const std::string& lief, const std::string& nr,
                                 const std::string& such, double price = 0, bool inLager = false,
                                 const std::string& kz = " ") {
  wa.Append();
  wa.SetString(wa.F("LIEFERANT"), lief);
  wa.SetString(wa.F("MATNR"), nr);
  wa.SetString(wa.F("KZ"), kz);
  wa.SetString(wa.F("SUCH"), such);
  wa.SetString(wa.F("KURZTEXT"), "Text " + such);
  wa.SetNumber(wa.F("MATEK"), price);
  wa.SetLogical(wa.F("INLAGER"), inLager);
  return wa.Post();
}

inline std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Creates the table, opens it exclusive, creates the tags.
inline void CreateMaterial(const std::string& path, bool withTags = true) {
  xb::CreateTable(path, MaterialFields());
  if (!withTags) return;
  xb::WorkArea wa(SuiteEnv());
  xb::OpenOptions o;
  o.exclusive = true;
  wa.Open(path, o);
  for (const xb::TagDef& t : MaterialTags()) wa.CreateTag(t);
}

inline ::testing::AssertionResult Verifies(xb::WorkArea& wa) {
  const std::vector<std::string> problems = xb::VerifyIndex(wa);
  if (problems.empty()) return ::testing::AssertionSuccess();
  auto r = ::testing::AssertionFailure();
  for (const auto& p : problems) r << p << "\n";
  return r;
}

}  // namespace xbtest
