/*
 * Checks how foreign keys turn into SQL text, how they are judged, and how they are copied and
 * made. The fixtures build small schemas in memory, whose keys refer to tables and columns by
 * identifier, and a case then spoils or changes something. The clause tests call MSSQLBuildQuery
 * directly, whereas the verdict tests first run CollectObjects on the database and then read
 * GetCorrect from the key. Where two keys collide, the later one is reported, so the order in
 * which tables and keys are created matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CatalogTestSupport.h"
#include "frame/KRFactory.h"
#include "frame/KRResources.h"

namespace {

using namespace catalogtest;

// The two directions use different numbers: 2 is written as CASCADE, but the server's code 2 is
// read as SET NULL. A server code therefore has to pass through GetAction before SetAction; a
// plain cast would change the rule.
TEST(ForeignKeyInfo, ActionsBothWays) {
  struct ToText {
    int action;
    const char16_t* text;
  };
  // 5 and -1 fall back to NO ACTION, so that a value without a text of its own cannot yield a rule
  // that changes rows.
  const ToText written[] = {{0, u"NO ACTION"}, {1, u"NO ACTION"}, {2, u"CASCADE"},   {3, u"SET NULL"},
                            {4, u"SET DEFAULT"}, {5, u"NO ACTION"}, {-1, u"NO ACTION"}};
  for (const auto& c : written) {
    SCOPED_TRACE(c.action);
    EXPECT_EQ(CKRMSSQLForeignKeyInfo::SetAction(static_cast<ForeignActions>(c.action)), c.text);
  }
  struct FromCode {
    int code;
    ForeignActions action;
  };
  // The server's codes: 0 CASCADE, 1 NO ACTION, 2 SET NULL, 3 SET DEFAULT.
  const FromCode read[] = {{0, FA_CASCADE}, {1, FA_DEFAULT},     {2, FA_SET_NULL},
                           {3, FA_SET_DEFAULT}, {4, FA_DEFAULT}, {-1, FA_DEFAULT}};
  for (const auto& c : read) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(CKRMSSQLForeignKeyInfo::GetAction(c.code), c.action);
  }
  // A copied SET DEFAULT rule is written back as SET DEFAULT.
  EXPECT_EQ(CKRMSSQLForeignKeyInfo::SetAction(CKRMSSQLForeignKeyInfo::GetAction(3)), u"SET DEFAULT");
}

// Two tables without a key between them; the tests add their own. The members are public because
// the function pointers in the tests reach them through a KeyClause reference, which protected
// access would not allow from the derived test class.
class KeyClause : public ::testing::Test {
 protected:
  void SetUp() override {
    customers = AddTable(database, u"Customers");
    id = AddColumn(customers, u"Id", u"INT");
    // The double quote needs no escaping between brackets, so it must come out unchanged, unlike
    // the ] in F]K.
    code = AddColumn(customers, u"Co\"de", u"INT");
    orders = AddTable(database, u"O");
    custId = AddColumn(orders, u"CustId", u"INT");
    custCode = AddColumn(orders, u"CustCode", u"INT");
  }

 public:
  CKRMSSQLDatabaseInfo database;
  CKRMSSQLTableInfo *customers, *orders;
  CKRMSSQLFieldInfo *id, *code, *custId, *custCode;
};

TEST_F(KeyClause, ConstraintClause) {
  CKRMSSQLForeignKeyInfo* key = AddForeignKey(orders, u"FK_O_C", customers, {{custId, id}});
  // FA_DEFAULT is still written out, as ON UPDATE NO ACTION, rather than left off the clause.
  key->SetActionUpdate(FA_DEFAULT);
  key->SetActionDelete(FA_CASCADE);
  EXPECT_EQ(key->MSSQLBuildQuery(),
            u"CONSTRAINT [FK_O_C] FOREIGN KEY ([CustId]) REFERENCES [dbo].[Customers] ( [Id] ) ON UPDATE NO "
            u"ACTION ON DELETE CASCADE");

  // The pairs keep their order on both sides of REFERENCES: CustId goes with Id, CustCode with the
  // second column. The closing bracket inside the name is doubled, giving [F]]K].
  CKRMSSQLForeignKeyInfo* two = AddForeignKey(orders, u"F]K", customers, {{custId, id}, {custCode, code}});
  two->SetActionUpdate(FA_SET_DEFAULT);
  two->SetActionDelete(FA_SET_NULL);
  // The referenced table is qualified with the schema of the owning table: set here on orders, it
  // appears before [Customers].
  orders->SetTableSchema(u"s\"1");
  EXPECT_EQ(two->MSSQLBuildQuery(),
            u"CONSTRAINT [F]]K] FOREIGN KEY ([CustId],[CustCode]) REFERENCES [s\"1].[Customers] ( "
            u"[Id],[Co\"de] ) ON UPDATE SET DEFAULT ON DELETE SET NULL");
  // An empty schema is the default one, never the empty name "".
  orders->SetTableSchema(u"");
  EXPECT_TRUE(kr::Contains(key->MSSQLBuildQuery(), u"REFERENCES [dbo].[Customers]"));
  // A schema passed as an argument goes before the one taken from the table.
  EXPECT_TRUE(kr::Contains(key->MSSQLBuildQuery(u"sales"), u"REFERENCES [sales].[Customers]"));
}

// A key with a part that cannot be resolved yields an empty string rather than half a clause, so
// emptiness tells a caller that there is nothing to write.
TEST_F(KeyClause, UnresolvableKeysGiveNoClause) {
  struct Case {
    const char* what;
    void (*spoil)(KeyClause&, CKRMSSQLForeignKeyInfo*);
  };
  const Case cases[] = {
      {"referenced table not in the database", [](KeyClause&, CKRMSSQLForeignKeyInfo* k) { k->SetRefTableID(u"{x}"); }},
      {"own column missing",
       [](KeyClause&, CKRMSSQLForeignKeyInfo* k) { k->GetForeignKeyFields()[0]->SetFieldID(u"{x}"); }},
      {"referenced column missing",
       [](KeyClause&, CKRMSSQLForeignKeyInfo* k) { k->GetForeignKeyFields()[0]->SetRefFieldID(u"{x}"); }},
      {"referenced column not selected", [](KeyClause& f, CKRMSSQLForeignKeyInfo*) { f.id->SetSelected(0); }},
      {"no column pairs", [](KeyClause&, CKRMSSQLForeignKeyInfo* k) { k->RemoveAllForeignKeyFields(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One case unselects the shared id column; selecting it again keeps that from spoiling the
    // next round. The keys need no such care, as each round adds its own.
    id->SetSelected(1);
    CKRMSSQLForeignKeyInfo* key = AddForeignKey(orders, u"FK", customers, {{custId, id}});
    // Without this check, a clause that was empty from the start would pass as the result of the
    // spoiling.
    ASSERT_FALSE(key->MSSQLBuildQuery().empty());
    c.spoil(*this, key);
    EXPECT_EQ(key->MSSQLBuildQuery(), u"");
  }
  // A key that was added to no table has nothing to look its names up in, and must give the empty
  // clause too.
  CKRMSSQLForeignKeyInfo loose;
  EXPECT_EQ(loose.MSSQLBuildQuery(), u"");
}

TEST_F(KeyClause, PairsFromColumnPositions) {
  AddColumn(orders, u"Third", u"INT");
  customers->GetFields()[1]->SetSrcName(u"src_code");
  CKRMSSQLForeignKeyInfo* key = AddForeignKey(orders, u"FK", customers, {});
  key->SetRefTableName(u"CUSTOMERS");  // found by source name, letter case ignored
  // Positions count from 1, are separated by ^ and pair up by rank: 1^3^9 with 2^1^1 joins CustId
  // to the second column of Customers, Third to Id, and a column that does not exist to Id.
  key->SetConstraintFields(u"1^3^9");
  key->SetReferencedFields(u"2^1^1");
  // The table name and both position lists have to be set before this call, which turns them into
  // column pairs.
  key->SetFieldsForConstraint(&database);
  ASSERT_EQ(key->GetForeignKeyFieldCount(), 3);
  EXPECT_EQ(key->GetForeignKeyField(0)->GetFieldName(), u"CustId");
  EXPECT_EQ(key->GetForeignKeyField(0)->GetRefFieldName(), u"src_code");
  EXPECT_EQ(key->GetForeignKeyField(1)->GetFieldName(), u"Third");
  EXPECT_EQ(key->GetForeignKeyField(1)->GetRefFieldName(), u"Id");
  // A position past the last column still makes a pair, with an empty name on its own side, so the
  // count stays 3.
  EXPECT_EQ(key->GetForeignKeyField(2)->GetFieldName(), u"");  // no ninth column
  EXPECT_EQ(key->GetForeignKeyField(2)->GetRefFieldName(), u"Id");
  EXPECT_EQ(key->GetForeignKeyField(0)->GetDBType(), MSSQL);
}

// Two tables P (parent) and C (child); C.PId references P.Id.
class KeyVerdicts : public ::testing::Test {
 protected:
  // The starting point is a key that gets TE_OK: both columns are NVARCHAR(20), the referenced one
  // has a primary key, and the child's is NOT NULL. The # becomes a forbidden name character,
  // which the case with FK#1 relies on.
  void SetUp() override {
    database.SetGarbageSymbols(u"#");
    parent = AddTable(database, u"P");
    parentId = AddColumn(parent, u"Id", u"NVARCHAR", 20);
    parentKey = AddPrimaryKey(parent, u"PK", parentId);
    child = AddTable(database, u"C");
    childRef = AddColumn(child, u"PId", u"NVARCHAR", 20);
    key = AddForeignKey(child, u"FK_C_P", parent, {{childRef, parentId}});
  }
  // The verdict comes from collecting the objects, so CollectObjects has to run after the last
  // change and before GetCorrect; a later change needs another call.
  KRTypeErrors Verdict() {
    database.CollectObjects();
    return key->GetCorrect();
  }

 public:
  CKRMSSQLDatabaseInfo database;
  CKRMSSQLTableInfo *parent, *child;
  CKRMSSQLFieldInfo *parentId, *childRef;
  CKRMSSQLIndexInfo* parentKey;
  CKRMSSQLForeignKeyInfo* key;
};

// The cases start from the sound key. Those about types first set both columns alike and then
// alter one, so that a single property differs when the key is judged.
TEST_F(KeyVerdicts, EachRule) {
  struct Case {
    const char* what;
    void (*setup)(KeyVerdicts&);
    KRTypeErrors verdict;
  };
  const Case cases[] = {
      {"a sound key", [](KeyVerdicts&) {}, TE_OK},
      {"references its own table",
       [](KeyVerdicts& f) {
         // The column pair still points at P.Id, which is not in C, and yet the self-reference is
         // what gets reported.
         f.key->SetRefTableID(f.child->GetID());
       },
       TE_FK_SELF_REFERENCE},
      {"referenced table not in the database", [](KeyVerdicts& f) { f.key->SetRefTableID(u"{x}"); }, TE_FK_NO_KEY},
      {"own column unselected", [](KeyVerdicts& f) { f.childRef->SetSelected(0); }, TE_FK_COLUMN_NOT_SELECTED},
      {"own column unselected, key unselected",
       [](KeyVerdicts& f) {
         f.childRef->SetSelected(0);
         // An unselected key is not judged, so its unselected column no longer counts against it.
         f.key->SetSelected(0);
       },
       TE_OK},
      {"referenced column unselected", [](KeyVerdicts& f) { f.parentId->SetSelected(0); }, TE_FK_COLUMN_NOT_SELECTED},
      {"types differ", [](KeyVerdicts& f) { f.childRef->SetSQLType(u"VARCHAR"); }, TE_FK_TYPE_MISMATCH},
      {"types differ in letter case only", [](KeyVerdicts& f) { f.childRef->SetSQLType(u"nvarchar"); }, TE_OK},
      {"NVARCHAR lengths differ", [](KeyVerdicts& f) { f.childRef->SetSQLLength(30); }, TE_FK_LENGTH_MISMATCH},
      {"VARBINARY lengths differ",
       [](KeyVerdicts& f) {
         f.parentId->SetSQLType(u"VARBINARY");
         f.childRef->SetSQLType(u"VARBINARY");
         f.childRef->SetSQLLength(30);
       },
       TE_FK_LENGTH_MISMATCH},
      {"CHAR lengths differ",
       [](KeyVerdicts& f) {
         f.parentId->SetSQLType(u"CHAR");
         f.childRef->SetSQLType(u"CHAR");
         f.childRef->SetSQLLength(10);
       },
       TE_FK_LENGTH_MISMATCH},
      {"DECIMAL scales differ",
       [](KeyVerdicts& f) {
         for (CKRMSSQLFieldInfo* c : {f.parentId, f.childRef}) {
           c->SetSQLType(u"DECIMAL");
           c->SetSQLLength(0);
           c->SetSQlPrec(12);
           c->SetSQLScale(2);
         }
         // Both sides stand at DECIMAL(12,2) by now; raising the child's scale to 4 leaves the
         // scale as the one difference.
         f.childRef->SetSQLScale(4);
       },
       TE_FK_PRECISION_MISMATCH},
      {"DECIMAL precisions differ",
       [](KeyVerdicts& f) {
         for (CKRMSSQLFieldInfo* c : {f.parentId, f.childRef}) {
           c->SetSQLType(u"NUMERIC");
           c->SetSQLLength(0);
           c->SetSQlPrec(12);
         }
         f.childRef->SetSQlPrec(10);
       },
       TE_FK_PRECISION_MISMATCH},
      {"the same DECIMAL",
       [](KeyVerdicts& f) {
         for (CKRMSSQLFieldInfo* c : {f.parentId, f.childRef}) {
           c->SetSQLType(u"DECIMAL");
           c->SetSQLLength(0);
           c->SetSQlPrec(12);
           c->SetSQLScale(2);
         }
       },
       TE_OK},
      {"DATETIME2 fractions differ",
       [](KeyVerdicts& f) {
         for (CKRMSSQLFieldInfo* c : {f.parentId, f.childRef}) {
           c->SetSQLType(u"DATETIME2");
           c->SetSQLLength(0);
           c->SetSQlPrec(7);
         }
         // The fractional digits of DATETIME2 are kept in the precision, not the scale, so 7
         // against 3 is a precision mismatch.
         f.childRef->SetSQlPrec(3);
       },
       TE_FK_PRECISION_MISMATCH},
      {"SET NULL on delete of a NOT NULL column", [](KeyVerdicts& f) { f.key->SetActionDelete(FA_SET_NULL); },
       TE_FK_SET_NULL_NOT_NULL},
      {"SET NULL on update of a NOT NULL column", [](KeyVerdicts& f) { f.key->SetActionUpdate(FA_SET_NULL); },
       TE_FK_SET_NULL_NOT_NULL},
      {"SET NULL on a nullable column",
       [](KeyVerdicts& f) {
         f.childRef->SetNULLable(1);
         f.key->SetActionDelete(FA_SET_NULL);
       },
       TE_OK},
      {"SET DEFAULT on a NOT NULL column without default",
       [](KeyVerdicts& f) { f.key->SetActionDelete(FA_SET_DEFAULT); }, TE_FK_SET_DEFAULT_NO_DEFAULT},
      {"SET DEFAULT on a NOT NULL column with a default",
       [](KeyVerdicts& f) {
         f.childRef->SetDefault(KRString(u"N'none'"), KRString());
         f.key->SetActionUpdate(FA_SET_DEFAULT);
       },
       TE_OK},
      {"SET DEFAULT on a nullable column without default",
       [](KeyVerdicts& f) {
         // With no default on a nullable column, SET DEFAULT writes NULL, so nothing is missing.
         f.childRef->SetNULLable(1);
         f.key->SetActionDelete(FA_SET_DEFAULT);
       },
       TE_OK},
      {"no key on the referenced columns", [](KeyVerdicts& f) { f.parentKey->SetPrimaryKey(0); f.parentKey->SetUnique(0); },
       TE_FK_NO_KEY},
      {"unique index will do",
       [](KeyVerdicts& f) {
         // Clearing the primary flag leaves the index unique, which suffices for a reference. The
         // case above has to clear both flags to get TE_FK_NO_KEY.
         f.parentKey->SetPrimaryKey(0);
       },
       TE_OK},
      {"key unselected", [](KeyVerdicts& f) { f.parentKey->SetSelected(0); }, TE_FK_NO_KEY},
      {"key over more columns",
       [](KeyVerdicts& f) {
         // A key over Id and X together does not make Id unique on its own, so it cannot carry a
         // reference to Id alone.
         CKRMSSQLFieldInfo* extra = AddColumn(f.parent, u"X", u"INT");
         auto* entry = new CKRMSSQLIndexFieldInfo(u"X", 1, 0, 0);
         entry->SetFieldID(extra->GetID());
         f.parentKey->AddIndexField(entry);
       },
       TE_FK_NO_KEY},
      {"forbidden name character", [](KeyVerdicts& f) { f.key->SetName(u"FK#1"); }, TE_INVALID_NAME},
      {"the tables reference each other",
       [](KeyVerdicts& f) {
         CKRMSSQLFieldInfo* back = AddColumn(f.parent, u"CId", u"NVARCHAR", 20);
         // The primary key on C.PId makes the reference back from P sound in itself, so that the
         // cycle is the one thing left to report.
         AddPrimaryKey(f.child, u"PK", f.childRef);
         AddForeignKey(f.parent, u"FK_P_C", f.child, {{back, f.childRef}});
       },
       TE_FK_CIRCULAR},
      {"a cycle through an unselected table is none",
       [](KeyVerdicts& f) {
         CKRMSSQLFieldInfo* back = AddColumn(f.parent, u"CId", u"NVARCHAR", 20);
         AddPrimaryKey(f.child, u"PK", f.childRef);
         AddForeignKey(f.parent, u"FK_P_C", f.child, {{back, f.childRef}});
         f.parent->SetSelected(0);
         // Unselecting the table takes its columns along. The referenced column and its key are
         // selected again, since either one unselected has a verdict of its own that would hide
         // whether the cycle was ignored.
         f.parentId->SetSelected(1);
         f.parentKey->SetSelected(1);
       },
       TE_OK},
      {"same name as an earlier key",
       [](KeyVerdicts& f) {
         // Of two keys with equal names the later one is reported, so the other key goes into the
         // table that stands first in the database. Its name fk_c_p against FK_C_P shows that
         // letter case is ignored.
         CKRMSSQLTableInfo* first = f.database.GetTables()[0] == f.parent ? f.parent : f.child;
         CKRMSSQLFieldInfo* other = AddColumn(first, u"Other", u"NVARCHAR", 20);
         AddForeignKey(first, u"fk_c_p", f.parent, {{other, f.parentId}});
       },
       TE_DUPLICATE_NAME},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The database outlives a round, so its tables are removed before SetUp builds P and C anew;
    // otherwise a second pair would stand beside the first. SetUp also renews the fixture's
    // pointers, which must not be used between the two calls. TearDown is GoogleTest's empty
    // default here.
    TearDown();
    database.RemoveAllTables();
    SetUp();
    c.setup(*this);
    EXPECT_EQ(Verdict(), c.verdict);
  }
}

// The verdict read is that of C's key to P, while the key closing the circle belongs to G: lying
// on the cycle is enough to be reported. G.Id serves both as primary key and as referencing
// column.
TEST_F(KeyVerdicts, ACycleOfThreeTables) {
  CKRMSSQLTableInfo* third = AddTable(database, u"G");
  CKRMSSQLFieldInfo* thirdId = AddColumn(third, u"Id", u"NVARCHAR", 20);
  AddPrimaryKey(third, u"PK", thirdId);
  AddPrimaryKey(child, u"PK", childRef);
  CKRMSSQLFieldInfo* parentRef = AddColumn(parent, u"GId", u"NVARCHAR", 20);
  // C -> P -> G -> C
  AddForeignKey(parent, u"FK_P_G", third, {{parentRef, thirdId}});
  CKRMSSQLForeignKeyInfo* closing = AddForeignKey(third, u"FK_G_C", child, {{thirdId, childRef}});
  EXPECT_EQ(Verdict(), TE_FK_CIRCULAR);
  // Taking out one link opens the circle, and collecting the same database a second time must
  // replace the earlier verdict.
  closing->SetSelected(0);
  EXPECT_EQ(Verdict(), TE_OK);
}

// Cascading keys among four tables A, B, C, D (created in that order): one
// key per entry, "owner -> referenced", with its delete and update actions.
struct CascadeKey {
  char owner;
  char referenced;
  ForeignActions onDelete;
  ForeignActions onUpdate;
  // Expected for this key alone; the keys of a case are checked one by one.
  KRTypeErrors verdict;
  int selected = 1;
};

struct CascadeCase {
  const char* name;
  std::vector<CascadeKey> keys;
  // The letter of the table to unselect, or 0 for none.
  char unselectedTable = 0;
};

void PrintTo(const CascadeCase& c, std::ostream* os) { *os << c.name; }

class CascadePaths : public ::testing::TestWithParam<CascadeCase> {};

// SQL Server refuses keys by which cascades reach a table from one ancestor along two paths. In
// TwoPathsMeetingInOneTable a delete in A reaches D through B and through C; the key from D to C
// completes the second path and is reported, while the three before it keep TE_OK. SET NULL and
// SET DEFAULT make paths just as CASCADE does, and an update action on one key collides with a
// delete action on another.
TEST_P(CascadePaths, OnlyTheKeyGivingASecondPathIsReported) {
  const CascadeCase& c = GetParam();
  CKRMSSQLDatabaseInfo database;
  std::map<char, CKRMSSQLTableInfo*> tables;
  std::map<char, CKRMSSQLFieldInfo*> ids;
  for (char name : {'A', 'B', 'C', 'D'}) {
    tables[name] = AddTable(database, KRString(1, static_cast<char16_t>(name)));
    ids[name] = AddColumn(tables[name], u"Id", u"INT");
    AddPrimaryKey(tables[name], u"PK", ids[name]);
  }
  std::vector<CKRMSSQLForeignKeyInfo*> keys;
  for (size_t i = 0; i < c.keys.size(); ++i) {
    const CascadeKey& k = c.keys[i];
    // The number keeps names apart within a case, as in Ref1 and Ref2 or FK_1 and FK_2, so that no
    // duplicate-name verdict gets in the way.
    const KRString number = kr::FromUtf8(std::to_string(i + 1));
    // Nullable, so that SET NULL and SET DEFAULT can write them.
    CKRMSSQLFieldInfo* column = AddColumn(tables[k.owner], u"Ref" + number, u"INT", 0, 1);
    CKRMSSQLForeignKeyInfo* key =
        AddForeignKey(tables[k.owner], u"FK_" + number, tables[k.referenced], {{column, ids[k.referenced]}});
    key->SetActionDelete(k.onDelete);
    key->SetActionUpdate(k.onUpdate);
    key->SetSelected(k.selected);
    keys.push_back(key);
  }
  // Has to come before CollectObjects, since the selection decides whether the table's keys count
  // as paths.
  if (c.unselectedTable != 0) tables[c.unselectedTable]->SetSelected(0);
  database.CollectObjects();
  // The keys before the colliding one are checked as well; a rule that blamed both would otherwise
  // pass.
  for (size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(keys[i]->GetCorrect(), c.keys[i].verdict);
  }
}

// Keys are listed by owning table (A, B, C, D), as the tables are created.
const CascadeCase kCascadeCases[] = {
    {"TwoPathsMeetingInOneTable",
     {{'B', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'C', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'D', 'B', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'D', 'C', FA_CASCADE, FA_DEFAULT, TE_FK_CASCADE_PATHS}}},
    {"SecondPathWithoutCascadingAction",
     {{'B', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'C', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'D', 'B', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'D', 'C', FA_DEFAULT, FA_DEFAULT, TE_OK}}},
    {"TwoKeysOnTheSameParent",
     {{'D', 'A', FA_CASCADE, FA_DEFAULT, TE_OK}, {'D', 'A', FA_SET_NULL, FA_DEFAULT, TE_FK_CASCADE_PATHS}}},
    {"DeleteAndUpdateActionsCountTogether",
     {{'D', 'A', FA_CASCADE, FA_DEFAULT, TE_OK}, {'D', 'A', FA_DEFAULT, FA_SET_DEFAULT, TE_FK_CASCADE_PATHS}}},
    {"ChainPastAShortcut",
     {{'B', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'C', 'A', FA_DEFAULT, FA_CASCADE, TE_OK},
      {'C', 'B', FA_CASCADE, FA_DEFAULT, TE_FK_CASCADE_PATHS}}},
    {"PathFromAnAncestor",
     {{'B', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'C', 'B', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'D', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'D', 'C', FA_CASCADE, FA_DEFAULT, TE_FK_CASCADE_PATHS}}},
    {"SeparateTreesAreFine",
     {{'B', 'A', FA_CASCADE, FA_CASCADE, TE_OK}, {'D', 'C', FA_CASCADE, FA_CASCADE, TE_OK}}},
    {"UnselectedKeyTakesNoPath",
     {{'D', 'A', FA_CASCADE, FA_DEFAULT, TE_OK, 0}, {'D', 'A', FA_CASCADE, FA_DEFAULT, TE_OK}}},
    // C is not created: its key makes no path, and the key on it is reported
    // for its unselected column instead.
    {"UnselectedTableTakesNoPath",
     {{'B', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'C', 'A', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'D', 'B', FA_CASCADE, FA_DEFAULT, TE_OK},
      {'D', 'C', FA_CASCADE, FA_DEFAULT, TE_FK_COLUMN_NOT_SELECTED}},
     'C'},
};

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, CascadePaths, ::testing::ValuesIn(kCascadeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ForeignKeyInfo, CascadePathVerdictHasItsMessage) {
  EXPECT_NE(TE_FK_CASCADE_PATHS, TE_FK_SELF_REFERENCE);
  EXPECT_EQ(kr::BuiltInResourceTable().count(141), 1u);
}

// Comparing keys with == gives false even for a key and itself, so it cannot show whether a copy
// succeeded; the copied members are compared one by one instead.
TEST(ForeignKeyInfo, CopiesNeverCompareEqual) {
  CKRMSSQLForeignKeyInfo key;
  key.SetActionUpdate(FA_CASCADE);
  key.SetActionDelete(FA_SET_DEFAULT);
  key.SetEnforceIntegrity(1);
  key.SetConstraintFields(u"1");
  key.SetReferencedFields(u"2");
  key.AddForeignKeyField(new CKRMSSQLForeignKeyFieldInfo(u"{a}", u"{b}"));
  // Clone hands back a base pointer that the test then owns; the dynamic_cast confirms that the
  // concrete type was kept.
  std::unique_ptr<CKRObjectInfo> copy(key.Clone(0));
  auto* sqlCopy = dynamic_cast<CKRMSSQLForeignKeyInfo*>(copy.get());
  ASSERT_NE(sqlCopy, nullptr);
  EXPECT_EQ(sqlCopy->GetActionUpdate(), FA_CASCADE);
  EXPECT_EQ(sqlCopy->GetActionDelete(), FA_SET_DEFAULT);
  EXPECT_EQ(sqlCopy->GetEnforceIntegrity(), 1);
  EXPECT_EQ(sqlCopy->GetConstraintFields(), u"1");
  EXPECT_EQ(sqlCopy->GetReferencedFields(), u"2");
  ASSERT_EQ(sqlCopy->GetForeignKeyFieldCount(), 1);
  EXPECT_FALSE(key == *sqlCopy);
  EXPECT_TRUE(key != *sqlCopy);
  EXPECT_FALSE(key == key);
  // Pairs compare by their identifiers.
  CKRMSSQLForeignKeyFieldInfo same(u"{a}", u"{b}");
  CKRMSSQLForeignKeyFieldInfo other(u"{a}", u"{c}");
  EXPECT_TRUE(*sqlCopy->GetForeignKeyField(0) == same);
  EXPECT_TRUE(*sqlCopy->GetForeignKeyField(0) != other);
}

TEST(ForeignKeyInfo, Factories) {
  CKRForeignKeyInfo* key = nullptr;
  ASSERT_EQ(GetDBForeignKeyInfo(&key), KR_S_OK);
  EXPECT_NE(dynamic_cast<CKRMSSQLForeignKeyInfo*>(key), nullptr);
  // The pointer still holds the first key, and the call fails rather than overwrite it and lose
  // the object. Freeing sets the pointer back to null.
  EXPECT_EQ(GetDBForeignKeyInfo(&key), KR_E_FAIL);
  EXPECT_EQ(FreeDBForeignKeyInfo(&key), KR_S_OK);
  EXPECT_EQ(key, nullptr);
  CKRForeignKeyFieldInfo* pair = nullptr;
  ASSERT_EQ(GetDBForeignKeyFieldInfo(u"{own}", u"{ref}", &pair), KR_S_OK);
  EXPECT_EQ(pair->GetFieldID(), u"{own}");
  EXPECT_EQ(pair->GetRefFieldID(), u"{ref}");
  EXPECT_EQ(pair->GetDBType(), MSSQL);
  EXPECT_EQ(FreeDBForeignKeyFieldInfo(&pair), KR_S_OK);
  EXPECT_EQ(pair, nullptr);
  // Freeing a pair through a pointer that is already null is reported as a failure, not passed
  // over.
  EXPECT_EQ(FreeDBForeignKeyFieldInfo(&pair), KR_E_FAIL);
}

}  // namespace
