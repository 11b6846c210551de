-- What a job's price list, payments and transferred pre-orders need of tables older schemas made
-- without them. OldType tells a package row from a pack price (1) and the composite (2) and
-- traditional (3) group prices; HasPaid NULL means "as the job's pre-paid default".
ALTER TABLE Packages
  ADD COLUMN IF NOT EXISTS OldType INT NULL;
ALTER TABLE Offers
  ADD COLUMN IF NOT EXISTS Description VARCHAR(255) NULL;
ALTER TABLE PreOrders
  ADD COLUMN IF NOT EXISTS HasPaid TINYINT NULL,
  ADD COLUMN IF NOT EXISTS Comment TEXT NULL,
  ADD COLUMN IF NOT EXISTS PreOrderSetID INT NULL;
