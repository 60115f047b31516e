// A filter saved over an older save of itself, and released through the
// exported release function whatever its class.
#include <gtest/gtest.h>

#include "data/KRMSSQLFilterInfo.h"
#include "data/KRMSSQLFilterItemInfo.h"
#include "frame/KRFactory.h"
#include "support/MemorySerializer.h"
#include "support/ModelDoubles.h"

using namespace krtest;

namespace {

// Saves a new filter of the given number of conditions into the section that is open on s. The
// filter is local, so two calls share nothing but the serializer.
void SaveFilterOf(int conditions, CKRSerializer* s) {
  CKRMSSQLFilterInfo filter;
  for (int i = 0; i < conditions; ++i) {
    auto* item = new CKRMSSQLFilterItemInfo();
    item->SetFieldID(i == 0 ? u"A" : u"B");
    item->GetValue().SetText("1", DT_NUMBER);
    filter.AddItem(item);
  }
  filter.Serialize(s);
}

TEST(FilterSave, ASaveOverALongerOneReadsBackOnlyItsOwnConditions) {
  struct {
    // A shorter save, an empty one and one of equal length. After 3 then 1, leftovers of the first
    // save would show up as a second and third condition.
    int older, newer;
  } cases[] = {{3, 1}, {2, 0}, {1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.older) + " then " + std::to_string(c.newer));
    MemorySerializer s;
    s.OpenSection(u"Filter", 1);
    SaveFilterOf(c.older, &s);
    SaveFilterOf(c.newer, &s);
    s.CloseSection();

    TestClassFactory factory;
    UseModelDoubles(factory);
    CKRMSSQLFilterInfo loaded;
    s.OpenSection(u"Filter", 0);
    loaded.UnSerialize(&s, &factory);
    s.CloseSection();
    EXPECT_EQ(loaded.GetItemCount(), c.newer);
    // Checks the store as well as the loaded filter, so stale sections are noticed even if reading
    // would skip them.
    EXPECT_EQ(s.SectionNamesAt("Filter").size(), static_cast<size_t>(c.newer));
  }
}

// A filter class of the host's own, derived from the base.
int g_destroyed = 0;
// Counts its destructor calls, which shows whether a release through the base pointer reaches the
// derived class.
class HostFilter : public CKRFilterInfo {
 public:
  ~HostFilter() override { ++g_destroyed; }
  KRString BuildQuery() override { return u""; }
  CKRFilterInfo* Clone() override { return new HostFilter(); }
};

TEST(FilterRelease, ThroughTheBaseWhateverTheClass) {
  CKRFilterInfo* filter = new HostFilter();
  g_destroyed = 0;
  EXPECT_EQ(FreeDBFilterInfo(&filter), KR_S_OK);
  EXPECT_EQ(filter, nullptr);
  EXPECT_EQ(g_destroyed, 1);
}

}  // namespace
