// Text conversion of the variant beside glibc's iconv on the same input.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "frame/KRString.h"
#include "model/KRVariant.h"

namespace {

// About 256 KiB of mixed text: Latin, Cyrillic and a little punctuation, so
// one-, two- and three-byte UTF-8 sequences all occur.
KRString SampleWide() {
  const KRString piece = u"The quick brown fox — Съешь же ещё этих мягких французских булок, да выпей чаю. 0123456789 ";
  KRString s;
  while (s.size() * 2 < 256 * 1024) s += piece;
  return s;
}

// The first `units` characters of the sample, in each form the runs take.
struct Sample {
  KRString wide;
  std::string utf8;
  std::string cp1251;  // every character of the sample is in that set but "—"
};

const Sample& SampleOf(int64_t units) {
  static std::map<int64_t, Sample> samples;
  auto it = samples.find(units);
  if (it != samples.end()) return it->second;
  Sample s;
  s.wide = SampleWide().substr(0, static_cast<size_t>(units));
  s.utf8 = kr::ToUtf8(s.wide);
  CKRVariant v;
  v.SetText(s.wide.c_str(), DT_STRING);
  s.cp1251 = reinterpret_cast<const char*>(v.GetTextAs(CS_CP1251));
  return samples.emplace(units, std::move(s)).first->second;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  }
  ~Iconv() { iconv_close(cd_); }
  // Converts all of in into out (sized by the caller), returns the bytes written.
  size_t Run(const std::string& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    while (il > 0) {
      if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) {
        if (errno == EILSEQ && il > 0 && ol > 0) {  // same policy as the variant: "?" and go on
          ++ip;
          --il;
          *op++ = '?';
          --ol;
          continue;
        }
        break;
      }
    }
    return out.size() - ol;
  }

 private:
  iconv_t cd_;
};

std::string AsBytes(const KRString& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

void Utf8ToUtf16_Variant(benchmark::State& state) {
  const std::string& in = SampleOf(state.range(0)).utf8;
  CKRVariant v;
  for (auto _ : state) {
    v.SetData(reinterpret_cast<const unsigned char*>(in.data()), static_cast<uint32_t>(in.size()), DT_STRING);
    v.SetCharSet(CS_UTF8);
    benchmark::DoNotOptimize(v.GetText());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Utf8ToUtf16_Iconv(benchmark::State& state) {
  const std::string& in = SampleOf(state.range(0)).utf8;
  Iconv cv("UTF-16LE", "UTF-8");
  std::string out(in.size() * 2 + 16, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(cv.Run(in, out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Utf16ToCp1251_Variant(benchmark::State& state) {
  const KRString& in = SampleOf(state.range(0)).wide;
  CKRVariant v;
  for (auto _ : state) {
    v.SetText(in.c_str(), DT_STRING);
    benchmark::DoNotOptimize(v.GetTextAs(CS_CP1251));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size() * 2));
}

void Utf16ToCp1251_Iconv(benchmark::State& state) {
  const std::string in = AsBytes(SampleOf(state.range(0)).wide);
  Iconv cv("WINDOWS-1251", "UTF-16LE");
  std::string out(in.size() + 16, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(cv.Run(in, out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Cp1251ToUtf8_Variant(benchmark::State& state) {
  const std::string& in = SampleOf(state.range(0)).cp1251;
  CKRVariant v;
  for (auto _ : state) {
    v.SetData(reinterpret_cast<const unsigned char*>(in.data()), static_cast<uint32_t>(in.size()), DT_STRING);
    v.SetCharSet(CS_CP1251);
    benchmark::DoNotOptimize(v.GetTextAs(CS_UTF8));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Cp1251ToUtf8_Iconv(benchmark::State& state) {
  const std::string& in = SampleOf(state.range(0)).cp1251;
  Iconv cv("UTF-8", "WINDOWS-1251");
  std::string out(in.size() * 3 + 16, '\0');
  for (auto _ : state) benchmark::DoNotOptimize(cv.Run(in, out));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

}  // namespace

// Column-sized texts (32 and 2 048 characters) and a large one (128 Ki).
#define KR_TEXT_BENCHMARK(f) BENCHMARK(f)->Arg(32)->Arg(2048)->Arg(131072)
KR_TEXT_BENCHMARK(Utf8ToUtf16_Variant);
KR_TEXT_BENCHMARK(Utf8ToUtf16_Iconv);
KR_TEXT_BENCHMARK(Utf16ToCp1251_Variant);
KR_TEXT_BENCHMARK(Utf16ToCp1251_Iconv);
KR_TEXT_BENCHMARK(Cp1251ToUtf8_Variant);
KR_TEXT_BENCHMARK(Cp1251ToUtf8_Iconv);
