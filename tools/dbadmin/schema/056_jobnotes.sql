-- The job's free-text notes; NULL for none.
ALTER TABLE Jobs
  ADD COLUMN IF NOT EXISTS Notes MEDIUMTEXT NULL;
