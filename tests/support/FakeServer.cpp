/*
 * Answers data-access calls from scripted rules held in one shared State. A call on a connection
 * becomes a Statement, and State::Receive writes it to the corpus file, logs it, looks up a rule
 * and then raises that rule's error or applies a USE. MakeRows turns the matched rule into
 * forward-only or buffered rows, depending on the cursor location. The server, its connections and
 * its buffered rows share ownership of the State, so it outlives whichever of them goes first.
 * Rules must be added before the statement they answer is sent.
 */
#include "support/FakeServer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "frame/KRFormat.h"

namespace krtest {

using namespace kr::ado;

namespace {

const KRString kClosedText = u"Operation is not allowed when the object is closed.";
const KRString kOpenText = u"Operation is not allowed when the object is open.";

// One scripted answer. The State list that holds it decides whether text or pred is compared; the
// other stays empty. When fail is set, hr and description are raised and result is unused.
struct Rule {
  KRString text;                                // exact rules
  std::function<bool(const KRString&)> pred;    // predicate rules
  bool fail = false;
  HRESULT hr = S_OK;
  KRString description;
  ResultSet result;
};

// "USE [name]" / "USE name", optionally ending in ";": the database name, ']]' undone.
std::optional<KRString> ParseUse(const KRString& statement) {
  KRString t = kr::Trim(statement);
  // The size test comes first so that t[3] exists. The space after the keyword is required, so
  // "USER x" is not taken for a USE.
  if (t.size() < 4 || !kr::EqualsNoCase(t.substr(0, 3), u"USE") || !kr::IsSpace(t[3])) return std::nullopt;
  t = kr::Trim(t.substr(4));
  if (!t.empty() && t.back() == u';') t = kr::TrimRight(t.substr(0, t.size() - 1));
  if (t.empty()) return std::nullopt;
  if (t.front() != u'[') {
    // A bare name may not hold spaces, brackets or semicolons, so a longer batch such as "USE a
    // SELECT 1" yields nullopt and does not switch the database.
    for (char16_t c : t)
      if (kr::IsSpace(c) || c == u'[' || c == u']' || c == u';') return std::nullopt;
    return t;
  }
  KRString name;
  // Starts after the opening bracket and stops at the first single ']'. For "[a]]b]" it takes 'a',
  // turns the pair at 2 and 3 into one ']', takes 'b' and stops at 5, the last index, giving
  // "a]b". If no closing bracket is found, i ends at t.size() and the check below refuses the
  // text.
  size_t i = 1;
  for (; i < t.size(); ++i) {
    if (t[i] == u']') {
      if (i + 1 < t.size() && t[i + 1] == u']') {
        name.push_back(u']');
        ++i;
        continue;
      }
      break;
    }
    name.push_back(t[i]);
  }
  if (i != t.size() - 1) return std::nullopt;  // unclosed bracket or text after it
  return name;
}

// The value of "Initial Catalog" (or "Database") in a connection string.
std::optional<KRString> InitialCatalog(const KRString& connectionString) {
  // The first part whose key matches wins, under either spelling. Parts without '=' are skipped,
  // which covers the empty piece after a trailing semicolon.
  for (const KRString& part : kr::Split(connectionString, u';')) {
    size_t eq = part.find(u'=');
    if (eq == KRString::npos) continue;
    KRString key = kr::Trim(part.substr(0, eq));
    if (kr::EqualsNoCase(key, u"Initial Catalog") || kr::EqualsNoCase(key, u"Database")) {
      KRString value = kr::Trim(part.substr(eq + 1));
      // Quotes come off only as a matching pair. The size test keeps a value that is one lone
      // quote character from counting as both ends of a pair.
      if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      return value;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------- corpus

// Every distinct statement of the test run goes into one corpus file that the
// grammar check reads after the last test. Test processes run in parallel, so
// each entry is written whole with one append under an exclusive lock.
const char kExpectInvalidMarker[] = "-- krtest:expect-invalid";
const char kSeparatorMarker[] = "-- krtest:separator-inside";

std::string CorpusPathName() {
  if (const char* env = std::getenv("KRTEST_TSQL_CORPUS")) return env;
  return std::string(KRTEST_BINARY_DIR) + "/tsql-corpus.sql";
}

// Blanks and a carriage return around the word are ignored, as is case, so " go\r" counts. Any
// other text on the line makes it an ordinary line.
bool IsSeparatorLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line.size() == 2 && (line[0] == 'G' || line[0] == 'g') && (line[1] == 'O' || line[1] == 'o');
}

// The entry for a batch: a line holding only GO inside it would split the
// entry, so such lines are commented out and the entry marked (the server
// refuses GO inside a batch, and the check reports it).
std::string CorpusEntry(const std::string& batch, bool expectInvalid) {
  std::string body;
  bool separatorInside = false;
  size_t start = 0;
  // The bound is <= so that an empty batch, or the empty piece after a final newline, still gets
  // its pass. The last line sets start to size + 1, which ends the loop.
  while (start <= batch.size()) {
    size_t end = batch.find('\n', start);
    if (end == std::string::npos) end = batch.size();
    std::string_view line(batch.data() + start, end - start);
    if (IsSeparatorLine(line)) {
      separatorInside = true;
      body += "-- ";
    }
    body.append(line);
    // The newline is put back only where the batch had one, so apart from the added "-- " the body
    // equals the batch. "SELECT 1\nGO\nSELECT 2" becomes "SELECT 1\n-- GO\nSELECT 2", with the
    // separator marker in front and a real GO line after it.
    if (end < batch.size()) body += '\n';
    start = end + 1;
  }
  std::string entry;
  if (expectInvalid) entry += std::string(kExpectInvalidMarker) + "\n";
  if (separatorInside) entry += std::string(kSeparatorMarker) + "\n";
  entry += body;
  entry += "\nGO\n";
  return entry;
}

// The mutex guards the set and the write between threads of this process; the file lock does the
// same between processes. The set is per process, so two processes may each write the same entry.
void AppendToCorpus(const std::string& batch, bool expectInvalid) {
  static std::mutex lock;
  static std::set<std::string> written;
  std::lock_guard<std::mutex> guard(lock);
  std::string entry = CorpusEntry(batch, expectInvalid);
  // Compares the whole entry, markers included, so a batch sent both with and without the
  // expect-invalid mark is written twice.
  if (!written.insert(entry).second) return;
  int fd = ::open(CorpusPathName().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;  // a missing build folder must not fail the test itself
  ::flock(fd, LOCK_EX);
  const char* p = entry.data();
  size_t left = entry.size();
  while (left > 0) {
    // A write may take only part of the entry, so the loop goes on from where it stopped, still
    // under the lock so that no other process's entry lands in between. An interrupted write is
    // retried; any other error ends the loop without failing the test.
    ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
}

// A stored-procedure text that is already a whole EXEC batch ("exec sp_databases"),
// which providers send as written.
bool IsExecBatch(const KRString& text) {
  // Works on a lower-cased copy, so case does not matter. The keyword must be followed by a space
  // character: "execute p" fails the "exec" test at its 'u' and passes the second one, while a
  // procedure named "exec_all" passes neither.
  KRString t = kr::ToLower(kr::TrimLeft(text));
  for (const char16_t* kw : {u"exec", u"execute"}) {
    KRStringView k(kw);
    if (t.size() > k.size() && kr::StartsWith(t, k) && kr::IsSpace(t[k.size()])) return true;
  }
  return false;
}

// The batch the server would see: a table open reads the whole table, a
// stored procedure is called with one marker per parameter.
KRString CorpusText(const Statement& s) {
  if (s.commandType == adCmdTable) return u"SELECT * FROM " + s.text;
  if (s.commandType == adCmdStoredProc && !IsExecBatch(s.text)) {
    KRString call = u"EXEC " + s.text;
    // Only commands carry parameters; a stored procedure opened through a recordset gets no
    // markers. A command "p" with two parameters gives "EXEC p ?, ?".
    size_t count = s.kind == Statement::Command ? s.parameters.size() : 0;
    for (size_t i = 0; i < count; ++i) call += i == 0 ? u" ?" : u", ?";
    return call;
  }
  return s.text;
}

}  // namespace

KRString CorpusPath() { return kr::FromUtf8(CorpusPathName()); }

// The row count for one statement, matched as a Rule is: text in the exact list, pred in the
// predicate list.
struct AffectRule {
  KRString text;
  std::function<bool(const KRString&)> pred;
  int64_t rows = -1;
};

// Everything the connections of one server have in common. It is held by shared_ptr, so a
// connection or a buffered recordset that outlives the FakeServer still has a valid State to write
// to.
struct FakeServer::State {
  std::vector<Rule> exactRules;
  std::vector<Rule> predicateRules;
  std::vector<AffectRule> exactAffects;
  std::vector<AffectRule> predicateAffects;
  std::optional<ComError> openFailure;
  bool failConnection = false, failRecordset = false, failCommand = false, failParameter = false;
  std::vector<KRString> databases;
  KRString currentDatabase = u"master";
  // Goes up on open and down on close or destruction, while openCount below only grows.
  int openConnections = 0;
  int openCount = 0;
  KRString connectionString, user, password;
  std::vector<Statement> statements;
  std::vector<Deletion> deletions;
  // Holds texts as they appear in Statement::text, not as CorpusText rewrites them.
  std::set<KRString> expectedInvalid;

  // The registered spelling of a database, or nullopt when it is unknown.
  std::optional<KRString> FindDatabase(const KRString& name) const {
    // With no database registered, the name is taken as given, spelling included.
    if (databases.empty()) return name;
    for (const auto& d : databases)
      if (kr::EqualsNoCase(d, name)) return d;
    return std::nullopt;
  }

  // The lookup comes before the assignment, so an unknown name raises and leaves the current
  // database as it was. On success the registered spelling is stored: with "Sales" registered,
  // "SALES" sets "Sales".
  void SwitchDatabase(const KRString& name) {
    auto known = FindDatabase(name);
    if (!known)
      throw ComError(DB_E_ERRORSINCOMMAND,
                     KRFormat(u"Database '%s' does not exist. Make sure that the name is entered correctly.", name));
    currentDatabase = *known;
  }

  // Exact rules are walked from the newest back so that a later one overrides an earlier one;
  // predicates are walked in the order added.
  int64_t Affected(const KRString& text) const {
    for (auto it = exactAffects.rbegin(); it != exactAffects.rend(); ++it)
      if (it->text == text) return it->rows;
    for (const auto& r : predicateAffects)
      if (r.pred(text)) return r.rows;
    return -1;
  }

  // Returns a pointer into the rule vectors. Adding a rule may move their elements, so the pointer
  // must be used before the next On or Fail call and not kept.
  const Rule* Match(const KRString& text) const {
    for (auto it = exactRules.rbegin(); it != exactRules.rend(); ++it)
      if (it->text == text) return &*it;
    for (const auto& r : predicateRules)
      if (r.pred(text)) return &r;
    return nullptr;
  }

  // Records the statement, then answers it: a failing rule raises, a USE
  // switches the database, and the rule's rows (if any) come back.
  const Rule* Receive(Statement s) {
    // Stamped before any switch, so a USE is logged with the database it was sent from, not the
    // one it selects.
    s.database = currentDatabase;
    // A copy, because s is moved into the log before the text is matched and parsed.
    KRString text = s.text;
    // A table or procedure name is not a batch, so it is not parsed for USE.
    bool isText = s.kind == Statement::Execute || s.commandType == adCmdText || s.commandType == adCmdUnknown;
    // The corpus entry and the log entry come before the rule lookup, so statements that raise are
    // still recorded.
    AppendToCorpus(kr::ToUtf8(CorpusText(s)), expectedInvalid.count(text) > 0);
    statements.push_back(std::move(s));
    const Rule* rule = Match(text);
    // Raised before the USE check, so a USE scripted to fail leaves the current database
    // unchanged. Without a failing rule, a USE switches whether or not a rule matches it.
    if (rule && rule->fail) throw ComError(rule->hr, rule->description);
    if (isText) {
      if (auto db = ParseUse(text)) SwitchDatabase(*db);
    }
    return rule;
  }
};

namespace {

// Rows of a client-side cursor: held in memory, so counts, backward moves
// and filters work; a recordset opened for change records its deletions.
class FakeRows : public BufferedRows {
 public:
  FakeRows(std::shared_ptr<FakeServer::State> state, const ResultSet& result, KRString source, bool deletable)
      : BufferedRows(result.fields, result.rows),
        state_(std::move(state)),
        source_(std::move(source)),
        deletable_(deletable) {}

 protected:
  void DeleteRow(const Row& row) override {
    if (!deletable_) BufferedRows::DeleteRow(row);
    // Keeps the row with the text its recordset was opened on, so a test can tell deletions from
    // different sources apart.
    state_->deletions.push_back({source_, row});
  }

 private:
  std::shared_ptr<FakeServer::State> state_;
  KRString source_;
  // Set by MakeRows from the lock type. Results of ExecuteRows and ExecuteCommand are made with
  // adLockReadOnly, so for them it is false.
  bool deletable_;
};

const char16_t kNoCurrent[] = u"Either BOF or EOF is True, or the current record has been deleted.";

// Rows of a server-side cursor, whatever cursor type was asked: they stream
// forward, do not know their count (-1), cannot go back once moved, cannot be
// filtered and cannot delete, as the ODBC layer's streamed rows.
class ForwardRows : public Rows {
 public:
  // Copies the scripted result, so each recordset has its own position and the rule can answer the
  // same statement again from its first row.
  explicit ForwardRows(const ResultSet& result) : fields_(result.fields), rows_(result.rows) {}

  const std::vector<FieldInfo>& Fields() const override { return fields_; }
  int64_t RecordCount() override { return -1; }
  // There is no way back before the first row, so this is true only for an empty result, where
  // AtEOF is true as well.
  bool AtBOF() override { return rows_.empty(); }
  bool AtEOF() override { return pos_ >= rows_.size(); }
  HRESULT MoveFirst() override {
    // Allowed as long as the first row has not been left, which includes an empty result.
    if (pos_ == 0) return S_OK;
    throw ComError(adErrFeatureNotAvailable,
                   u"A server-side recordset reads forward only; it cannot go back to its first row. Open it with "
                   u"client-side cursors (adUseClient) to move freely.");
  }
  // Leaving the last row is a valid move that reaches EOF; only a further call raises. That keeps
  // pos_ at or below rows_.size().
  HRESULT MoveNext() override {
    if (AtEOF()) throw ComError(adErrNoCurrentRecord, kNoCurrent);
    ++pos_;
    return S_OK;
  }
  HRESULT MovePrevious() override {
    throw ComError(adErrFeatureNotAvailable,
                   u"A server-side recordset reads forward only; MovePrevious is not available. Open it with "
                   u"client-side cursors (adUseClient) to move backwards.");
  }
  // Running past the end stops at EOF without an error: on the first of 3 rows, Move(10) leaves
  // pos_ at 3 and returns S_OK. Starting at EOF raises, and Move(0) does nothing, even there.
  HRESULT Move(int64_t count) override {
    if (count < 0) return MovePrevious();
    if (count > 0 && AtEOF()) throw ComError(adErrNoCurrentRecord, kNoCurrent);
    for (int64_t i = 0; i < count && !AtEOF(); ++i) MoveNext();
    return S_OK;
  }
  // Being at EOF is reported before a bad index. The index is checked against the fields, so each
  // row must hold one value per field. rows_ does not change after construction, so the reference
  // stays valid as long as this object.
  const Variant& Value(int32_t index) override {
    if (AtEOF()) throw ComError(adErrNoCurrentRecord, kNoCurrent);
    if (index < 0 || static_cast<size_t>(index) >= fields_.size())
      throw ComError(adErrItemNotFound,
                     u"Item cannot be found in the collection corresponding to the requested name or ordinal.");
    return rows_[pos_][static_cast<size_t>(index)];
  }
  void SetFilter(const KRString& filter) override {
    // Clearing a filter is accepted because there can be none to clear.
    if (kr::Trim(filter).empty()) return;
    throw ComError(adErrFeatureNotAvailable,
                   u"A server-side recordset cannot be filtered; open it with client-side cursors (adUseClient).");
  }
  void DeleteCurrent() override {
    throw ComError(adErrFeatureNotAvailable, u"Current Recordset does not support updating.");
  }

 private:
  std::vector<FieldInfo> fields_;
  std::vector<BufferedRows::Row> rows_;
  size_t pos_ = 0;
};

// Null means that the statement returned no rows at all, either because no rule matched or because
// its result has no fields. A result with fields but no rows still gets a Rows object, which is
// empty.
std::unique_ptr<Rows> MakeRows(const std::shared_ptr<FakeServer::State>& state, const Rule* rule,
                               const KRString& source, int cursorLocation, int lockType) {
  if (!rule || rule->result.fields.empty()) return nullptr;
  // Any location other than adUseClient counts as server-side, and the lock type is then ignored.
  if (cursorLocation != adUseClient) return std::make_unique<ForwardRows>(rule->result);
  bool deletable = lockType != adLockReadOnly;
  return std::make_unique<FakeRows>(state, rule->result, source, deletable);
}

// One client connection. Only open_ belongs to it; the current database, log and rules are in the
// shared State, so a USE on one connection changes the database for all of them.
class FakeConnection : public Connection {
 public:
  explicit FakeConnection(std::shared_ptr<FakeServer::State> state) : state_(std::move(state)) {}
  ~FakeConnection() override {
    // Destroying an open connection counts as closing it. The flag prevents a second decrement
    // after Close.
    if (open_) --state_->openConnections;
  }

  void Open(const KRString& connectionString, const KRString& user, const KRString& password, int) override {
    if (open_) throw ComError(adErrObjectOpen, kOpenText);
    // Stored before anything can fail, so a test can inspect what a refused open was given.
    state_->connectionString = connectionString;
    state_->user = user;
    state_->password = password;
    // Throws a copy and leaves the failure in place, so later opens fail as well.
    if (state_->openFailure) throw *state_->openFailure;
    // Without a catalog, or with an empty one, the current database stays as it was, including one
    // that an earlier connection selected.
    if (auto catalog = InitialCatalog(connectionString); catalog && !catalog->empty()) {
      auto known = state_->FindDatabase(*catalog);
      if (!known)
        throw ComError(E_FAIL, KRFormat(u"Cannot open database \"%s\" requested by the login. The login failed.",
                                        *catalog));
      state_->currentDatabase = *known;
    }
    // Reached only when nothing above raised, so a failed open changes neither the flag nor the
    // counters.
    open_ = true;
    ++state_->openConnections;
    ++state_->openCount;
  }

  void Close() override {
    CheckOpen();
    open_ = false;
    --state_->openConnections;
  }

  int GetState() override { return open_ ? adStateOpen : adStateClosed; }

  KRString GetDefaultDatabase() override {
    CheckOpen();
    return state_->currentDatabase;
  }

  // Takes the plain name or the bracketed one ("[a]]b]"), as ADO and the ODBC provider do.
  void SetDefaultDatabase(const KRString& name) override {
    CheckOpen();
    std::optional<KRString> bracketed;
    // Borrows the USE parser to undo the brackets. Plain names skip it because it refuses bare
    // names with spaces, and "my db" is valid here. A bracketed text that does not parse is looked
    // up as written.
    if (kr::StartsWith(kr::TrimLeft(name), u"[")) bracketed = ParseUse(u"USE " + name);
    state_->SwitchDatabase(bracketed ? *bracketed : name);
  }

  std::unique_ptr<Rows> ExecuteRows(const KRString& text, int options) override {
    CheckOpen();
    Statement s;
    s.kind = Statement::Execute;
    s.text = text;
    s.options = options;
    s.cursorLocation = GetCursorLocation();
    const Rule* rule = state_->Receive(std::move(s));
    return MakeRows(state_, rule, text, GetCursorLocation(), adLockReadOnly);
  }

  int64_t ExecuteCounted(const KRString& text) override {
    // Goes through ExecuteRows so that the statement is logged and failing rules raise before a
    // count is looked up. The rows themselves are dropped.
    ExecuteRows(text, adExecuteNoRecords);
    return state_->Affected(text);
  }

  std::unique_ptr<Rows> OpenRows(const KRString& source, int cursorType, int lockType, int options,
                                 int cursorLocation) override {
    CheckOpen();
    Statement s;
    s.kind = Statement::Open;
    s.text = source;
    s.options = options;
    s.cursorType = cursorType;
    s.lockType = lockType;
    s.cursorLocation = cursorLocation;
    // Keeps only the command-type bits, since Receive and CorpusText compare the value for
    // equality and another option bit would defeat that.
    s.commandType = options & (adCmdText | adCmdTable | adCmdStoredProc | adCmdUnknown);
    const Rule* rule = state_->Receive(std::move(s));
    return MakeRows(state_, rule, source, cursorLocation, lockType);
  }

  std::unique_ptr<Rows> ExecuteCommand(const kr::ado::Command& command, int options) override {
    CheckOpen();
    Statement s;
    s.kind = Statement::Command;
    s.text = command.GetCommandText();
    s.options = options;
    s.cursorLocation = GetCursorLocation();
    s.commandType = command.GetCommandType();
    for (const auto& p : command.Parameters()) s.parameters.push_back(*p);
    const Rule* rule = state_->Receive(std::move(s));
    return MakeRows(state_, rule, command.GetCommandText(), GetCursorLocation(), adLockReadOnly);
  }

 private:
  void CheckOpen() const {
    if (!open_) throw ComError(adErrObjectClosed, kClosedText);
  }

  std::shared_ptr<FakeServer::State> state_;
  bool open_ = false;
};

}  // namespace

// ---------------------------------------------------------------- result sets

ResultSet ResultSet::Columns(std::initializer_list<KRString> names) {
  ResultSet r;
  for (const auto& n : names) {
    FieldInfo f;
    f.name = n;
    f.type = adVarWChar;
    f.definedSize = 4000;
    r.fields.push_back(std::move(f));
  }
  return r;
}

// A wrong number of values throws before anything is appended. Returning the set lets calls be
// chained, as in Columns({u"a"}).Row({x}).Row({y}).
ResultSet& ResultSet::Row(std::initializer_list<Variant> values) {
  if (values.size() != fields.size()) throw std::invalid_argument("ResultSet::Row: one value per field");
  rows.emplace_back(values);
  return *this;
}

ResultSet& ResultSet::TextRow(std::initializer_list<KRString> values) {
  if (values.size() != fields.size()) throw std::invalid_argument("ResultSet::TextRow: one value per field");
  std::vector<Variant> row;
  for (const auto& v : values) row.push_back(Variant::Bstr(v));
  rows.push_back(std::move(row));
  return *this;
}

// ---------------------------------------------------------------- server

FakeServer::FakeServer() : state_(std::make_shared<State>()), previous_(GetProvider()) {
  // The fake lives on the test's stack; the provider slot must not own it.
  SetProvider(std::shared_ptr<Provider>(this, [](Provider*) {}));
}

// Puts back the provider found at construction, so nested servers must be destroyed in reverse
// order of creation.
FakeServer::~FakeServer() { SetProvider(previous_); }

// Appends without replacing; Match finds the newest first. Fail uses the same list, so an On after
// a Fail for the same text lifts the failure, and the other way round.
void FakeServer::On(KRString exactText, ResultSet result) {
  Rule r;
  r.text = std::move(exactText);
  r.result = std::move(result);
  state_->exactRules.push_back(std::move(r));
}

void FakeServer::OnMatch(std::function<bool(const KRString&)> pred, ResultSet result) {
  Rule r;
  r.pred = std::move(pred);
  r.result = std::move(result);
  state_->predicateRules.push_back(std::move(r));
}

void FakeServer::Fail(KRString exactText, HRESULT hr, KRString description) {
  Rule r;
  r.text = std::move(exactText);
  r.fail = true;
  r.hr = hr;
  r.description = std::move(description);
  state_->exactRules.push_back(std::move(r));
}

// Shares its list with OnMatch, where the first accepting predicate wins, so a failure added after
// a broader OnMatch is not reached. An exact rule for the text beats both.
void FakeServer::FailMatch(std::function<bool(const KRString&)> pred, HRESULT hr, KRString description) {
  Rule r;
  r.pred = std::move(pred);
  r.fail = true;
  r.hr = hr;
  r.description = std::move(description);
  state_->predicateRules.push_back(std::move(r));
}

void FakeServer::Affect(KRString exactText, int64_t rows) {
  // The null predicate is not called, because Affected compares only the text of exact rules.
  state_->exactAffects.push_back({std::move(exactText), nullptr, rows});
}

void FakeServer::AffectMatch(std::function<bool(const KRString&)> pred, int64_t rows) {
  state_->predicateAffects.push_back({KRString(), std::move(pred), rows});
}

void FakeServer::FailOpen(HRESULT hr, KRString description) { state_->openFailure = ComError(hr, std::move(description)); }

// Sets all four flags on each call, so passing false turns a creation back on.
void FakeServer::FailCreate(bool connection, bool recordset, bool command, bool parameter) {
  state_->failConnection = connection;
  state_->failRecordset = recordset;
  state_->failCommand = command;
  state_->failParameter = parameter;
}

void FakeServer::AddDatabase(KRString name) {
  // A name that differs only in case is a duplicate, and the first spelling is kept. The first
  // registration also ends the accept-everything mode for later lookups.
  for (const auto& d : state_->databases)
    if (kr::EqualsNoCase(d, name)) return;
  state_->databases.push_back(std::move(name));
}

// Sets the name directly, without checking it against the registered databases.
void FakeServer::SetCurrentDatabase(KRString name) { state_->currentDatabase = std::move(name); }
KRString FakeServer::CurrentDatabase() const { return state_->currentDatabase; }

bool FakeServer::IsOpen() const { return state_->openConnections > 0; }
const KRString& FakeServer::ConnectionString() const { return state_->connectionString; }
const KRString& FakeServer::User() const { return state_->user; }
const KRString& FakeServer::Password() const { return state_->password; }
int FakeServer::OpenCount() const { return state_->openCount; }

// Refers to the live log: the next statement may move its elements and ClearLog removes them. Copy
// what must outlast either.
const std::vector<Statement>& FakeServer::Statements() const { return state_->statements; }

std::vector<KRString> FakeServer::Texts() const {
  std::vector<KRString> texts;
  for (const auto& s : state_->statements) texts.push_back(s.text);
  return texts;
}

const std::vector<Deletion>& FakeServer::Deletions() const { return state_->deletions; }

// Rules, databases, open counts and the last connection string stay, so a test can clear the noise
// of its setup and go on.
void FakeServer::ClearLog() {
  state_->statements.clear();
  state_->deletions.clear();
}

// Matched against the text as sent, so for a stored procedure this is its name, not the EXEC batch
// that the corpus shows.
void FakeServer::ExpectInvalid(KRString exactText) { state_->expectedInvalid.insert(std::move(exactText)); }

ConnectionPtr FakeServer::CreateConnection() {
  if (state_->failConnection) return {};
  // Each connection gets the same State, which is how rules added later still reach connections
  // that already exist.
  return ConnectionPtr(std::make_shared<FakeConnection>(state_));
}

RecordsetPtr FakeServer::CreateRecordset() {
  if (state_->failRecordset) return {};
  // Only connections are faked; recordsets, commands and parameters are the base provider's own.
  return Provider::CreateRecordset();
}

CommandPtr FakeServer::CreateCommand() {
  if (state_->failCommand) return {};
  return Provider::CreateCommand();
}

ParameterPtr FakeServer::CreateParameter() {
  if (state_->failParameter) return {};
  return Provider::CreateParameter();
}

}  // namespace krtest
