-- A small shop database in SQLite: the bundled example source of the
-- command-line program's conversion report.
CREATE TABLE customer (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name VARCHAR(80) NOT NULL,
  email TEXT,
  vip BOOLEAN NOT NULL DEFAULT 0,
  created DATETIME DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE product (
  sku CHAR(12) PRIMARY KEY,
  title NVARCHAR(200) NOT NULL,
  price DECIMAL(10, 2) NOT NULL DEFAULT 0,
  weight REAL,
  photo BLOB,
  notes TEXT DEFAULT 'none yet'
);
CREATE TABLE "order" (
  id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customer(id),
  placed DATE NOT NULL,
  total NUMERIC(12, 2),
  quantity SMALLINT,
  big_counter BIGINT,
  status VARCHAR(20) DEFAULT 'new'
);
