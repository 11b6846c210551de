-- Print queues of a job: the queues, their pack pages with owner, printer page, digital page,
-- objects, sheet, group or composite and texts, the stored queue sort, the digital delivery queue
-- and the printers that products go to. Removing a pack page takes all of its rows with it.
-- Object tables hold three kinds of row per page: the page's own object (IsDefault 1), list
-- members (IsDefault NULL, with a Sequence) and the marker of an empty list (IsDefault 0); the
-- unique (PackPageID, Sequence) is what the list statements' REPLACE relies on.

CREATE TABLE IF NOT EXISTS PackQueues (
  PackQueueID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  Sequence INT NOT NULL DEFAULT 0,
  Description VARCHAR(255) NULL,
  PackSetID INT NULL,
  PRIMARY KEY (PackQueueID),
  KEY PackQueues_Job (JobID, Sequence),
  CONSTRAINT PackQueues_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE PackPages
  ADD COLUMN IF NOT EXISTS JobID INT NULL,
  ADD COLUMN IF NOT EXISTS Layout VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS Item VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS IsHeld SMALLINT NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS Created DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
  ADD KEY IF NOT EXISTS PackPages_JobQueue (JobID, QueueID);
ALTER TABLE PackPages
  ADD CONSTRAINT PackPages_Job FOREIGN KEY IF NOT EXISTS PackPages_Job (JobID) REFERENCES Jobs (JobID)
    ON DELETE CASCADE;

CREATE TABLE IF NOT EXISTS PageOwners (
  PackPageID INT NOT NULL,
  CustomerID INT NULL,
  TicketID INT NULL,
  SubjectID INT NULL,
  FamilyID INT NULL,
  FolderID INT NULL,
  PRIMARY KEY (PackPageID),
  KEY PageOwners_Customer (CustomerID),
  KEY PageOwners_Subject (SubjectID),
  CONSTRAINT PageOwners_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Status -1 printed, 1 not printed.
CREATE TABLE IF NOT EXISTS PrinterPages (
  PackPageID INT NOT NULL,
  PageNumber INT NULL,
  CopiesRequired INT NOT NULL DEFAULT 0,
  Status SMALLINT NULL,
  PRIMARY KEY (PackPageID),
  CONSTRAINT PrinterPages_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS DigitalPages (
  DigitalPageID INT NOT NULL AUTO_INCREMENT,
  PackPageID INT NOT NULL,
  DPI INT NULL,
  Size1 INT NULL,
  Size2 INT NULL,
  Email VARCHAR(1024) NULL,
  Status SMALLINT NULL,
  PRIMARY KEY (DigitalPageID),
  UNIQUE KEY DigitalPages_Page (PackPageID),
  CONSTRAINT DigitalPages_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackPageSubjects (
  PackPageID INT NOT NULL,
  IsDefault SMALLINT NULL,
  Sequence INT NULL,
  SubjectID INT NULL,
  Pose VARCHAR(255) NULL,
  View VARCHAR(255) NULL,
  ImageID INT NULL,
  BackgroundID INT NULL,
  UNIQUE KEY PackPageSubjects_Place (PackPageID, Sequence),
  KEY PackPageSubjects_Subject (SubjectID),
  CONSTRAINT PackPageSubjects_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackPageFamilies (
  PackPageID INT NOT NULL,
  IsDefault SMALLINT NULL,
  Sequence INT NULL,
  FamilyID INT NULL,
  Pose VARCHAR(255) NULL,
  View VARCHAR(255) NULL,
  ImageID INT NULL,
  BackgroundID INT NULL,
  UNIQUE KEY PackPageFamilies_Place (PackPageID, Sequence),
  KEY PackPageFamilies_Family (FamilyID),
  CONSTRAINT PackPageFamilies_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackPageFolders (
  PackPageID INT NOT NULL,
  IsDefault SMALLINT NULL,
  Sequence INT NULL,
  FolderID INT NULL,
  Pose VARCHAR(255) NULL,
  View VARCHAR(255) NULL,
  ImageID INT NULL,
  BackgroundID INT NULL,
  UNIQUE KEY PackPageFolders_Place (PackPageID, Sequence),
  KEY PackPageFolders_Folder (FolderID),
  CONSTRAINT PackPageFolders_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackPageImages (
  PackPageID INT NOT NULL,
  IsDefault SMALLINT NULL,
  Sequence INT NULL,
  ImageID INT NULL,
  View VARCHAR(255) NULL,
  BackgroundID INT NULL,
  UNIQUE KEY PackPageImages_Place (PackPageID, Sequence),
  KEY PackPageImages_Image (ImageID),
  CONSTRAINT PackPageImages_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackPageSheets (
  PackPageID INT NOT NULL,
  FormNoAcross INT NULL,
  FormNoDown INT NULL,
  FormLandscape SMALLINT NULL,
  FormUnits INT NULL,
  FormExplicitSize SMALLINT NULL,
  FormWidth DOUBLE NULL,
  FormHeight DOUBLE NULL,
  FormGapVertical DOUBLE NULL,
  FormGapHorizontal DOUBLE NULL,
  FormMarginLeft DOUBLE NULL,
  FormMarginTop DOUBLE NULL,
  Flow INT NULL,
  PRIMARY KEY (PackPageID),
  CONSTRAINT PackPageSheets_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The page ids are bound as text, also when empty.
CREATE TABLE IF NOT EXISTS PackPageGroups (
  PackPageID INT NOT NULL,
  GroupPageID VARCHAR(64) NULL,
  Version VARCHAR(255) NULL,
  Specialize VARCHAR(255) NULL,
  SubjectID INT NULL,
  PRIMARY KEY (PackPageID),
  CONSTRAINT PackPageGroups_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackPageComposites (
  PackPageID INT NOT NULL,
  CompositePageID VARCHAR(64) NULL,
  Version VARCHAR(255) NULL,
  Specialize VARCHAR(255) NULL,
  SubjectID INT NULL,
  PRIMARY KEY (PackPageID),
  CONSTRAINT PackPageComposites_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Names keep their case, so that the program decides which of two names differing in case wins.
CREATE TABLE IF NOT EXISTS PackPageText (
  PackPageID INT NOT NULL,
  Name VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  Value TEXT NULL,
  UNIQUE KEY PackPageText_Name (PackPageID, Name),
  CONSTRAINT PackPageText_Page FOREIGN KEY (PackPageID) REFERENCES PackPages (PackPageID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackQueueSorts (
  JobID INT NOT NULL,
  Sort1Type SMALLINT NULL, Sort1By SMALLINT NULL, Sort1Field VARCHAR(255) NULL, Sort1Ascending SMALLINT NULL,
  Sort2Type SMALLINT NULL, Sort2By SMALLINT NULL, Sort2Field VARCHAR(255) NULL, Sort2Ascending SMALLINT NULL,
  Sort3Type SMALLINT NULL, Sort3By SMALLINT NULL, Sort3Field VARCHAR(255) NULL, Sort3Ascending SMALLINT NULL,
  Sort4Type SMALLINT NULL, Sort4By SMALLINT NULL, Sort4Field VARCHAR(255) NULL, Sort4Ascending SMALLINT NULL,
  PRIMARY KEY (JobID),
  CONSTRAINT PackQueueSorts_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per queued order; the unique Sequence keeps two workstations from taking one place.
ALTER TABLE DigitalDeliveryQueue
  ADD COLUMN IF NOT EXISTS Sequence INT NULL,
  ADD UNIQUE KEY IF NOT EXISTS DigitalDeliveryQueue_OrderOnce (OrderID),
  ADD UNIQUE KEY IF NOT EXISTS DigitalDeliveryQueue_Sequence (Sequence);

CREATE TABLE IF NOT EXISTS DigitalDeliveryComponents (
  DigitalDeliveryComponentID INT NOT NULL AUTO_INCREMENT,
  OrderComponentID INT NOT NULL,
  PRIMARY KEY (DigitalDeliveryComponentID),
  KEY DigitalDeliveryComponents_Component (OrderComponentID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Printers (
  PrinterID INT NOT NULL AUTO_INCREMENT,
  Name VARCHAR(255) NULL,
  PRIMARY KEY (PrinterID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PrinterFamilies (
  PrinterFamilyID INT NOT NULL AUTO_INCREMENT,
  Name VARCHAR(255) NULL,
  PRIMARY KEY (PrinterFamilyID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE Products
  ADD COLUMN IF NOT EXISTS ToPrinterID INT NULL,
  ADD COLUMN IF NOT EXISTS ToPrinterFamilyID INT NULL;

ALTER TABLE Customers
  ADD KEY IF NOT EXISTS Customers_Username (Username);
