// Build step: turns an SQLite script into an SQLite database file.
#include <exception>
#include <iostream>

#include "SqliteSource.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: krmssql_makedb SCRIPT.sql DATABASE.db\n";
    return 2;
  }
  try {
    krtool::SqliteDatabase db(argv[1]);
    db.SaveTo(argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "krmssql_makedb: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
