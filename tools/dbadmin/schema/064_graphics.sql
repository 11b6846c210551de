-- Graphics of a job, one row per picture content: adding a picture whose key the job already holds
-- answers the existing row through the unique key. Bitmap is the draft copy of a bitmap graphic,
-- Vector the stored form of a vector graphic; the full bitmap lives in the auxiliary cache or in
-- the source file. Keys are compared byte for byte: they differ by letter case.
CREATE TABLE IF NOT EXISTS Graphics (
  GraphicID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  GraphicKey CHAR(22) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  Bitmap LONGBLOB NULL,
  Vector LONGBLOB NULL,
  MaskColor INT NULL,
  MaskBitmap LONGBLOB NULL,
  Name VARCHAR(255) NOT NULL DEFAULT '',
  Source VARCHAR(1024) NOT NULL DEFAULT '',
  PRIMARY KEY (GraphicID),
  UNIQUE KEY Graphics_JobKey (JobID, GraphicKey),
  CONSTRAINT Graphics_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ICC profiles stored with a job, once per content (the key is the digest of the bytes).
CREATE TABLE IF NOT EXISTS ColorProfiles (
  ColorProfileID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  ColorProfileKey CHAR(22) CHARACTER SET ascii COLLATE ascii_bin NOT NULL,
  Image LONGBLOB NULL,
  PRIMARY KEY (ColorProfileID),
  UNIQUE KEY ColorProfiles_JobKey (JobID, ColorProfileKey),
  CONSTRAINT ColorProfiles_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The colour setting of each image type of a job: a colour space number, or a stored profile
-- (ColorSpace NULL), or colour management off (-1).
CREATE TABLE IF NOT EXISTS ImageDefaultColors (
  JobID INT NOT NULL,
  ImageType SMALLINT NOT NULL,
  ColorSpace SMALLINT NULL,
  ColorProfileID INT NULL,
  PRIMARY KEY (JobID, ImageType),
  CONSTRAINT ImageDefaultColors_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
