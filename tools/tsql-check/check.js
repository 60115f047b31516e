#!/usr/bin/env node
'use strict';
// Checks corpus files of statements against the T-SQL grammar.
//   node check.js [--allow-empty] [--all-invalid] FILE...
// Entries are separated by lines holding only GO; an entry starting with the
// line "-- krtest:expect-invalid" must be rejected, every other must parse.
// --all-invalid treats every entry as expected-invalid. A missing file counts
// as empty; with no entries at all the check fails unless --allow-empty.
// Prints each failure and "N passed, N failed"; exits 1 on any failure.

const fs = require('fs');
const tsql = require('./tsql');

const args = process.argv.slice(2);
const allowEmpty = args.includes('--allow-empty');
const allInvalid = args.includes('--all-invalid');
const files = args.filter((a) => !a.startsWith('--'));
if (files.length === 0) {
  process.stderr.write('usage: node check.js [--allow-empty] [--all-invalid] FILE...\n');
  process.exit(2);
}

let entries = [];
for (const file of files) {
  if (!fs.existsSync(file)) {
    process.stdout.write(`no corpus at ${file}\n`);
    continue;
  }
  entries = entries.concat(tsql.readCorpus(fs.readFileSync(file, 'utf8')));
}
if (allInvalid) entries = entries.map((e) => ({ ...e, invalid: true }));

const failed = tsql.report(tsql.check(entries));
if (entries.length === 0 && !allowEmpty) {
  process.stdout.write('no statements to check\n');
  process.exit(1);
}
process.exit(failed > 0 ? 1 : 0);
