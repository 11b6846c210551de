-- The companion database that holds the pictures of every job without a cache file: named after
-- this database with "_aux" appended, with the cache file's tables, whose key columns drop the
-- "Ext" prefix and whose ImageSizes rows say which job they belong to.
SET @velmora_aux = CONCAT('`', REPLACE(CONCAT(DATABASE(), '_aux'), '`', '``'), '`');

SET @velmora_sql = CONCAT('CREATE DATABASE IF NOT EXISTS ', @velmora_aux, ' DEFAULT CHARACTER SET utf8mb4');
PREPARE velmora_stmt FROM @velmora_sql;
EXECUTE velmora_stmt;

SET @velmora_sql = CONCAT('CREATE TABLE IF NOT EXISTS ', @velmora_aux, '.ImageSizes (',
  'ImageSizeID INT NOT NULL AUTO_INCREMENT, JobID INT NOT NULL, Type SMALLINT NOT NULL, ',
  'Size INT UNSIGNED NOT NULL, Quality INT UNSIGNED NOT NULL, PRIMARY KEY (ImageSizeID), ',
  'UNIQUE KEY ImageSizes_JobTypeSize (JobID, Type, Size)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4');
PREPARE velmora_stmt FROM @velmora_sql;
EXECUTE velmora_stmt;

SET @velmora_sql = CONCAT('CREATE TABLE IF NOT EXISTS ', @velmora_aux, '.Images (',
  'ImageID INT UNSIGNED NOT NULL, Filename VARCHAR(255) NOT NULL, Size INT UNSIGNED NOT NULL, ',
  'Quality INT UNSIGNED NOT NULL, Image LONGBLOB NOT NULL, PRIMARY KEY (ImageID, Size), KEY Images_Size (Size)) ',
  'ENGINE=InnoDB DEFAULT CHARSET=utf8mb4');
PREPARE velmora_stmt FROM @velmora_sql;
EXECUTE velmora_stmt;

SET @velmora_sql = CONCAT('CREATE TABLE IF NOT EXISTS ', @velmora_aux, '.Backgrounds (',
  'BackgroundID INT UNSIGNED NOT NULL, Filename VARCHAR(255) NOT NULL, Image LONGBLOB NOT NULL, ',
  'PRIMARY KEY (BackgroundID)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4');
PREPARE velmora_stmt FROM @velmora_sql;
EXECUTE velmora_stmt;

SET @velmora_sql = CONCAT('CREATE TABLE IF NOT EXISTS ', @velmora_aux, '.Masks (',
  'MaskID INT UNSIGNED NOT NULL, Filename VARCHAR(255) NOT NULL, Image LONGBLOB NOT NULL, ',
  'PRIMARY KEY (MaskID)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4');
PREPARE velmora_stmt FROM @velmora_sql;
EXECUTE velmora_stmt;

SET @velmora_sql = CONCAT('CREATE TABLE IF NOT EXISTS ', @velmora_aux, '.Graphics (',
  'GraphicID INT UNSIGNED NOT NULL, Filename VARCHAR(255) NOT NULL, Bitmap LONGBLOB NULL, ',
  'Vector LONGBLOB NULL, Mask LONGBLOB NULL, PRIMARY KEY (GraphicID)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4');
PREPARE velmora_stmt FROM @velmora_sql;
EXECUTE velmora_stmt;

DEALLOCATE PREPARE velmora_stmt;
