-- Subjects, folders, families and image matches of a job, with their detail values, extras,
-- labels and tags. Removing a folder makes its child folders top-level and takes it from its
-- subjects and families; its own details, extras, tags and matches go with it. Removing a
-- subject or family takes its dependent rows with it.
ALTER TABLE Folders
  ADD COLUMN IF NOT EXISTS FolderGID VARCHAR(32) NULL,
  ADD COLUMN IF NOT EXISTS FolderKey VARCHAR(22) NULL,
  ADD COLUMN IF NOT EXISTS ParentID INT NULL,
  ADD COLUMN IF NOT EXISTS Name VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS ExcludeOnline INT NOT NULL DEFAULT 0,
  ADD KEY IF NOT EXISTS Folders_GID (JobID, FolderGID),
  ADD KEY IF NOT EXISTS Folders_Key (JobID, FolderKey),
  ADD KEY IF NOT EXISTS Folders_Parent (ParentID);
ALTER TABLE Folders
  ADD CONSTRAINT Folders_ParentFolder FOREIGN KEY IF NOT EXISTS Folders_ParentFolder (ParentID) REFERENCES Folders (FolderID)
    ON DELETE SET NULL;

CREATE TABLE IF NOT EXISTS FamilySets (
  FamilySetID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  FamilySetKey VARCHAR(22) NULL,
  Name VARCHAR(255) NULL,
  PRIMARY KEY (FamilySetID),
  KEY FamilySets_Key (JobID, FamilySetKey),
  CONSTRAINT FamilySets_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE Subjects
  ADD COLUMN IF NOT EXISTS SubjectGID VARCHAR(32) NULL,
  ADD COLUMN IF NOT EXISTS FolderID INT NULL,
  ADD KEY IF NOT EXISTS Subjects_GID (JobID, SubjectGID),
  ADD KEY IF NOT EXISTS Subjects_Folder (FolderID);
ALTER TABLE Subjects
  ADD CONSTRAINT Subjects_Folder FOREIGN KEY IF NOT EXISTS Subjects_Folder (FolderID) REFERENCES Folders (FolderID)
    ON DELETE SET NULL;

ALTER TABLE Families
  ADD COLUMN IF NOT EXISTS FamilyGID VARCHAR(32) NULL,
  ADD COLUMN IF NOT EXISTS FamilyKey VARCHAR(22) NULL,
  ADD COLUMN IF NOT EXISTS FamilySetID INT NULL,
  ADD COLUMN IF NOT EXISTS FolderID INT NULL,
  ADD COLUMN IF NOT EXISTS Name VARCHAR(255) NULL,
  ADD KEY IF NOT EXISTS Families_GID (JobID, FamilyGID),
  ADD KEY IF NOT EXISTS Families_Key (JobID, FamilyKey),
  ADD KEY IF NOT EXISTS Families_Set (FamilySetID),
  ADD KEY IF NOT EXISTS Families_Folder (FolderID);
ALTER TABLE Families
  ADD CONSTRAINT Families_FamilySet FOREIGN KEY IF NOT EXISTS Families_FamilySet (FamilySetID) REFERENCES FamilySets (FamilySetID)
    ON DELETE SET NULL,
  ADD CONSTRAINT Families_Folder FOREIGN KEY IF NOT EXISTS Families_Folder (FolderID) REFERENCES Folders (FolderID)
    ON DELETE SET NULL;

-- Detail values: one row per object with a column per column-stored field (added when the
-- field is defined), and one row per object and field for the fields kept as extras.
CREATE TABLE IF NOT EXISTS SubjectExtras (
  SubjectID INT NOT NULL,
  FieldID VARCHAR(64) NOT NULL,
  TextValue MEDIUMTEXT NULL,
  IntegerValue INT NULL,
  FloatValue DOUBLE NULL,
  DateValue DATETIME NULL,
  BlobValue MEDIUMBLOB NULL,
  PRIMARY KEY (SubjectID, FieldID),
  CONSTRAINT SubjectExtras_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS SubjectLabels (
  SubjectID INT NOT NULL,
  Label VARCHAR(255) NULL,
  KEY SubjectLabels_Subject (SubjectID),
  KEY SubjectLabels_Label (Label),
  CONSTRAINT SubjectLabels_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Type 0 (and above): an extra folder of the subject; -1: a relationship with its text.
CREATE TABLE IF NOT EXISTS SubjectFolders (
  SubjectID INT NOT NULL,
  FolderID INT NOT NULL,
  Type SMALLINT NOT NULL DEFAULT 0,
  Relationship VARCHAR(255) NULL,
  PRIMARY KEY (SubjectID, FolderID, Type),
  KEY SubjectFolders_Folder (FolderID),
  CONSTRAINT SubjectFolders_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID) ON DELETE CASCADE,
  CONSTRAINT SubjectFolders_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS FolderDetails (
  FolderID INT NOT NULL,
  PRIMARY KEY (FolderID),
  CONSTRAINT FolderDetails_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS FolderExtras (
  FolderID INT NOT NULL,
  FieldID VARCHAR(64) NOT NULL,
  TextValue MEDIUMTEXT NULL,
  IntegerValue INT NULL,
  FloatValue DOUBLE NULL,
  DateValue DATETIME NULL,
  BlobValue MEDIUMBLOB NULL,
  PRIMARY KEY (FolderID, FieldID),
  CONSTRAINT FolderExtras_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS FolderTags (
  FolderID INT NOT NULL,
  Tag VARCHAR(191) NOT NULL,
  PRIMARY KEY (FolderID, Tag),
  CONSTRAINT FolderTags_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS FamilyDetails (
  FamilyID INT NOT NULL,
  PRIMARY KEY (FamilyID),
  CONSTRAINT FamilyDetails_Family FOREIGN KEY (FamilyID) REFERENCES Families (FamilyID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS FamilyExtras (
  FamilyID INT NOT NULL,
  FieldID VARCHAR(64) NOT NULL,
  TextValue MEDIUMTEXT NULL,
  IntegerValue INT NULL,
  FloatValue DOUBLE NULL,
  DateValue DATETIME NULL,
  BlobValue MEDIUMBLOB NULL,
  PRIMARY KEY (FamilyID, FieldID),
  CONSTRAINT FamilyExtras_Family FOREIGN KEY (FamilyID) REFERENCES Families (FamilyID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS FamilyLabels (
  FamilyID INT NOT NULL,
  Label VARCHAR(255) NULL,
  KEY FamilyLabels_Family (FamilyID),
  KEY FamilyLabels_Label (Label),
  CONSTRAINT FamilyLabels_Family FOREIGN KEY (FamilyID) REFERENCES Families (FamilyID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS FamilyTags (
  FamilyID INT NOT NULL,
  Tag VARCHAR(191) NOT NULL,
  PRIMARY KEY (FamilyID, Tag),
  CONSTRAINT FamilyTags_Family FOREIGN KEY (FamilyID) REFERENCES Families (FamilyID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_bin;

CREATE TABLE IF NOT EXISTS FamilyMembers (
  FamilyID INT NOT NULL,
  SubjectID INT NULL,
  SortOrder INT NULL,
  Responsibility SMALLINT NULL,
  UNIQUE KEY FamilyMembers_Pair (FamilyID, SubjectID),
  KEY FamilyMembers_Subject (SubjectID),
  CONSTRAINT FamilyMembers_Family FOREIGN KEY (FamilyID) REFERENCES Families (FamilyID) ON DELETE CASCADE,
  CONSTRAINT FamilyMembers_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS FamilyFolders (
  FamilyID INT NOT NULL,
  FolderID INT NOT NULL,
  Type SMALLINT NOT NULL DEFAULT 0,
  PRIMARY KEY (FamilyID, FolderID, Type),
  KEY FamilyFolders_Folder (FolderID),
  CONSTRAINT FamilyFolders_Family FOREIGN KEY (FamilyID) REFERENCES Families (FamilyID) ON DELETE CASCADE,
  CONSTRAINT FamilyFolders_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- At most one row per image; an unmatched image has none. A removed subject, family or folder
-- takes its matches with it.
CREATE TABLE IF NOT EXISTS ImageMatches (
  ImageID INT NOT NULL,
  IsLocked SMALLINT NOT NULL DEFAULT 0,
  IsPrimary SMALLINT NOT NULL DEFAULT 0,
  SubjectID INT NULL,
  FamilyID INT NULL,
  FolderID INT NULL,
  Miscellaneous VARCHAR(255) NULL,
  PRIMARY KEY (ImageID),
  KEY ImageMatches_Subject (SubjectID),
  KEY ImageMatches_Family (FamilyID),
  KEY ImageMatches_Folder (FolderID),
  CONSTRAINT ImageMatches_Image FOREIGN KEY (ImageID) REFERENCES Images (ImageID) ON DELETE CASCADE,
  CONSTRAINT ImageMatches_Subject FOREIGN KEY (SubjectID) REFERENCES Subjects (SubjectID) ON DELETE CASCADE,
  CONSTRAINT ImageMatches_Family FOREIGN KEY (FamilyID) REFERENCES Families (FamilyID) ON DELETE CASCADE,
  CONSTRAINT ImageMatches_Folder FOREIGN KEY (FolderID) REFERENCES Folders (FolderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS JobSettings (
  JobID INT NOT NULL,
  KeyName VARCHAR(64) NOT NULL,
  TextValue TEXT NULL,
  PRIMARY KEY (JobID, KeyName),
  CONSTRAINT JobSettings_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The order items that removing a subject, family or folder deletes by.
CREATE TABLE IF NOT EXISTS OrderItems (
  OrderItemID INT NOT NULL AUTO_INCREMENT,
  PRIMARY KEY (OrderItemID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
ALTER TABLE OrderItems
  ADD COLUMN IF NOT EXISTS SubjectID INT NULL,
  ADD COLUMN IF NOT EXISTS FamilyID INT NULL,
  ADD COLUMN IF NOT EXISTS FolderID INT NULL,
  ADD KEY IF NOT EXISTS OrderItems_Subject (SubjectID),
  ADD KEY IF NOT EXISTS OrderItems_Family (FamilyID),
  ADD KEY IF NOT EXISTS OrderItems_Folder (FolderID);
