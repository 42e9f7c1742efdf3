/*
 * Checks the dialog option readers: filter globs are matched with fnmatch to show which file names
 * they accept, malformed options fall back to defaults, and openAnswer gives its null, single and
 * list shapes.
 */
#include <gtest/gtest.h>
#include <fnmatch.h>

#include "plugins/dialog/dialog_options.h"

using namespace ambrel;

namespace {
bool anyPatternMatches(const platform::FileFilter& f, const char* name) {
  for (const auto& p : f.patterns)
    if (fnmatch(p.c_str(), name, 0) == 0) return true;
  return false;
}
}  // namespace

TEST(DialogFilters, PdfFilterMatchesAnyLetterCase) {
  const auto options = dialog::readOpenOptions(Json::parse(R"({"options": {"multiple": true, "filters": [
      {"name": "PDF Files", "extensions": ["pdf"]}, {"name": "All Files", "extensions": ["*"]}]}})"));
  ASSERT_EQ(options.filters.size(), 2u);
  const auto& pdf = options.filters[0];
  EXPECT_EQ(pdf.name, "PDF Files");
  struct Case { const char* name; bool matches; };
  // "c.pdfx" fails because the glob is anchored at the end, and "pdf" fails because the glob needs
  // a ".".
  for (const Case c : {Case{"a.pdf", true}, {"B.PDF", true}, {"plan.Pdf", true}, {"c.pdfx", false},
                       {"pdf", false}, {"notes.txt", false}, {"A-101 & co.pdf", true}})
    EXPECT_EQ(anyPatternMatches(pdf, c.name), c.matches) << c.name;
  // The "*" filter keeps the bare glob, so any name matches.
  EXPECT_TRUE(anyPatternMatches(options.filters[1], "anything.bin"));
  EXPECT_EQ(dialog::caseInsensitiveGlob("p[d]f"), "*.[pP][[][dD][]][fF]");
}

TEST(DialogOptions, ReadsOpenAndSaveOptions) {
  const auto folder = dialog::readOpenOptions(Json::parse(R"({"options": {"directory": true, "multiple": false}})"));
  EXPECT_TRUE(folder.directory);
  EXPECT_FALSE(folder.multiple);
  const auto save = dialog::readSaveOptions(Json::parse(R"({"options": {"defaultPath": "A-101 Plan.pdf",
      "filters": [{"name": "PDF", "extensions": ["pdf"]}]}})"));
  EXPECT_EQ(save.defaultPath, "A-101 Plan.pdf");
  ASSERT_EQ(save.filters.size(), 1u);
  // "yes" is not a boolean, 7 is not an object and the filter without extensions yields no
  // pattern, so both filters are dropped.
  const auto junk = dialog::readOpenOptions(Json::parse(R"({"options": {"multiple": "yes", "filters": [7, {"name": "x"}]}})"));
  EXPECT_FALSE(junk.multiple);
  EXPECT_TRUE(junk.filters.empty());
}

TEST(DialogOptions, ShapesOpenAnswers) {
  platform::OpenDialogOptions many;
  many.multiple = true;
  platform::OpenDialogOptions one;
  EXPECT_TRUE(dialog::openAnswer(many, {}).is_null());
  EXPECT_EQ(dialog::openAnswer(many, {"/a.pdf"}), Json::array({"/a.pdf"}));
  // Without multiple, a single path answers as a plain string.
  EXPECT_EQ(dialog::openAnswer(one, {"/out"}), Json("/out"));
  EXPECT_TRUE(dialog::openAnswer(one, {}).is_null());
}
