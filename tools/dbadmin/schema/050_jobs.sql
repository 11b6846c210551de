-- Jobs and what their scope gives them: the code tables of seasons, workspaces, accounts and
-- offers; the folders of table Paths; the per-scope defaults a new job copies (image trims, head
-- guides, tags); the subsamples that size a job's cached images; and RandomUserKey for renewed
-- job keys. A scoped row's SeasonID, WorkspaceID, AccountID and JobID are NULL for "all".
CREATE TABLE IF NOT EXISTS Seasons (
  SeasonID INT NOT NULL AUTO_INCREMENT,
  Code VARCHAR(64) NOT NULL,
  Description VARCHAR(255) NULL,
  PRIMARY KEY (SeasonID),
  UNIQUE KEY Seasons_Code (Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Workspaces (
  WorkspaceID INT NOT NULL AUTO_INCREMENT,
  Code VARCHAR(64) NOT NULL,
  Description VARCHAR(255) NULL,
  PRIMARY KEY (WorkspaceID),
  UNIQUE KEY Workspaces_Code (Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Accounts (
  AccountID INT NOT NULL AUTO_INCREMENT,
  Code VARCHAR(64) NOT NULL,
  Description VARCHAR(255) NULL,
  PRIMARY KEY (AccountID),
  UNIQUE KEY Accounts_Code (Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Offers (
  OfferID INT NOT NULL AUTO_INCREMENT,
  Code VARCHAR(64) NOT NULL,
  Description VARCHAR(255) NULL,
  PRIMARY KEY (OfferID),
  UNIQUE KEY Offers_Code (Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Auxiliary: the name of the job's cache file; NULL or empty when the job's pictures live in the
-- companion database.
CREATE TABLE IF NOT EXISTS Jobs (
  JobID INT NOT NULL AUTO_INCREMENT,
  JobKey CHAR(8) NOT NULL,
  JobGID CHAR(22) CHARACTER SET ascii COLLATE ascii_bin NULL,
  Name VARCHAR(255) NOT NULL,
  SeasonID INT NULL,
  WorkspaceID INT NULL,
  AccountID INT NULL,
  OfferID INT NULL,
  Auxiliary VARCHAR(255) NULL,
  IsPrePaid TINYINT NOT NULL DEFAULT 1,
  IsPrimaryImageFirst TINYINT NOT NULL DEFAULT 0,
  IsActive TINYINT NOT NULL DEFAULT 1,
  PRIMARY KEY (JobID),
  UNIQUE KEY Jobs_JobKey (JobKey),
  UNIQUE KEY Jobs_JobGID (JobGID),
  KEY Jobs_Name (Name),
  CONSTRAINT Jobs_Season FOREIGN KEY (SeasonID) REFERENCES Seasons (SeasonID) ON DELETE SET NULL,
  CONSTRAINT Jobs_Workspace FOREIGN KEY (WorkspaceID) REFERENCES Workspaces (WorkspaceID) ON DELETE SET NULL,
  CONSTRAINT Jobs_Account FOREIGN KEY (AccountID) REFERENCES Accounts (AccountID) ON DELETE SET NULL,
  CONSTRAINT Jobs_Offer FOREIGN KEY (OfferID) REFERENCES Offers (OfferID) ON DELETE SET NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Type: 0 auxiliary-cache folders, 1 images, 2 graphics, 3 templates, 4 backgrounds. Path may be
-- a template with "@+" (the job's name) and "@<field>" references.
CREATE TABLE IF NOT EXISTS Paths (
  PathID INT NOT NULL AUTO_INCREMENT,
  Type SMALLINT NOT NULL,
  Path VARCHAR(1024) NOT NULL,
  Sequence INT NOT NULL DEFAULT 0,
  Used TINYINT NOT NULL DEFAULT 1,
  SeasonID INT NULL,
  WorkspaceID INT NULL,
  AccountID INT NULL,
  JobID INT NULL,
  PRIMARY KEY (PathID),
  KEY Paths_Type (Type, Sequence),
  CONSTRAINT Paths_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS ImageTrims (
  ImageTrimID INT NOT NULL AUTO_INCREMENT,
  SeasonID INT NULL,
  WorkspaceID INT NULL,
  AccountID INT NULL,
  JobID INT NULL,
  ImageType SMALLINT NOT NULL,
  IsOn TINYINT NOT NULL DEFAULT 0,
  X INT NOT NULL DEFAULT 0,
  Y INT NOT NULL DEFAULT 0,
  PRIMARY KEY (ImageTrimID),
  UNIQUE KEY ImageTrims_JobType (JobID, ImageType),
  CONSTRAINT ImageTrims_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS HeadGuides (
  HeadGuideID INT NOT NULL AUTO_INCREMENT,
  SeasonID INT NULL,
  WorkspaceID INT NULL,
  AccountID INT NULL,
  JobID INT NULL,
  ImageType SMALLINT NOT NULL,
  IsOn TINYINT NOT NULL DEFAULT 0,
  X INT NOT NULL DEFAULT 0,
  Y INT NOT NULL DEFAULT 0,
  Top INT NOT NULL DEFAULT 0,
  Bottom INT NOT NULL DEFAULT 0,
  Center INT NOT NULL DEFAULT 0,
  PRIMARY KEY (HeadGuideID),
  UNIQUE KEY HeadGuides_JobType (JobID, ImageType),
  CONSTRAINT HeadGuides_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A job's copy holds each (Type, Code) once: INSERT IGNORE keeps the most specific default.
CREATE TABLE IF NOT EXISTS AsTags (
  AsTagID INT NOT NULL AUTO_INCREMENT,
  SeasonID INT NULL,
  WorkspaceID INT NULL,
  AccountID INT NULL,
  JobID INT NULL,
  Type SMALLINT NOT NULL,
  Code VARCHAR(64) NOT NULL,
  CodeMatching VARCHAR(255) NULL,
  CodeSorting VARCHAR(255) NULL,
  CodeFriendly VARCHAR(255) NULL,
  PRIMARY KEY (AsTagID),
  UNIQUE KEY AsTags_JobTypeCode (JobID, Type, Code),
  CONSTRAINT AsTags_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS SubSamples (
  SubSampleID INT NOT NULL AUTO_INCREMENT,
  Type SMALLINT NOT NULL,
  Name VARCHAR(255) NOT NULL DEFAULT '',
  IsDefault TINYINT NOT NULL DEFAULT 0,
  PRIMARY KEY (SubSampleID),
  KEY SubSamples_Type (Type, IsDefault)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS SubSampleSizes (
  SubSampleSizeID INT NOT NULL AUTO_INCREMENT,
  SubSampleID INT NOT NULL,
  Size INT UNSIGNED NOT NULL,
  Quality INT UNSIGNED NOT NULL,
  PRIMARY KEY (SubSampleSizeID),
  UNIQUE KEY SubSampleSizes_Size (SubSampleID, Size),
  CONSTRAINT SubSampleSizes_SubSample FOREIGN KEY (SubSampleID) REFERENCES SubSamples (SubSampleID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Eight characters of the job-key alphabet that no job uses yet.
CREATE FUNCTION IF NOT EXISTS RandomUserKey() RETURNS CHAR(8) CHARSET utf8mb4
  NOT DETERMINISTIC READS SQL DATA
BEGIN
  DECLARE alphabet CHAR(32) DEFAULT '23456789ABCDEFGHJKLMNPQRSTUVWXYZ';
  DECLARE k CHAR(8);
  DECLARE i INT;
  REPEAT
    SET k = '';
    SET i = 0;
    WHILE i < 8 DO
      SET k = CONCAT(k, SUBSTRING(alphabet, 1 + FLOOR(RAND() * 32), 1));
      SET i = i + 1;
    END WHILE;
  UNTIL NOT EXISTS (SELECT 1 FROM Jobs WHERE JobKey = k) END REPEAT;
  RETURN k;
END;
