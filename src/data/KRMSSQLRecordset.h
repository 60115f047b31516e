#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "connection/KRAdo.h"
#include "connection/KRMSSQLDatabaseConnection.h"
#include "data/KRMSSQLRecordsetValues.h"
#include "data/KRRecordset.h"
#include "model/KRDataTypes.h"
#include "model/KRVariant.h"

class CKRMSSQLTable;
class CKRMSSQLFilterInfo;
class CKRField;

// The SQL Server table data cursor: reads the rows of one live table (whole,
// by window, or in key-ordered chunks that continue after the last row read)
// and writes rows back (insert, update, delete, bulk insert). It refers to its
// table and connection without owning them; one thread at a time.
class KRMSSQL_API CKRMSSQLRecordset : public CKRRecordset {
 public:
  CKRMSSQLRecordset();
  ~CKRMSSQLRecordset() override;

  void Create(CKRTable* table, CKRFilterInfo* filter, long offset, int count, KRString order) override;
  void Create(CKRTable* table, CKRFilterInfo* filter, int flag) override;
  int ReservedOperation() override;
  long GetRecordCount() override;
  int GetNextRecordset(CKRTable* table, CKRFilterInfo* filter, int chunked) override;
  // Reading recorded changes (GetNextRecordsetHistoryChunk, getDiffQuery) is
  // defined with the change tracking.
  int GetNextRecordsetHistoryChunk(CKRTable* table, CKRFilterInfo* filter, unsigned count, KRString order,
                                   KRString excluded) override;
  KRString getDiffQuery(QUERY_TYPE kind) override;
  int SetSort(KRString column, int ascending) override;
  int SetSort(int column, int ascending) override;
  int GetFieldCount() override;
  int GetFieldCountInQuery() override;
  int MoveOffset(long rows) override;
  int MoveNext() override;
  int MovePrev() override;
  int MoveFirst() override;
  int GetEOF() override;
  int Edit() override;
  int IsEditMode() override;
  int DeleteRecord() override;
  int AddNew() override;
  int AddBulk(CKRVariant* row) override;
  int Update(int execute) override;
  CKRVariant* GetFieldValue(KRString column) override;
  CKRVariant* GetFieldValue(int column) override;
  int SetFieldValue(KRString column, CKRVariant* value) override;
  int SetFieldValue(int column, CKRVariant* value) override;
  CKRDatabaseConnection* GetDatabaseConnection() override;
  CKRTableSet* GetTableSet() override;
  CKRTable* GetTable() override;
  void RefreshRecordset() override;
  void SetQuantizationParameters(unsigned size) override;
  int GetHaveGeometry() override;

  // Opens the whole table; keep makes Reset rewind instead of reopening.
  void Create(CKRMSSQLTable* table, int keep);
  void Create(CKRMSSQLTable* table, CKRMSSQLFilterInfo* filter, int flag);
  void Reset();
  long GetAbsolutePos() const { return 0; }

  // Primary-key texts built by the chunk preparation: "[a] & [b]",
  // "[a] asc, [b] asc" and "[a] desc, [b] desc".
  const KRString& GetPrimaryKeyList() const { return m_sPrimaryKeyList; }
  const KRString& GetKeyOrderAsc() const { return m_sKeyOrderAsc; }
  const KRString& GetKeyOrderDesc() const { return m_sKeyOrderDesc; }

  // Most rows one bulk statement carries (a row constructor list takes at
  // most 1000 rows; the UNION ALL form of older servers keeps 100), and most
  // parameter markers of a statement: the server takes 2100 parameters per
  // request, and the driver's RPC (sp_prepexec: handle, parameter list,
  // statement) uses three of them.
  static constexpr int kMaxBulkRows = 1000;
  static constexpr int kMaxUnionRows = 100;
  static constexpr int kMaxParameters = 2097;

 protected:
  // One column of the chunk continuation: rows come in the order of these
  // columns and each chunk starts after the values of the last row read.
  struct ChunkColumn {
    int32_t column = -1;  // index in the table's columns
    int32_t ascending = 1;
  };
  // What value reading needs of a column, taken once per opening.
  struct ReadKind {
    DataTypes type = DT_UNDEFINED;  // the description's data type
    bool timestamp = false;
    bool datetime = false;
  };
  // What a parameter of a column needs, taken once per statement.
  struct ParameterShape {
    int32_t adoType = 0;
    DataTypes columnType = DT_UNDEFINED;
    uint8_t precision = 0;
    uint8_t scale = 0;
    KRString sqlType;  // upper case
    bool dateTime = false;  // a date or time type, whose empty text is no value
    kr::NumberKind numberKind = kr::NumberKind::Other;
    KRString name;     // the column's name, for refusals
    bool nullable = true;
  };
  // A prepared bulk statement for one number of rows.
  struct BulkStatement {
    kr::ado::CommandPtr command;
    std::vector<std::vector<kr::ado::ParameterPtr>> rows;
    std::vector<int> columns;  // the table's columns it writes
  };

