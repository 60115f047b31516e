'use strict';
// T-SQL grammar check of statement texts: the rewrites of the forms SQL Server
// accepts but the grammar does not know, the parse, and the corpus reader.

const {
  antlr4tsSQL,
  SQLDialect,
  ANTLRInputStream,
  CommonTokenStream,
  CaseChangingStream,
  TSqlLexer,
  ConsoleErrorListener,
} = require('antlr4ts-sql');
const { TSqlParser } = require('antlr4ts-sql').TSQLGrammar;

// The package's case-changing stream hands the interval on wrongly, so every
// offending token reads as ''; this one returns the real text for messages.
class UpperStream extends CaseChangingStream {
  getText(interval) {
    return this._stream.getText(interval);
  }
}

// ---------------------------------------------------------------- tokens

// Splits a batch into tokens: ws, comment, string ('..', N'..'), ident ([..],
// ".."), word, number, param (?), punct. Rewrites look only at code tokens, so
// a '?' inside a literal or a bracketed name is left alone.
function tokenize(sql) {
  const tokens = [];
  let i = 0;
  const n = sql.length;
  const push = (type, start) => tokens.push({ type, text: sql.slice(start, i) });
  while (i < n) {
    const start = i;
    const c = sql[i];
    if (/\s/.test(c)) {
      while (i < n && /\s/.test(sql[i])) i++;
      push('ws', start);
    } else if (c === '-' && sql[i + 1] === '-') {
      while (i < n && sql[i] !== '\n') i++;
      push('comment', start);
    } else if (c === '/' && sql[i + 1] === '*') {
      const end = sql.indexOf('*/', i + 2);
      i = end < 0 ? n : end + 2;
      push('comment', start);
    } else if (c === "'" || ((c === 'N' || c === 'n') && sql[i + 1] === "'")) {
      i += c === "'" ? 1 : 2;
      while (i < n) {
        if (sql[i] === "'") {
          if (sql[i + 1] === "'") { i += 2; continue; }
          i++;
          break;
        }
        i++;
      }
      push('string', start);
    } else if (c === '[') {
      i++;
      while (i < n) {
        if (sql[i] === ']') {
          if (sql[i + 1] === ']') { i += 2; continue; }
          i++;
          break;
        }
        i++;
      }
      push('ident', start);
    } else if (c === '"') {
      i++;
      while (i < n) {
        if (sql[i] === '"') {
          if (sql[i + 1] === '"') { i += 2; continue; }
          i++;
          break;
        }
        i++;
      }
      push('ident', start);
    } else if (/[A-Za-z_@#\u0080-\uffff]/.test(c)) {
      while (i < n && /[A-Za-z0-9_@#$\u0080-\uffff]/.test(sql[i])) i++;
      push('word', start);
    } else if (/[0-9]/.test(c) || (c === '.' && /[0-9]/.test(sql[i + 1] || ''))) {
      while (i < n && /[0-9.eE]/.test(sql[i])) i++;
      push('number', start);
    } else if (c === '?') {
      i++;
      push('param', start);
    } else {
      i++;
      push('punct', start);
    }
  }
  return tokens;
}

const join = (tokens) => tokens.map((t) => t.text).join('');
const isWord = (t, w) => t && t.type === 'word' && t.text.toUpperCase() === w;
const isPunct = (t, p) => t && t.type === 'punct' && t.text === p;

// Index of the next token after i that is not blank or a comment (or tokens.length).
function next(tokens, i) {
  let j = i + 1;
  while (j < tokens.length && (tokens[j].type === 'ws' || tokens[j].type === 'comment')) j++;
  return j;
}

// Index of the ")" closing the "(" at i, or -1.
function closing(tokens, i) {
  let depth = 0;
  for (let j = i; j < tokens.length; j++) {
    if (isPunct(tokens[j], '(')) depth++;
    else if (isPunct(tokens[j], ')') && --depth === 0) return j;
  }
  return -1;
}

// ---------------------------------------------------------------- rewrites

// "?" parameter markers become @P1, @P2, ... (the names ODBC drivers send).
function rewriteParameterMarkers(tokens) {
  let count = 0;
  return tokens.map((t) => (t.type === 'param' ? { type: 'word', text: `@P${++count}` } : t));
}

// The referential actions of a foreign-key clause, as word sequences.
function actionEnd(tokens, i) {
  if (isWord(tokens[i], 'CASCADE')) return i;
  if (isWord(tokens[i], 'NO')) { const j = next(tokens, i); return isWord(tokens[j], 'ACTION') ? j : -1; }
  if (isWord(tokens[i], 'SET')) {
    const j = next(tokens, i);
    return isWord(tokens[j], 'NULL') || isWord(tokens[j], 'DEFAULT') ? j : -1;
  }
  return -1;
}

// "ON UPDATE a ON DELETE b" becomes "ON DELETE b ON UPDATE a": the grammar
// wants the delete action first, SQL Server takes either order.
function rewriteForeignKeyActionOrder(tokens) {
  const out = tokens.slice();
  for (let i = 0; i < out.length; i++) {
    if (!isWord(out[i], 'ON')) continue;
    const upd = next(out, i);
    if (!isWord(out[upd], 'UPDATE')) continue;
    const a1 = next(out, upd);
    const a1End = actionEnd(out, a1);
    if (a1End < 0) continue;
    const on2 = next(out, a1End);
    if (!isWord(out[on2], 'ON')) continue;
    const del = next(out, on2);
    if (!isWord(out[del], 'DELETE')) continue;
    const a2 = next(out, del);
    const a2End = actionEnd(out, a2);
    if (a2End < 0) continue;
    const updateAction = join(out.slice(a1, a1End + 1));
    const deleteAction = join(out.slice(a2, a2End + 1));
    const replacement = { type: 'word', text: `ON DELETE ${deleteAction} ON UPDATE ${updateAction}` };
    out.splice(i, a2End - i + 1, replacement);
  }
  return out;
}

// In "INSERT [INTO] target [(columns)] ( select ... ) [union all ( select ... )]...",
// the parentheses around each selected row are dropped: the grammar takes a
// bare query expression as the source of an INSERT, not a parenthesised one
// joined by UNION.
function rewriteParenthesisedInsertSource(tokens) {
  const out = tokens.slice();
  const drop = new Set();
  for (let i = 0; i < out.length; i++) {
    if (!isWord(out[i], 'INSERT')) continue;
    let j = next(out, i);
    if (isWord(out[j], 'INTO')) j = next(out, j);
    // The target: names joined by dots.
    const isName = (t) => t && (t.type === 'ident' || t.type === 'word');
    if (!isName(out[j])) continue;
    j = next(out, j);
    while (isPunct(out[j], '.')) {
      j = next(out, j);
      if (isName(out[j])) j = next(out, j);
    }
    // The column list, if any, is a parenthesised group that does not start with SELECT.
    if (isPunct(out[j], '(') && !isWord(out[next(out, j)], 'SELECT')) {
      const end = closing(out, j);
      if (end < 0) continue;
      j = next(out, end);
    }
    // The parenthesised selections joined by UNION [ALL].
    for (;;) {
      if (!isPunct(out[j], '(') || !isWord(out[next(out, j)], 'SELECT')) break;
      const end = closing(out, j);
      if (end < 0) break;
      drop.add(j);
      drop.add(end);
      j = next(out, end);
      if (!isWord(out[j], 'UNION')) break;
      j = next(out, j);
      if (isWord(out[j], 'ALL')) j = next(out, j);
    }
  }
  return out.map((t, k) => (drop.has(k) ? { type: 'ws', text: ' ' } : t));
}

// "CREATE SPATIAL INDEX" becomes "CREATE INDEX": the grammar has no spatial
// index. Its own clauses go with it: "USING <grid>" is dropped, and a bounding
// box of exactly four numbers becomes a plain option value (anything else in
// the box is left for the parser to reject).
function rewriteSpatialIndex(tokens) {
  const out = tokens.slice();
  for (let i = 0; i < out.length; i++) {
    if (!isWord(out[i], 'CREATE')) continue;
    const sp = next(out, i);
    if (!isWord(out[sp], 'SPATIAL')) continue;
    if (!isWord(out[next(out, sp)], 'INDEX')) continue;
    out[sp] = { type: 'ws', text: '' };
    // The statement runs to the next ";" at depth 0 or the end of the batch.
    let depth = 0;
    for (let j = sp; j < out.length; j++) {
      if (isPunct(out[j], '(')) depth++;
      else if (isPunct(out[j], ')')) depth--;
      else if (isPunct(out[j], ';') && depth === 0) break;
      else if (isWord(out[j], 'USING') && depth === 0) {
        const grid = next(out, j);
        if (out[grid] && /^(GEOMETRY|GEOGRAPHY)(_AUTO)?_GRID$/i.test(out[grid].text)) {
          out.splice(j, grid - j + 1, { type: 'ws', text: '' });
        }
      } else if (isWord(out[j], 'BOUNDING_BOX')) {
        const eq = next(out, j);
        if (!isPunct(out[eq], '=')) continue;
        const open = next(out, eq);
        if (!isPunct(out[open], '(')) continue;
        const end = closing(out, open);
        if (end < 0) continue;
        const inner = out.slice(open + 1, end).filter((t) => t.type !== 'ws' && t.type !== 'comment');
        // sign? number ( , sign? number )*
        let k = 0;
        let count = 0;
        let ok = true;
        for (;;) {
          if (isPunct(inner[k], '-') || isPunct(inner[k], '+')) k++;
          if (!inner[k] || inner[k].type !== 'number') { ok = false; break; }
          k++;
          count++;
          if (k === inner.length) break;
          if (!isPunct(inner[k], ',')) { ok = false; break; }
          k++;
        }
        if (ok && count === 4) out.splice(open, end - open + 1, { type: 'number', text: '0' });
      }
    }
  }
  return out;
}

// "ALTER TABLE name NOCHECK CONSTRAINT" becomes "... CHECK CONSTRAINT": the
// grammar knows the switch only as CHECK, SQL Server takes both. And
// "ALTER TABLE name WITH NOCHECK ADD" becomes "... ADD": the grammar's form
// with WITH takes neither NOCHECK nor the ON DELETE / ON UPDATE actions of a
// foreign key, SQL Server takes both; the rest of the addition is checked as
// a plain ADD.
function rewriteNocheckConstraint(tokens) {
  const out = tokens.slice();
  const isName = (t) => t && (t.type === 'ident' || t.type === 'word');
  for (let i = 0; i < out.length; i++) {
    if (!isWord(out[i], 'ALTER')) continue;
    const tbl = next(out, i);
    if (!isWord(out[tbl], 'TABLE')) continue;
    let j = next(out, tbl);
    if (!isName(out[j])) continue;
    j = next(out, j);
    while (isPunct(out[j], '.')) {
      j = next(out, j);
      if (isName(out[j])) j = next(out, j);
    }
    if (isWord(out[j], 'NOCHECK') && isWord(out[next(out, j)], 'CONSTRAINT')) out[j] = { type: 'word', text: 'CHECK' };
    const nocheck = next(out, j);
    if (isWord(out[j], 'WITH') && isWord(out[nocheck], 'NOCHECK') && isWord(out[next(out, nocheck)], 'ADD')) {
      out[j] = { type: 'ws', text: '' };
      out[nocheck] = { type: 'ws', text: '' };
    }
  }
  return out;
}

const BINARY_OPERATORS = new Set(['+', '-', '*', '/', '%', '&', '|', '^']);

// "DEFAULT (a op b ...)", a default of several terms joined by operators,
// becomes "DEFAULT (0)": the grammar takes only single terms as defaults, SQL
// Server any constant expression. The expression is not dropped: it is
// appended to the batch as "SELECT (a op b ...)", so the grammar still checks it.
function rewriteCompoundDefaults(tokens) {
  const out = tokens.slice();
  const moved = [];
  for (let i = 0; i < out.length; i++) {
    if (!isWord(out[i], 'DEFAULT')) continue;
    const open = next(out, i);
    if (!isPunct(out[open], '(')) continue;
    const end = closing(out, open);
    if (end < 0) continue;
    // An operator at the group's own depth that follows a term.
    let depth = 0;
    let compound = false;
    let afterTerm = false;
    for (let k = open + 1; k < end; k++) {
      const t = out[k];
      if (t.type === 'ws' || t.type === 'comment') continue;
      if (isPunct(t, '(')) depth++;
      else if (isPunct(t, ')')) { depth--; afterTerm = true; continue; }
      if (depth === 0 && t.type === 'punct' && BINARY_OPERATORS.has(t.text)) {
        if (afterTerm) compound = true;
        afterTerm = false;
        continue;
      }
      afterTerm = depth === 0 && t.type !== 'punct';
    }
    if (!compound) continue;
    moved.push(join(out.slice(open, end + 1)));
    out.splice(open, end - open + 1, { type: 'number', text: '(0)' });
  }
  for (const expression of moved) out.push({ type: 'ws', text: '\n' }, { type: 'word', text: `SELECT ${expression}` });
  return out;
}

// "WITH ( FILLFACTOR = n )" of a CREATE INDEX becomes "WITH ( FILL_FACTOR = n )":
// the grammar lists no FILLFACTOR among the index options, SQL Server takes it.
// Only the option name directly followed by "=" and a number is renamed.
function rewriteIndexFillFactor(tokens) {
  const out = tokens.slice();
  for (let i = 0; i < out.length; i++) {
    if (!isWord(out[i], 'CREATE')) continue;
    let j = next(out, i);
    if (isWord(out[j], 'UNIQUE')) j = next(out, j);
    if (isWord(out[j], 'CLUSTERED') || isWord(out[j], 'NONCLUSTERED')) j = next(out, j);
    if (!isWord(out[j], 'INDEX')) continue;
    let depth = 0;
    for (let k = j; k < out.length; k++) {
      if (isPunct(out[k], '(')) depth++;
      else if (isPunct(out[k], ')')) depth--;
      else if (isPunct(out[k], ';') && depth === 0) break;
      else if (depth === 0 && isWord(out[k], 'WITH') && isWord(out[next(out, k)], 'FILLFACTOR')) {
        // The older form without parentheses, "WITH FILLFACTOR = n".
        const name = next(out, k);
        const eq = next(out, name);
        const value = next(out, eq);
        if (isPunct(out[eq], '=') && out[value] && out[value].type === 'number') {
          out[name] = { type: 'word', text: '( FILL_FACTOR' };
          out[value] = { type: 'number', text: `${out[value].text} )` };
        }
        break;
      } else if (depth === 0 && isWord(out[k], 'WITH') && isPunct(out[next(out, k)], '(')) {
        const open = next(out, k);
        const end = closing(out, open);
        if (end < 0) break;
        for (let m = open + 1; m < end; m++) {
          const eq = next(out, m);
          if (isWord(out[m], 'FILLFACTOR') && isPunct(out[eq], '=') && out[next(out, eq)] && out[next(out, eq)].type === 'number')
            out[m] = { type: 'word', text: 'FILL_FACTOR' };
        }
        break;
      }
    }
  }
  return out;
}

// "ALTER INDEX name ON table DISABLE" becomes "DROP INDEX name ON table": the
// grammar knows no ALTER INDEX at all, SQL Server takes it; the names are
// still checked in the same places.
function rewriteAlterIndexDisable(tokens) {
  const out = tokens.slice();
  const isName = (t) => t && (t.type === 'ident' || t.type === 'word');
  for (let i = 0; i < out.length; i++) {
    if (!isWord(out[i], 'ALTER')) continue;
    const index = next(out, i);
    if (!isWord(out[index], 'INDEX')) continue;
    const name = next(out, index);
    if (!isName(out[name])) continue;
    const on = next(out, name);
    if (!isWord(out[on], 'ON')) continue;
    let j = next(out, on);
    if (!isName(out[j])) continue;
    j = next(out, j);
    while (isPunct(out[j], '.')) {
      j = next(out, j);
      if (isName(out[j])) j = next(out, j);
    }
    if (!isWord(out[j], 'DISABLE')) continue;
    out[i] = { type: 'word', text: 'DROP' };
    out[j] = { type: 'ws', text: '' };
  }
  return out;
}

// The eight rewrites, in a fixed order (markers first, so the INSERT rewrite
// sees the same text whether the statement had markers or names).
function rewrite(sql) {
  let tokens = tokenize(sql);
  tokens = rewriteParameterMarkers(tokens);
  tokens = rewriteForeignKeyActionOrder(tokens);
  tokens = rewriteParenthesisedInsertSource(tokens);
  tokens = rewriteSpatialIndex(tokens);
  tokens = rewriteNocheckConstraint(tokens);
  tokens = rewriteCompoundDefaults(tokens);
  tokens = rewriteIndexFillFactor(tokens);
  tokens = rewriteAlterIndexDisable(tokens);
  return join(tokens);
}

// ---------------------------------------------------------------- parse

// Shortens the parser's "expecting {...}" lists, which name hundreds of tokens.
function shorten(message) {
  return message.replace(/expecting \{([^}]*)\}/, (m, list) => {
    const items = list.split(', ');
    return items.length <= 8 ? m : `expecting {${items.slice(0, 8).join(', ')}, ... ${items.length - 8} more}`;
  });
}

// The syntax errors of a batch under the grammar: [] when it parses.
function parse(sql) {
  const errors = [];
  const listener = {
    syntaxError: (recognizer, offending, line, column, message) =>
      errors.push(`line ${line}:${column} ${shorten(message)}`),
  };
  const lexer = new TSqlLexer(new UpperStream(new ANTLRInputStream(sql), true));
  lexer.removeErrorListener(ConsoleErrorListener.INSTANCE);
  lexer.addErrorListener(listener);
  const parser = new TSqlParser(new CommonTokenStream(lexer));
  parser.removeErrorListener(ConsoleErrorListener.INSTANCE);
  parser.addErrorListener(listener);
  parser.tsql_file();
  return errors;
}

// ---------------------------------------------------------------- corpus

const EXPECT_INVALID = '-- krtest:expect-invalid';
// The writer comments out lines holding only GO inside a batch and marks the
// entry: the server refuses such a batch.
const SEPARATOR_INSIDE = '-- krtest:separator-inside';

// Entries of a corpus text: batches separated by lines holding only GO, each
// led by its marker lines, if any.
function readCorpus(text) {
  const entries = [];
  let lines = [];
  const flush = () => {
    let invalid = false;
    let separatorInside = false;
    for (;;) {
      const first = lines.length ? lines[0].trim() : '';
      if (first === EXPECT_INVALID) invalid = true;
      else if (first === SEPARATOR_INSIDE) separatorInside = true;
      else break;
      lines = lines.slice(1);
    }
    const sql = lines.join('\n');
    if (sql.trim() !== '') entries.push({ sql, invalid, separatorInside });
    lines = [];
  };
  for (const line of text.split('\n')) {
    if (/^\s*GO\s*$/i.test(line.replace(/\r$/, ''))) flush();
    else lines.push(line);
  }
  flush();
  return entries;
}

// Checks entries (duplicates counted once); a pass is a parse without errors,
// or a rejection for an expected-invalid entry.
function check(entries) {
  const seen = new Set();
  const results = [];
  for (const e of entries) {
    const key = `${e.invalid ? 1 : 0}${e.separatorInside ? 1 : 0}\u0000${e.sql}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const rewritten = rewrite(e.sql);
    const errors = parse(rewritten);
    if (e.separatorInside) errors.unshift('the batch holds a line with only GO, which the server refuses');
    const passed = e.invalid ? errors.length > 0 : errors.length === 0;
    results.push({ ...e, rewritten, errors, passed });
  }
  return results;
}

function report(results, write = (s) => process.stdout.write(s)) {
  const failed = results.filter((r) => !r.passed);
  for (const r of failed) {
    write(`FAILED${r.invalid ? ' (expected to be rejected, but the grammar accepts it)' : ''}:\n${r.sql}\n`);
    if (r.rewritten !== r.sql) write(`  as rewritten: ${r.rewritten}\n`);
    for (const e of r.errors) write(`  ${e}\n`);
    write('\n');
  }
  write(`${results.length - failed.length} passed, ${failed.length} failed\n`);
  return failed.length;
}

module.exports = {
  EXPECT_INVALID,
  SEPARATOR_INSIDE,
  tokenize,
  rewrite,
  rewriteParameterMarkers,
  rewriteForeignKeyActionOrder,
  rewriteParenthesisedInsertSource,
  rewriteSpatialIndex,
  rewriteNocheckConstraint,
  rewriteCompoundDefaults,
  rewriteIndexFillFactor,
  rewriteAlterIndexDisable,
  parse,
  readCorpus,
  check,
  report,
};
