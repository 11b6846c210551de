-- The settings the program's schema check reads: SchemaVersion is the version of this schema,
-- SchemaCompatibility the oldest program schema version that may work against it. A later file
-- that changes the schema raises SchemaVersion; it raises SchemaCompatibility only when older
-- programs can no longer use the database.
-- Files run once each, in number order; write them so that a run broken off half-way can be
-- repeated (IF NOT EXISTS, ON DUPLICATE KEY UPDATE).
CREATE TABLE IF NOT EXISTS Settings (
  KeyName VARCHAR(64) NOT NULL,
  IntegerValue INT NULL,
  PRIMARY KEY (KeyName)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT INTO Settings (KeyName, IntegerValue) VALUES ('SchemaVersion', 2459917), ('SchemaCompatibility', 2459917)
  ON DUPLICATE KEY UPDATE IntegerValue = VALUES(IntegerValue);
