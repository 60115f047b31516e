/*
 * Pins two rules: oversized widths and precisions in a template throw FormatError, and a date
 * without a text form matches no filter comparison.
 */
#include <gtest/gtest.h>

#include "connection/KRAdo.h"
#include "frame/KRFormat.h"

// Faults the fuzz targets found (their inputs are under fuzz/regressions too).

namespace {

TEST(FuzzFindings, TemplateWithHugeWidthIsRefusedNotOverflowed) {
  EXPECT_THROW(kr::FormatList(u"%555555555555d", {kr::FormatArg(1)}), kr::FormatError);
  EXPECT_THROW(kr::FormatList(u"%.99999999999f", {kr::FormatArg(1.0)}), kr::FormatError);
  EXPECT_THROW(kr::FormatList(u"%1025s", {kr::FormatArg(u"x")}), kr::FormatError);
  EXPECT_EQ(kr::FormatList(u"%1024s", {kr::FormatArg(u"x")}).size(), 1024u);
  EXPECT_EQ(KRFormat(u"%05d|%-3s|%.2f", 42, u"a", 1.5), u"00042|a  |1.50");
}

TEST(FuzzFindings, FilterOnADateWithoutTextFormMatchesNothing) {
  using namespace kr::ado;
  std::vector<FieldInfo> fields = {{u"when", adDBTimeStamp, 16, 0, 0, true}};
  BufferedRows rows(fields, {{Variant::Date(-1e9)}, {Variant::Date(45000.5)}});
  // The date 45000.5 falls in 2023 and matches; -1e9 is numerically smaller still, but has no text
  // to compare.
  rows.SetFilter(u"[when] < #2024-01-01#");
  EXPECT_EQ(rows.RecordCount(), 1);
  // Not-equal skips that row as well, so the count stays 1 instead of 2.
  rows.SetFilter(u"[when] <> '1'");
  EXPECT_EQ(rows.RecordCount(), 1);
}

}  // namespace
