-- A small shop database in SQLite: the bundled example source of the
-- command-line program (its conversion report and its copy into SQL Server).
-- The build turns this script into the SQLite file examples/shop.db beside
-- the program.
CREATE TABLE customer (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name VARCHAR(80) NOT NULL,
  email TEXT,
  vip BOOLEAN NOT NULL DEFAULT 0,
  created DATETIME DEFAULT CURRENT_TIMESTAMP,
  newsletter BOOLEAN NOT NULL DEFAULT TRUE
);
CREATE TABLE product (
  sku CHAR(12) PRIMARY KEY,
  title NVARCHAR(200) NOT NULL,
  price DECIMAL(10, 2) NOT NULL DEFAULT 0,
  weight REAL,
  photo BLOB,
  notes TEXT DEFAULT 'none yet',
  list_price NUMERIC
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
CREATE TABLE order_line (
  order_id INTEGER NOT NULL REFERENCES "order"(id) ON DELETE CASCADE,
  line_no INTEGER NOT NULL,
  sku CHAR(12) NOT NULL REFERENCES product(sku),
  amount NUMERIC NOT NULL,
  discount DECIMAL,
  PRIMARY KEY (order_id, line_no)
);
CREATE TABLE category (
  code TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  shown BOOLEAN DEFAULT TRUE
);
CREATE UNIQUE INDEX category_label ON category(label);
CREATE TABLE product_category (
  sku CHAR(12) NOT NULL REFERENCES product(sku),
  category_code TEXT NOT NULL REFERENCES category(code),
  PRIMARY KEY (sku, category_code)
);
CREATE INDEX order_placed ON "order"(placed);

INSERT INTO customer (id, name, email, vip, created, newsletter) VALUES
  (1, 'Ann O''Brien', 'ann@example.com', 1, '2024-01-15 10:30:00', 1),
  (2, 'Zoë Müller', 'zoe@example.com', 0, '2024-02-29 23:59:59', 0),
  (3, '東京 商事', NULL, 0, NULL, 1),
  (4, 'Ελένη 🎉 𝄞', 'eleni@example.com', 1, '1999-12-31 00:00:00', 1);
INSERT INTO product (sku, title, price, weight, photo, notes, list_price) VALUES
  ('TEA-001', 'Green tea ''Sencha''', 4.95, 0.25, X'89504E470D0A1A0A', 'organic', 32.38),
  ('MUG-002', 'Кружка', 12.5, 0.4, NULL, NULL, 1234.5),
  ('PEN-003', 'Stylo à plume', 0, 1.5e-3, X'', 'none yet', 0.125),
  ('BOX-004', 'Gift box', 7, NULL, NULL, 'Say "hi" ; -- not a comment', NULL);
INSERT INTO "order" (id, customer_id, placed, total, quantity, big_counter, status) VALUES
  (1, 1, '2024-03-01', 17.45, 2, 9007199254740993, 'paid'),
  (2, 2, '2024-03-02', NULL, NULL, NULL, 'new'),
  (3, 4, '2024-03-03', 12.5, 1, -1, 'it''s shipped');
INSERT INTO order_line (order_id, line_no, sku, amount, discount) VALUES
  (1, 1, 'TEA-001', 4.95, NULL),
  (1, 2, 'MUG-002', 12.5, 0.05),
  (3, 1, 'MUG-002', 12.5, 0);
INSERT INTO category (code, label, shown) VALUES
  ('tea', 'Tea and infusions', 1),
  ('kitchen', 'Kitchen', 1),
  ('gifts', 'Gifts ''n'' more', 0);
INSERT INTO product_category (sku, category_code) VALUES
  ('TEA-001', 'tea'),
  ('MUG-002', 'kitchen'),
  ('MUG-002', 'gifts'),
  ('BOX-004', 'gifts');
