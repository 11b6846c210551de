-- The job's detail values: one row per job in JobDetails, with one nullable column per global job
-- field, added where such a field is defined; the values of the job's other fields are typed rows
-- of JobExtras, one per field.
CREATE TABLE IF NOT EXISTS JobDetails (
  JobID INT NOT NULL,
  PRIMARY KEY (JobID),
  CONSTRAINT JobDetails_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS JobExtras (
  JobID INT NOT NULL,
  FieldID VARCHAR(64) NOT NULL,
  TextValue MEDIUMTEXT NULL,
  IntegerValue INT NULL,
  FloatValue DOUBLE NULL,
  DateValue DATETIME NULL,
  BlobValue MEDIUMBLOB NULL,
  PRIMARY KEY (JobID, FieldID),
  CONSTRAINT JobExtras_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One tag-settings row per job and kind of record: storing the settings replaces that row, and a
-- new job copies only the most specific row of its scope. Extra rows that earlier databases hold
-- go first, keeping the oldest (the most specific, as the copy wrote them). A setting left unset
-- is NULL, the code too.
DELETE newer FROM AsTags newer
  JOIN AsTags older ON older.JobID = newer.JobID AND older.Type = newer.Type AND older.AsTagID < newer.AsTagID;
ALTER TABLE AsTags
  MODIFY Code VARCHAR(64) NULL,
  ADD UNIQUE KEY AsTags_JobType (JobID, Type),
  DROP INDEX AsTags_JobTypeCode;
