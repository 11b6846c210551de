-- Retouch lists are read by date across all of a job's requests, and by image; order items are
-- identified by their key, which the order topic already indexes.
ALTER TABLE Retouches
  ADD KEY IF NOT EXISTS Retouches_Date (RetouchDate, RetouchID),
  ADD KEY IF NOT EXISTS Retouches_Image (ImageID);
