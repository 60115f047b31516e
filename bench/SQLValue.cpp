// MakeSQLValue per value, for the kinds of values a row holds.
#include <benchmark/benchmark.h>

#include <string>

#include "frame/KRSQLValue.h"

namespace {

// The value is filled once outside the loop, so only the conversion is timed. The text has an
// apostrophe, umlauts and a dash beyond Latin-1.
void MakeSQLValue_UnicodeString(benchmark::State& state) {
  CKRVariant v;
  v.SetText(u"O'Brien & Söhne, Düsseldorf — customer since 1998", DT_STRING);
  for (auto _ : state) benchmark::DoNotOptimize(MakeSQLValue(v, u"nvarchar"));
  state.SetItemsProcessed(state.iterations());
}

void MakeSQLValue_NarrowString(benchmark::State& state) {
  // The text goes in through the narrow overload of SetText, unlike the wide literal of the
  // Unicode case.
  CKRVariant v;
  v.SetText("plain ASCII text of a varchar column", DT_STRING);
  for (auto _ : state) benchmark::DoNotOptimize(MakeSQLValue(v, u"varchar"));
  state.SetItemsProcessed(state.iterations());
}

void MakeSQLValue_Number(benchmark::State& state) {
  CKRVariant v;
  // The sample has a minus sign and a comma, not a point, before its last three digits.
  v.SetText("-12345,678", DT_NUMBER);
  for (auto _ : state) benchmark::DoNotOptimize(MakeSQLValue(v, u"decimal"));
  state.SetItemsProcessed(state.iterations());
}

void MakeSQLValue_Binary(benchmark::State& state) {
  // The buffer is declared before the variant, so it outlives it whether or not SetData copies the
  // bytes.
  std::string bytes(static_cast<size_t>(state.range(0)), '\xAB');
  CKRVariant v;
  v.SetData(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), DT_BINARY);
  for (auto _ : state) benchmark::DoNotOptimize(MakeSQLValue(v, u"varbinary"));
  state.SetItemsProcessed(state.iterations());
  // The rate counts input bytes, not the length of the SQL text: with argument 4096, each
  // iteration adds 4096.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void MakeSQLValue_DateTime(benchmark::State& state) {
  CKRVariant v;
  v.SetText("2021-03-05 14:07:09", DT_DATETIME);
  for (auto _ : state) benchmark::DoNotOptimize(MakeSQLValue(v, u"datetime"));
  state.SetItemsProcessed(state.iterations());
}

void MakeSQLValue_GeometryMeasure(benchmark::State& state) {
  CKRVariant v;
  // Blanks at both ends, lower case, a measure mark and an exponent are all in one sample.
  v.SetText(u" point m (1.5 2.25 3E-005) ", DT_STRING);
  for (auto _ : state) benchmark::DoNotOptimize(MakeSQLValue(v, u"geometry"));
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(MakeSQLValue_UnicodeString);
BENCHMARK(MakeSQLValue_NarrowString);
BENCHMARK(MakeSQLValue_Number);
BENCHMARK(MakeSQLValue_Binary)->Arg(16)->Arg(4096);
BENCHMARK(MakeSQLValue_DateTime);
BENCHMARK(MakeSQLValue_GeometryMeasure);
