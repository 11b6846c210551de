-- Composite pages (class photos) of a job: what each covers (objects, copies overrides, labels),
-- its versions with their layout settings and the operator's layout tweaks, and the arrangements
-- computed for a job. Removing a page takes all of its rows with it; removing a subject or folder
-- takes the rows that name it.
CREATE TABLE IF NOT EXISTS CompositePages (
  CompositePageID INT NOT NULL AUTO_INCREMENT,
  CompositePageKey VARCHAR(22) NULL,
  JobID INT NOT NULL,
  Description VARCHAR(255) NULL,
  SubType VARCHAR(255) NULL,
  CopiesFromOrder SMALLINT NOT NULL DEFAULT 0,
  DefaultCopies INT NULL,
  ExtraCopies SMALLINT NOT NULL DEFAULT 0,
  PRIMARY KEY (CompositePageID),
  KEY CompositePages_Key (JobID, CompositePageKey),
  CONSTRAINT CompositePages_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- AllFolders or AllSubjects with a NULL id stands for every folder or subject of the job.
CREATE TABLE IF NOT EXISTS CompositePageObjects (
  CompositePageID INT NOT NULL,
  AllFolders SMALLINT NOT NULL DEFAULT 0,
  FolderID INT NULL,
  AllSubjects SMALLINT NOT NULL DEFAULT 0,
  SubjectID INT NULL,
  Exclude SMALLINT NOT NULL DEFAULT 0,
  KEY CompositePageObjects_Page (CompositePageID),
  KEY CompositePageObjects_Folder (FolderID),
  KEY CompositePageObjects_Subject (SubjectID),
  CONSTRAINT CompositePageObjects_Page FOREIGN KEY (CompositePageID) REFERENCES CompositePages (CompositePageID)
    ON DELETE CASCADE,
  CONSTRAINT CompositePageObjects_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID) ON DELETE CASCADE,
  CONSTRAINT CompositePageObjects_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS CompositePageCopiesOverrides (
  CompositePageID INT NOT NULL,
  FolderID INT NULL,
  SubjectID INT NULL,
  Copies INT NOT NULL DEFAULT 0,
  KEY CompositePageCopiesOverrides_Page (CompositePageID),
  CONSTRAINT CompositePageCopiesOverrides_Page FOREIGN KEY (CompositePageID)
    REFERENCES CompositePages (CompositePageID) ON DELETE CASCADE,
  CONSTRAINT CompositePageCopiesOverrides_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID)
    ON DELETE CASCADE,
  CONSTRAINT CompositePageCopiesOverrides_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID)
    ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS CompositePageLabels (
  CompositePageID INT NOT NULL,
  SubjectID INT NULL,
  Label VARCHAR(255) NULL,
  KEY CompositePageLabels_Page (CompositePageID),
  CONSTRAINT CompositePageLabels_Page FOREIGN KEY (CompositePageID) REFERENCES CompositePages (CompositePageID)
    ON DELETE CASCADE,
  CONSTRAINT CompositePageLabels_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per version key of a page; the main version has the empty key and a NULL Code. Keys
-- compare exactly, so that keys differing only in case or accents stay apart.
CREATE TABLE IF NOT EXISTS CompositePageVersions (
  CompositePageVersionID INT NOT NULL AUTO_INCREMENT,
  CompositePageID INT NOT NULL,
  VersionKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  Sequence SMALLINT NOT NULL DEFAULT 0,
  Code VARCHAR(255) NULL,
  Description VARCHAR(255) NULL,
  ImagePose VARCHAR(255) NULL,
  ImagePoseMain VARCHAR(255) NULL,
  ImageView VARCHAR(255) NULL,
  ImageViewMain VARCHAR(255) NULL,
  TopRowImagePose VARCHAR(255) NULL,
  TopRowImageView VARCHAR(255) NULL,
  TopRowImageGroup VARCHAR(255) NULL,
  BottomRowImagePose VARCHAR(255) NULL,
  BottomRowImageView VARCHAR(255) NULL,
  BottomRowImageGroup VARCHAR(255) NULL,
  ExcludeOnline SMALLINT NOT NULL DEFAULT 0,
  PageLayout VARCHAR(255) NULL,
  PageReSize VARCHAR(255) NULL,
  BlockLayout VARCHAR(255) NULL,
  MainBlockLayout VARCHAR(255) NULL,
  BoardLayout VARCHAR(255) NULL,
  BoardPlace SMALLINT NULL,
  ForceNonRotated SMALLINT NOT NULL DEFAULT 0,
  KeepRotatedWithRest SMALLINT NOT NULL DEFAULT 0,
  PlaceBottomUp SMALLINT NOT NULL DEFAULT 0,
  NoImageBackground SMALLINT NOT NULL DEFAULT 0,
  RowType SMALLINT NOT NULL DEFAULT 0,
  GroupType SMALLINT NOT NULL DEFAULT 0,
  OverlapX DOUBLE NULL,
  OverlapY DOUBLE NULL,
  SameSizeText SMALLINT NOT NULL DEFAULT 0,
  RelativeHeights SMALLINT NOT NULL DEFAULT 0,
  PlaceHead DOUBLE NULL,
  PlaceFeet DOUBLE NULL,
  Randomize SMALLINT NOT NULL DEFAULT 0,
  RandomizeSeed INT NOT NULL DEFAULT 0,
  RandomizeMaxX DOUBLE NULL,
  RandomizeMaxY DOUBLE NULL,
  Sort1Type SMALLINT NOT NULL DEFAULT 0,
  Sort1By SMALLINT NOT NULL DEFAULT 0,
  Sort1Field VARCHAR(255) NOT NULL DEFAULT '',
  Sort1Ascending SMALLINT NOT NULL DEFAULT 1,
  Sort2Type SMALLINT NOT NULL DEFAULT 0,
  Sort2By SMALLINT NOT NULL DEFAULT 0,
  Sort2Field VARCHAR(255) NOT NULL DEFAULT '',
  Sort2Ascending SMALLINT NOT NULL DEFAULT 1,
  Sort3Type SMALLINT NOT NULL DEFAULT 0,
  Sort3By SMALLINT NOT NULL DEFAULT 0,
  Sort3Field VARCHAR(255) NOT NULL DEFAULT '',
  Sort3Ascending SMALLINT NOT NULL DEFAULT 1,
  Sort4Type SMALLINT NOT NULL DEFAULT 0,
  Sort4By SMALLINT NOT NULL DEFAULT 0,
  Sort4Field VARCHAR(255) NOT NULL DEFAULT '',
  Sort4Ascending SMALLINT NOT NULL DEFAULT 1,
  UnmatchedWhat SMALLINT NOT NULL DEFAULT 1,
  UnmatchedGetCopy SMALLINT NOT NULL DEFAULT 0,
  PRIMARY KEY (CompositePageVersionID),
  UNIQUE KEY CompositePageVersions_Key (CompositePageID, VersionKey),
  CONSTRAINT CompositePageVersions_Page FOREIGN KEY (CompositePageID) REFERENCES CompositePages (CompositePageID)
    ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Static and Rotated hold zlib-compressed tweak texts in base64 (older rows: the plain text).
CREATE TABLE IF NOT EXISTS CompositePageVersionTweaks (
  CompositePageVersionID INT NOT NULL,
  `Grouping` VARCHAR(64) NOT NULL DEFAULT '',
  Static MEDIUMBLOB NULL,
  Rotated MEDIUMBLOB NULL,
  PRIMARY KEY (CompositePageVersionID, `Grouping`),
  CONSTRAINT CompositePageVersionTweaks_Version FOREIGN KEY (CompositePageVersionID)
    REFERENCES CompositePageVersions (CompositePageVersionID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- An arrangement is kept per job, so two jobs with equal inputs each keep their own row.
CREATE TABLE IF NOT EXISTS CompositePageArrangements (
  CompositePageArrangementKey VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  JobID INT NOT NULL,
  Arrangement MEDIUMBLOB NULL,
  UNIQUE KEY CompositePageArrangements_Key (JobID, CompositePageArrangementKey),
  CONSTRAINT CompositePageArrangements_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