  // Reading.
  KRString getFieldsString(CKRMSSQLTable* table);
  void DefinePrimaryKeyFieldsName(CKRMSSQLTable* table);
  void ExtractAndAssignTimestampValue(const kr::ado::Variant& value, CKRVariant& out);
  CKRVariant Value2CKR(kr::ado::Variant value);
  // Binds the cursor to the table and its connection; raises for a null table.
  void Bind(CKRMSSQLTable* table);
  // Closes the recordset and opens it on the statement as text.
  void OpenStatement(const KRString& statement);
  // The recordset's cursor location from the connection settings.
  void ApplyCursorLocation();
  void CloseRecordset();
  void ReleaseCaches();
  // A window without rows: nothing open, no rows to expect.
  void OpenEmptyWindow();
  // count(*) of the whole table; schema and name already escaped.
  int64_t CountTableRows(const KRString& schema, const KRString& name);
  // Column caches after an opening; fillValues reads the current row into
  // the new and old values, fromDescription takes the description's data type.
  void FillColumnCaches(int fillValues, int fromDescription);
  // After a move: the current row into the new and old values.
  void ReadCurrentRow();
  // The table's schema, "dbo" when it has none.
  KRString SchemaOrDbo() const;
  // "[schema].[table]".
  KRString TwoPartName() const;
  // "[database].[schema].[table]", or the two-part name without a database.
  KRString ThreePartName() const;
  CKRField* FieldAt(int column) const;
  KRString FieldName(int column) const;
  KRString SQLTypeOf(int column) const;
  // The one key of the table that chunks, UPDATE and DELETE use (column
  // indexes): the primary key, else a unique index of NOT NULL columns
  // without filter, else none; every column must be selected.
  std::vector<int> TableKey() const;
  // The table's key when the row holds no NULL in it, else none.
  std::vector<int> RowKey(const std::vector<CKRVariant>& row) const;
  // The chunk statement's key and ORDER BY; see GetNextRecordset.
  void DecideChunkKey();
  // The collations of the table's CHAR and VARCHAR columns that differ from
  // the database's, asked for once per binding and only when one of the
  // given columns has such a type.
  void ReadCollations(const std::vector<int>& columns);
  // The columns the chunk continuation compares: the sort column and the key.
  std::vector<int> ChunkColumns() const;
  KRString ChunkOrderBy() const;
  KRString ChunkCondition() const;
  void RecordLastKey();
  // The last key values recorded, converted for the continuation.
  void TakeLastKeys();
  // A value of the row as GetFieldValue hands it out.
  void ConvertValue(kr::ado::Variant raw, const ReadKind& kind, CKRVariant& out);
  // After a move inside a chunk: the key of a row read for the first time
  // becomes the continuation; reaching the end marks the chunk read.
  void ChunkRowReached();
  // A key value written for comparison with its column.
  KRString KeyLiteral(const CKRVariant& value, int column) const;

  // Change statements for the current row (defined with the change tracking).
  KRString getInsertQuery();
  KRString getUpdateQuery();
  KRString getDeleteQuery();
  KRString getUnUpdateQuery();

  // Writing.
  int UpdateEdit();
  int UpdateAddNew(int unused);
  int UpdateAddNewParam();
  int UpdateDelete();
  int UpdateAddBulkParam();
  KRString getUpdateQueryEx();
  void setSETString(KRString& set, int column);
  void setNonUnicodeWhereString(KRString& where, int column);
  void setUnicodeWhereString(KRString& where, KRString type, int column);
  int IsIncrement();
  void SetIdentityInsertON();
  void SetIdentityInsertOFF();
  // Runs an insert between SetIdentityInsertON (called by the insert) and
  // SetIdentityInsertOFF; after a failure identity insert is switched off
  // first, and the failure leaves as CKRMSSQLException.
  void RunInsertWithIdentity(const std::function<void()>& insert);
  void CreateParametr(kr::ado::ParameterPtr& parameter, CKRVariant* value, CKRField* field);
  void SetParameterType(kr::ado::ParameterPtr& parameter, CKRField* field);
  ParameterShape ShapeOf(CKRField* field);
  void FillParameter(kr::ado::Parameter& parameter, CKRVariant* value, const ParameterShape& shape);
  ReadKind ReadKindOf(CKRField* field) const;
  void FillReadKinds();
  // The names of the table key (see TableKey) when the row as read holds no
  // NULL in it, else none; see the UPDATE.
  KRStringList RowKeyColumns();
  // The columns a parameterised insert writes: selected, not TIMESTAMP nor computed, and
  // not an identity column left NULL in the values handed in.
  std::vector<int> InsertColumns(const CKRVariant* values);
  // Runs one bulk statement for rows [first, first + count) of the batch.
  void ExecuteBulk(const std::vector<int>& columns, size_t first, size_t count);
  void ReleaseBulkStatements();
  // The literal a value is written with in an insert or a SET item ("NULL"
  // for NULL); a value that is no value of the column's type raises.
  KRString ValueLiteral(CKRVariant& value, int column);
  // A batch giving an identity column a value in some rows only is refused.
  void CheckIdentityOfBatch();
  // Whether multi-row inserts use row constructors (2008 generation on)
  // rather than SELECT ... UNION ALL; decided once per connection.
  bool UsesRowConstructors();
  // Runs count statements; more than one run in one transaction, so that a
  // failure leaves none of their rows.
  void RunInOneTransaction(size_t count, const std::function<void(size_t)>& statement);
  // The bulk batch as literal statements (tables with GEOMETRY columns).
  void InsertBulkLiterals();
  // Runs an UPDATE or DELETE of the current row; one that changes no row raises.
  void RunRowChange(const KRString& statement, const char16_t* what);

