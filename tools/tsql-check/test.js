'use strict';
// Tests of the grammar check itself: each rewrite is needed (the grammar
// rejects the original) and enough (it accepts the result), nothing else is
// rewritten, and statements SQL Server refuses fail the check.
//   node --test test.js

const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const fs = require('fs');
const tsql = require('./tsql');

const rewrites = [
  {
    name: 'ON UPDATE before ON DELETE',
    sql: 'ALTER TABLE [dbo].[o] ADD CONSTRAINT [FK_O_C] FOREIGN KEY ("CustId") REFERENCES "dbo"."Customers" ( "Id" ) ON UPDATE NO ACTION ON DELETE CASCADE',
    expected: 'ALTER TABLE [dbo].[o] ADD CONSTRAINT [FK_O_C] FOREIGN KEY ("CustId") REFERENCES "dbo"."Customers" ( "Id" ) ON DELETE CASCADE ON UPDATE NO ACTION',
  },
  {
    name: 'ON UPDATE SET NULL before ON DELETE SET DEFAULT inside CREATE TABLE',
    sql: 'CREATE TABLE [t] ([a] INT NULL, CONSTRAINT [fk] FOREIGN KEY ("a") REFERENCES "dbo"."u" ( "b" ) ON UPDATE SET NULL ON DELETE SET DEFAULT)',
    expected: 'CREATE TABLE [t] ([a] INT NULL, CONSTRAINT [fk] FOREIGN KEY ("a") REFERENCES "dbo"."u" ( "b" ) ON DELETE SET DEFAULT ON UPDATE SET NULL)',
  },
  {
    name: '"?" parameter markers',
    sql: 'UPDATE [dbo].[t] SET [a] = ?, [b] = ? WHERE [id] = ?',
    expected: 'UPDATE [dbo].[t] SET [a] = @P1, [b] = @P2 WHERE [id] = @P3',
  },
  {
    name: 'parenthesised SELECTs as the source of an INSERT',
    sql: ' INSERT INTO [dbo].[t] ([a],[b]) ( select ?,? ) union all ( select ?,? )',
    expected: ' INSERT INTO [dbo].[t] ([a],[b])   select @P1,@P2   union all   select @P3,@P4  ',
  },
  {
    name: 'CREATE SPATIAL INDEX with a bounding box',
    sql: ' CREATE SPATIAL INDEX [ix_g] ON [dbo].[t] ([g]) WITH ( BOUNDING_BOX = ( 0, 0, 500, 200 ) );',
    expected: ' CREATE  INDEX [ix_g] ON [dbo].[t] ([g]) WITH ( BOUNDING_BOX = 0 );',
  },
  {
    name: 'CREATE SPATIAL INDEX with a grid',
    sql: 'CREATE SPATIAL INDEX [ix_g] ON [t] ([g]) USING GEOMETRY_GRID WITH ( BOUNDING_BOX = ( -1.5, 0, 500, 200 ) )',
    expected: 'CREATE  INDEX [ix_g] ON [t] ([g])  WITH ( BOUNDING_BOX = 0 )',
  },
  {
    name: 'NOCHECK CONSTRAINT of a foreign key',
    sql: 'ALTER TABLE [dbo].[o] NOCHECK CONSTRAINT [FK_O_C];',
    expected: 'ALTER TABLE [dbo].[o] CHECK CONSTRAINT [FK_O_C];',
  },
  {
    name: 'WITH NOCHECK ADD of a foreign key',
    sql: 'ALTER TABLE [dbo].[o] WITH NOCHECK ADD CONSTRAINT [FK_O_C] FOREIGN KEY ("c") REFERENCES "dbo"."c" ( "id" ) ON DELETE CASCADE;',
    expected: 'ALTER TABLE [dbo].[o]   ADD CONSTRAINT [FK_O_C] FOREIGN KEY ("c") REFERENCES "dbo"."c" ( "id" ) ON DELETE CASCADE;',
  },
  {
    name: 'a default of several terms in CREATE TABLE',
    sql: 'CREATE TABLE [dbo].[t] ([a] INT NULL  DEFAULT ((1)+(2)) ,[b] VARCHAR(20) NULL  DEFAULT (\'a\'+CONVERT([varchar](4),datepart(year,getdate()))) );',
    expected: 'CREATE TABLE [dbo].[t] ([a] INT NULL  DEFAULT (0) ,[b] VARCHAR(20) NULL  DEFAULT (0) );\nSELECT ((1)+(2))\nSELECT (\'a\'+CONVERT([varchar](4),datepart(year,getdate())))',
  },
  {
    name: 'FILLFACTOR of a stand-alone index',
    sql: ' CREATE  UNIQUE  NONCLUSTERED  INDEX [t_ix] ON [dbo].[t] ([a] ) WITH ( FILLFACTOR = 80);',
    expected: ' CREATE  UNIQUE  NONCLUSTERED  INDEX [t_ix] ON [dbo].[t] ([a] ) WITH ( FILL_FACTOR = 80);',
  },
  {
    name: 'FILLFACTOR of an index in the older form without parentheses',
    sql: ' CREATE  NONCLUSTERED  INDEX [t_ix] ON [t] ([a] ) WITH FILLFACTOR = 80;',
    expected: ' CREATE  NONCLUSTERED  INDEX [t_ix] ON [t] ([a] ) WITH ( FILL_FACTOR = 80 );',
  },
  {
    name: 'ALTER INDEX ... DISABLE',
    sql: 'ALTER INDEX [ix] ON [dbo].[t] DISABLE;',
    expected: 'DROP INDEX [ix] ON [dbo].[t] ;',
  },
];

