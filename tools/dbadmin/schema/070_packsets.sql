-- Pack sets: the global sets (JobID NULL) that every job's queues offer, and their includes in
-- order. The program reads them only; they are set up by the lab.
CREATE TABLE IF NOT EXISTS PackSets (
  PackSetID INT NOT NULL AUTO_INCREMENT,
  Sequence INT NOT NULL DEFAULT 0,
  Description VARCHAR(255) NULL,
  JobID INT NULL,
  PRIMARY KEY (PackSetID),
  KEY PackSets_Sequence (JobID, Sequence),
  CONSTRAINT PackSets_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackSetIncludes (
  PackSetID INT NOT NULL,
  Sequence INT NOT NULL,
  Layout VARCHAR(255) NULL,
  Description VARCHAR(255) NULL,
  KeyCode VARCHAR(64) NULL,
  PRIMARY KEY (PackSetID, Sequence),
  CONSTRAINT PackSetIncludes_Set FOREIGN KEY (PackSetID) REFERENCES PackSets (PackSetID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
