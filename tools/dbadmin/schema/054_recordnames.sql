-- The names the find dialogs list beside a record: an image's name, its subject's folder and the
-- folder's name.
ALTER TABLE Images ADD COLUMN IF NOT EXISTS Name VARCHAR(255) NOT NULL DEFAULT '';
ALTER TABLE Folders ADD COLUMN IF NOT EXISTS Name VARCHAR(255) NOT NULL DEFAULT '';
ALTER TABLE Subjects ADD COLUMN IF NOT EXISTS FolderID INT NULL;
