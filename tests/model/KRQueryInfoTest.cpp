/*
 * Checks that a query object trims its name, starts without a database type, and carries its
 * settings through cloning, saving and loading, and Configure. A clone shares the original's ID,
 * while a loaded object and one filled by Configure keep an identity of their own.
 */
#include <gtest/gtest.h>

#include "support/MemorySerializer.h"
#include "support/ModelDoubles.h"

namespace {

TEST(KRQueryInfoTest, EmptyNamedClonedAndSaved) {
  CKRQueryInfo view;
  EXPECT_EQ(view.GetDBType(), DB_NONE);
  EXPECT_EQ(view.GetID().size(), 38u);
  view.SetName(u" V ");
  view.SetSrcName(u"V_src");
  view.SetSelected(0);
  std::unique_ptr<CKRObjectInfo> copy(view.Clone(1));
  auto* c = dynamic_cast<CKRQueryInfo*>(copy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetID(), view.GetID());
  EXPECT_EQ(c->GetName(), u"V");
  EXPECT_EQ(c->GetSrcName(), u"V_src");
  EXPECT_EQ(c->GetSelected(), 0);
  EXPECT_EQ(c->GetFieldByName(u"V"), nullptr);
  EXPECT_EQ(c->GetCorrectAll(1), TE_OK);

  krtest::MemorySerializer s;
  s.OpenSection(u"Query1", 1);
  view.Serialize(&s);
  s.CloseSection();
  CKRQueryInfo loaded;
  s.OpenSection(u"Query1", 0);
  loaded.UnSerialize(&s, nullptr);
  s.CloseSection();
  EXPECT_EQ(loaded.GetName(), u"V");
  EXPECT_EQ(loaded.GetSrcName(), u"V_src");
  EXPECT_EQ(loaded.GetSelected(), 0);
  // Loading restores name, source name and selection but does not bring the saved ID along.
  EXPECT_NE(loaded.GetID(), view.GetID());
}

TEST(KRQueryInfoTest, ConfigureTakesOverTheEarlierSettingsButNotTheIdentity) {
  CKRQueryInfo earlier;
  earlier.SetName(u"V");
  earlier.SetSelected(0);
  earlier.SetLowerCase(1);
  CKRQueryInfo fresh;
  fresh.SetSrcName(u"V_src");
  KRString id = fresh.GetID();
  // The source name stays V_src although earlier was given none, so Configure does not blank it.
  fresh.Configure(&earlier);
  EXPECT_EQ(fresh.GetSelected(), 0);
  EXPECT_EQ(fresh.GetLowerCase(), 1);
  EXPECT_EQ(fresh.GetName(), u"V");
  EXPECT_EQ(fresh.GetID(), id);
  EXPECT_EQ(fresh.GetSrcName(), u"V_src");
}

}  // namespace
