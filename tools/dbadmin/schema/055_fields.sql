-- Detail field definitions, scoped like the other defaults (global rows have every scope column
-- NULL), and the subjects' details table: one row per subject, one nullable column per
-- column-stored field, added when the field is defined.
CREATE TABLE IF NOT EXISTS Fields (
  FieldID INT NOT NULL AUTO_INCREMENT,
  SeasonID INT NULL,
  WorkspaceID INT NULL,
  AccountID INT NULL,
  JobID INT NULL,
  FieldSet SMALLINT NOT NULL,
  Sequence SMALLINT NULL,
  Name VARCHAR(64) NOT NULL,
  Type SMALLINT NOT NULL DEFAULT 0,
  Special SMALLINT NULL,
  Value TEXT NULL,
  PRIMARY KEY (FieldID),
  KEY Fields_Set (FieldSet, JobID),
  CONSTRAINT Fields_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS SubjectDetails (
  SubjectID INT NOT NULL,
  PRIMARY KEY (SubjectID),
  CONSTRAINT SubjectDetails_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
