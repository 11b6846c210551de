-- Group pages (class and team photos) of a job: the page, its versions, its images and its rows
-- of names. Versions and images carry no id of their own, since their inserts use
-- LAST_INSERT_ID() for the page. Removing a page takes its rows with it; removing its folder
-- leaves the page without one.
CREATE TABLE IF NOT EXISTS GroupPages (
  GroupPageID INT NOT NULL AUTO_INCREMENT,
  GroupPageKey VARCHAR(22) NULL,
  JobID INT NOT NULL,
  FolderID INT NULL,
  Description VARCHAR(255) NULL,
  SubType VARCHAR(255) NULL,
  CopiesFrom SMALLINT NOT NULL DEFAULT 0,
  ExplicitCopies SMALLINT NOT NULL DEFAULT 0,
  ExtraCopies SMALLINT NOT NULL DEFAULT 0,
  PRIMARY KEY (GroupPageID),
  KEY GroupPages_Key (JobID, GroupPageKey),
  KEY GroupPages_Folder (FolderID),
  CONSTRAINT GroupPages_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE,
  CONSTRAINT GroupPages_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID) ON DELETE SET NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Sequence 0 is the base version, with NULL Code and Description.
CREATE TABLE IF NOT EXISTS GroupPageVersions (
  GroupPageID INT NOT NULL,
  Sequence SMALLINT NOT NULL,
  Code VARCHAR(255) NULL,
  Description VARCHAR(255) NULL,
  ExcludeOnline SMALLINT NOT NULL DEFAULT 0,
  PageLayout VARCHAR(255) NULL,
  NameFormat VARCHAR(255) NULL,
  UNIQUE KEY GroupPageVersions_Sequence (GroupPageID, Sequence),
  CONSTRAINT GroupPageVersions_Page FOREIGN KEY (GroupPageID) REFERENCES GroupPages (GroupPageID)
    ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS GroupPageImages (
  GroupPageID INT NOT NULL,
  Sequence SMALLINT NOT NULL,
  ImageID INT NULL,
  Description VARCHAR(255) NULL,
  UNIQUE KEY GroupPageImages_Sequence (GroupPageID, Sequence),
  KEY GroupPageImages_Image (ImageID),
  CONSTRAINT GroupPageImages_Page FOREIGN KEY (GroupPageID) REFERENCES GroupPages (GroupPageID)
    ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS GroupPageRows (
  GroupPageID INT NOT NULL,
  RowNumber SMALLINT NOT NULL,
  Type SMALLINT NOT NULL DEFAULT 0,
  Description VARCHAR(255) NULL,
  UNIQUE KEY GroupPageRows_Row (GroupPageID, RowNumber),
  CONSTRAINT GroupPageRows_Page FOREIGN KEY (GroupPageID) REFERENCES GroupPages (GroupPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS GroupPageRowNames (
  GroupPageID INT NOT NULL,
  RowNumber SMALLINT NOT NULL,
  RowPosition SMALLINT NOT NULL,
  Type SMALLINT NOT NULL DEFAULT 0,
  Text VARCHAR(255) NULL,
  SubjectID INT NULL,
  Prefix VARCHAR(255) NULL,
  Suffix VARCHAR(255) NULL,
  UNIQUE KEY GroupPageRowNames_Place (GroupPageID, RowNumber, RowPosition),
  KEY GroupPageRowNames_Subject (SubjectID),
  CONSTRAINT GroupPageRowNames_Page FOREIGN KEY (GroupPageID) REFERENCES GroupPages (GroupPageID)
    ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- "DefaultGroupNameFormat" is the name format of new pages' versions.
ALTER TABLE Settings ADD COLUMN IF NOT EXISTS TextValue TEXT NULL;