  int32_t m_nEditMode = 0;
  int32_t m_bIdentityDecided = 0;
  CKRMSSQLDatabaseConnection* m_pConnection = nullptr;
  CKRMSSQLTable* m_pTable = nullptr;
  uint32_t m_nFieldCount = 0;
  int32_t m_bReopenByRewind = 0;
  std::vector<CKRVariant> m_arrNewValues;
  std::vector<CKRVariant> m_arrOldValues;
  CKRVariant m_vValue;
  std::vector<DataTypes> m_arrDataTypes;
  std::vector<KRString> m_arrSQLTypes;
  std::vector<ReadKind> m_arrReadKinds;
  int32_t m_nSortColumn = -1;
  int32_t m_bSortAscending = 1;
  kr::ado::RecordsetPtr m_pRS;
  int32_t m_bOpen = 1;
  int32_t m_bIdentityInsertOn = 0;
  int32_t m_bRowIdentified = 0;
  kr::ado::CommandPtr m_pCmd;
  std::vector<kr::ado::ParameterPtr> m_arrParameters;
  int32_t m_bInsertPrepared = 0;
  // The columns the prepared insert writes.
  std::vector<int> m_arrInsertColumns;
  int32_t m_bBulkPrepared = 0;
  // Prepared bulk statements by their number of rows: a long batch is split
  // into statements within the server's limits, so a few sizes recur.
  std::map<int32_t, BulkStatement> m_mapBulkStatements;
  int32_t m_nBulkRowsUsed = 0;
  // The text of the value being filled into a parameter, kept so that its
  // room serves every value.
  KRString m_sValueText;
  KRString m_sIdentityStatement;
  std::vector<KRString> m_arrRowLiterals;
  std::vector<KRString> m_arrValueLiterals;
  // Per column: set by SetFieldValue since Edit (an UPDATE sets only these).
  std::vector<uint8_t> m_arrChanged;
  // The connection the bulk statement form was decided for, and the form.
  CKRMSSQLDatabaseConnection* m_pBulkFormFor = nullptr;
  int32_t m_bRowConstructors = 1;
  KRString m_sPrimaryKeyList;
  KRString m_sKeyOrderAsc;
  KRString m_sKeyOrderDesc;
  // The chunk continuation: its columns and the values of the last row read
  // (one per column; empty before the first full chunk).
  std::vector<ChunkColumn> m_arrChunkKey;
  std::vector<CKRVariant> m_arrLastKeys;
  // The key values of the furthest row read, as the recordset gave them.
  std::vector<kr::ado::Variant> m_arrLastRaw;
  int32_t m_bLastRawPending = 0;
  // Per column: its collation when it differs from the database's, else empty.
  std::vector<KRString> m_arrKeyCollations;
  int32_t m_bCollationsRead = 0;
  int32_t m_bKeyDecided = 0;
  // The current row's position in the chunk.
  uint32_t m_nRowInChunk = 0;
  // The open statement is a keyed chunk; whether it knew its count, was
  // read to its end, and how many of its rows were read.
  int32_t m_bReadingChunk = 0;
  int32_t m_bChunkCountKnown = 1;
  int32_t m_bChunkEnded = 0;
  uint32_t m_nChunkRowsSeen = 0;
  int32_t m_bCompositeKey = 1;
  int32_t m_bHaveGeometry = 0;
  // The table whose columns were looked through for GEOMETRY.
  CKRMSSQLTable* m_pGeometryChecked = nullptr;
  // The chunk preparation opened the filter's own statement.
  int32_t m_bOwnStatementOpened = 0;
};

KRMSSQL_C int32_t GetDBRecordSet(CKRRecordset** out);
KRMSSQL_C int32_t FreeDBRecordSet(CKRRecordset** p);
