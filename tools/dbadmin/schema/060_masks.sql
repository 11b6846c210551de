-- Masks of a job, one row per picture content: adding a picture whose key the job already holds
-- answers the existing row through the unique key. Image is the reduced picture; the full one
-- lives in the auxiliary cache. Keys are compared byte for byte: they differ by letter case.
CREATE TABLE IF NOT EXISTS Masks (
  MaskID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  MaskKey VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  Image LONGBLOB NULL,
  Code VARCHAR(1024) NULL,
  PRIMARY KEY (MaskID),
  UNIQUE KEY Masks_JobKey (JobID, MaskKey),
  KEY Masks_JobCode (JobID, Code(191)),
  CONSTRAINT Masks_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
