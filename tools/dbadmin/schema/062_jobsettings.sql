-- Backgrounds of a job, one row per picture content: adding a picture whose key the job already
-- holds answers the existing row through the unique key. Image is the reduced picture; the full
-- one lives in the auxiliary cache, else in the file that Source or Code names. Keys are compared
-- byte for byte: they differ by letter case.
CREATE TABLE IF NOT EXISTS Backgrounds (
  BackgroundID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  BackgroundKey VARCHAR(64) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  Image LONGBLOB NULL,
  Code VARCHAR(1024) NULL,
  Source VARCHAR(1024) NULL,
  PRIMARY KEY (BackgroundID),
  UNIQUE KEY Backgrounds_JobKey (JobID, BackgroundKey),
  KEY Backgrounds_JobCode (JobID, Code(191)),
  CONSTRAINT Backgrounds_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Aspect ratios of an image type, by scope: rows of a season, workspace or account are shown to
-- every job of that scope; a job's own rows are numbered 1 to n by Sequence. Color keeps red in
-- the high byte.
CREATE TABLE IF NOT EXISTS AspectRatios (
  AspectRatioID INT NOT NULL AUTO_INCREMENT,
  SeasonID INT NULL,
  WorkspaceID INT NULL,
  AccountID INT NULL,
  JobID INT NULL,
  ImageType SMALLINT NOT NULL,
  Sequence SMALLINT NOT NULL,
  Description VARCHAR(255) NULL,
  X INT NOT NULL DEFAULT 1,
  Y INT NOT NULL DEFAULT 1,
  Color INT UNSIGNED NOT NULL DEFAULT 0,
  IsOn TINYINT NOT NULL DEFAULT 1,
  PRIMARY KEY (AspectRatioID),
  UNIQUE KEY AspectRatios_JobTypeSequence (JobID, ImageType, Sequence),
  KEY AspectRatios_Scope (SeasonID, WorkspaceID, AccountID, ImageType),
  CONSTRAINT AspectRatios_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The tags of a job, each text once; compared byte for byte, so tags that differ by letter case
-- are two.
CREATE TABLE IF NOT EXISTS JobTags (
  JobTagID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  Tag VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  PRIMARY KEY (JobTagID),
  UNIQUE KEY JobTags_JobTag (JobID, Tag),
  CONSTRAINT JobTags_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
