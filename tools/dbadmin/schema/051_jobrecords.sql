-- The job's record tables with the columns that the job lifecycle and the job-wide look-ups use
-- (keys, the job each record belongs to, the links deleted with a job). The topics add their own
-- columns to these tables with ALTER TABLE in later files. Deleting a job removes its records
-- through the foreign keys.
CREATE TABLE IF NOT EXISTS Folders (
  FolderID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  PRIMARY KEY (FolderID),
  CONSTRAINT Folders_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Families (
  FamilyID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  PRIMARY KEY (FamilyID),
  CONSTRAINT Families_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Images (
  ImageID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  ImageKey VARCHAR(22) NULL,
  Type SMALLINT NOT NULL DEFAULT -2,
  Path VARCHAR(1024) NULL,
  PRIMARY KEY (ImageID),
  UNIQUE KEY Images_ImageKey (ImageKey),
  CONSTRAINT Images_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Subjects (
  SubjectID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  SubjectKey VARCHAR(22) NULL,
  PRIMARY KEY (SubjectID),
  UNIQUE KEY Subjects_SubjectKey (SubjectKey),
  CONSTRAINT Subjects_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Orders (
  OrderID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  OrderKey VARCHAR(22) NOT NULL,
  PRIMARY KEY (OrderID),
  UNIQUE KEY Orders_OrderKey (OrderKey),
  CONSTRAINT Orders_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PreOrders (
  PreOrderID INT NOT NULL AUTO_INCREMENT,
  SubjectID INT NULL,
  FamilyID INT NULL,
  FolderID INT NULL,
  PRIMARY KEY (PreOrderID),
  KEY PreOrders_Subject (SubjectID),
  KEY PreOrders_Family (FamilyID),
  KEY PreOrders_Folder (FolderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