for (const r of rewrites) {
  test(`rewrite: ${r.name}`, () => {
    assert.notDeepStrictEqual(tsql.parse(r.sql), [], 'the grammar should reject the original form');
    const rewritten = tsql.rewrite(r.sql);
    assert.strictEqual(rewritten, r.expected);
    assert.deepStrictEqual(tsql.parse(rewritten), []);
  });
}

test('rewrites leave literals, bracketed names and other statements alone', () => {
  const untouched = [
    "SELECT '?', [a?], N'ON UPDATE CASCADE ON DELETE CASCADE' FROM [t]",
    "SELECT [x] FROM [t] WHERE [c] = 'CREATE SPATIAL INDEX'",
    'CREATE INDEX [spatial] ON [t] ([g])',
    'INSERT INTO [t] ([a]) VALUES ((1))',
    'ALTER TABLE [t] ADD CONSTRAINT [fk] FOREIGN KEY ([a]) REFERENCES [u] ([b]) ON DELETE CASCADE ON UPDATE CASCADE',
    'ALTER INDEX [ix] ON [t] REBUILD',
  ];
  for (const sql of untouched) assert.strictEqual(tsql.rewrite(sql), sql);
  assert.strictEqual(tsql.rewrite('INSERT INTO [t] ([a]) (SELECT 1)'), 'INSERT INTO [t] ([a])  SELECT 1 ');
  assert.strictEqual(tsql.rewrite("SELECT '?' WHERE [a] = ?"), "SELECT '?' WHERE [a] = @P1");
});

test('single-term defaults are left alone, and a broken compound default still fails', () => {
  const untouched = [
    'CREATE TABLE [t] ([a] INT NULL  DEFAULT 0 ,[b] INT NULL  DEFAULT ((-5)) ,[c] DATETIME NULL  DEFAULT (getdate()))',
    "CREATE TABLE [t] ([a] NVARCHAR(9) NULL  DEFAULT N'1+2')",
  ];
  for (const sql of untouched) assert.strictEqual(tsql.rewrite(sql), sql);
  assert.notDeepStrictEqual(tsql.parse(tsql.rewrite('CREATE TABLE [t] ([a] INT NULL  DEFAULT ((1)+) )')), []);
  assert.notDeepStrictEqual(tsql.parse(tsql.rewrite('CREATE TABLE [t] ([a] INT NULL  DEFAULT ((1)+(2) (3)) )')), []);
});

test('a bounding box that is not four numbers is left for the parser to reject', () => {
  const sql = 'CREATE SPATIAL INDEX [ix] ON [t] ([g]) WITH ( BOUNDING_BOX = ( 0, 0, 500 ) )';
  assert.notDeepStrictEqual(tsql.parse(tsql.rewrite(sql)), []);
});

test('statements SQL Server refuses fail the check', () => {
  const entries = tsql.readCorpus(fs.readFileSync(path.join(__dirname, 'refused.sql'), 'utf8'));
  assert.strictEqual(entries.length, 4);
  let out = '';
  const failed = tsql.report(tsql.check(entries), (s) => { out += s; });
  assert.strictEqual(failed, 4);
  assert.match(out, /0 passed, 4 failed\n$/);
  assert.match(out, /FAILED:\nALTER TABLE \[dbo\]\.\[t\] RENAME COLUMN \[a\] TO \[b\]\n  line 1:22 mismatched input 'RENAME'/);
  // Marked as expected-invalid, the same statements pass.
  const marked = entries.map((e) => ({ ...e, invalid: true }));
  assert.strictEqual(tsql.report(tsql.check(marked), () => {}), 0);
});

test('corpus: GO separates entries, markers set the expectation, duplicates count once', () => {
  const text = [
    'SELECT 1', 'GO',
    tsql.EXPECT_INVALID, 'SELECT [a],, [b] FROM [t]', 'GO',
    'SELECT 1', 'go',
    tsql.SEPARATOR_INSIDE, 'SELECT 2', '-- GO', 'SELECT 3', 'GO',
    tsql.EXPECT_INVALID, 'SELECT 4', 'GO', '',
  ].join('\n');
  const entries = tsql.readCorpus(text);
  assert.deepStrictEqual(entries.map((e) => [e.sql, e.invalid]), [
    ['SELECT 1', false], ['SELECT [a],, [b] FROM [t]', true], ['SELECT 1', false],
    ['SELECT 2\n-- GO\nSELECT 3', false], ['SELECT 4', true],
  ]);
  const results = tsql.check(entries);
  assert.deepStrictEqual(results.map((r) => r.passed), [true, true, false, false]);
  assert.match(results[2].errors[0], /line with only GO/);
  assert.deepStrictEqual(results[3].errors, []);  // accepted although marked invalid
});
