-- The order topic: offers with their packages and products, the prices of packages, customers,
-- orders with their items, components, images, texts, identification and status rows, surcharges
-- and taxes, pre-orders and order sets, retouch requests and identified look-ups, with the stored
-- functions their statements call. Key columns compare byte for byte (utf8mb4_bin), as the
-- program's caches do. Tables that other topics own are made here in the least form these
-- statements need, for their topics to extend.

ALTER TABLE Seasons
  ADD COLUMN IF NOT EXISTS SeasonKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  ADD UNIQUE KEY IF NOT EXISTS Seasons_Key (SeasonKey);
ALTER TABLE Workspaces
  ADD COLUMN IF NOT EXISTS WorkspaceKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  ADD UNIQUE KEY IF NOT EXISTS Workspaces_Key (WorkspaceKey);
ALTER TABLE Accounts
  ADD COLUMN IF NOT EXISTS AccountKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  ADD UNIQUE KEY IF NOT EXISTS Accounts_Key (AccountKey);

CREATE TABLE IF NOT EXISTS Currencies (
  Code VARCHAR(8) NOT NULL,
  Description VARCHAR(255) NULL,
  PRIMARY KEY (Code)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- An offer is one by its key. Two offers may share a code: were the code unique, storing one
-- offer would update the other's row and hang its packages there.
ALTER TABLE Offers
  ADD COLUMN IF NOT EXISTS OfferKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  ADD COLUMN IF NOT EXISTS Currency VARCHAR(8) NULL,
  ADD UNIQUE KEY IF NOT EXISTS Offers_Key (OfferKey),
  DROP INDEX IF EXISTS Offers_Code,
  ADD KEY IF NOT EXISTS Offers_CodeOnly (Code);

-- A product row outlives the offers that list it; Code and Target are the lab's own and are not
-- overwritten when an offer is stored again.
CREATE TABLE IF NOT EXISTS Products (
  ProductID INT NOT NULL AUTO_INCREMENT,
  ProductKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  Code VARCHAR(64) NULL,
  Description VARCHAR(255) NULL,
  Type INT NULL,
  UserType SMALLINT UNSIGNED NULL,
  SubType VARCHAR(64) NULL,
  VersionCode VARCHAR(64) NULL,
  Target INT NULL,
  TemplateKey VARCHAR(255) NULL,
  Specialize TEXT NULL,
  PRIMARY KEY (ProductID),
  UNIQUE KEY Products_Key (ProductKey)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Packages (
  PackageID INT NOT NULL AUTO_INCREMENT,
  OfferID INT NULL,
  PackageKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  Code VARCHAR(64) NULL,
  Name VARCHAR(255) NULL,
  Sequence INT NOT NULL DEFAULT 0,
  PRIMARY KEY (PackageID),
  UNIQUE KEY Packages_Key (PackageKey),
  KEY Packages_OfferCode (OfferID, Code),
  CONSTRAINT Packages_Offer FOREIGN KEY (OfferID) REFERENCES Offers (OfferID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A package's lines by position from 0.
CREATE TABLE IF NOT EXISTS PackageProducts (
  PackageID INT NOT NULL,
  Sequence INT NOT NULL,
  ProductID INT NULL,
  Target SMALLINT UNSIGNED NULL,
  Copies SMALLINT UNSIGNED NOT NULL DEFAULT 0,
  DigitalDPI SMALLINT UNSIGNED NULL,
  PRIMARY KEY (PackageID, Sequence),
  KEY PackageProducts_Product (ProductID),
  CONSTRAINT PackageProducts_Package FOREIGN KEY (PackageID) REFERENCES Packages (PackageID) ON DELETE CASCADE,
  CONSTRAINT PackageProducts_Product FOREIGN KEY (ProductID) REFERENCES Products (ProductID) ON DELETE SET NULL
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- A job's price list; the price row without a list is the package's price for every job whose
-- list is NULL.
CREATE TABLE IF NOT EXISTS PriceLists (
  PriceListID INT NOT NULL AUTO_INCREMENT,
  Code VARCHAR(64) NULL,
  PRIMARY KEY (PriceListID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS PackagePrices (
  PackagePriceID INT NOT NULL AUTO_INCREMENT,
  PackageID INT NOT NULL,
  PriceListID INT NULL,
  Price DECIMAL(19,4) NOT NULL DEFAULT 0,
  PRIMARY KEY (PackagePriceID),
  KEY PackagePrices_Package (PackageID, PriceListID),
  CONSTRAINT PackagePrices_Package FOREIGN KEY (PackageID) REFERENCES Packages (PackageID) ON DELETE CASCADE,
  CONSTRAINT PackagePrices_List FOREIGN KEY (PriceListID) REFERENCES PriceLists (PriceListID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE Jobs
  ADD COLUMN IF NOT EXISTS PriceListID INT NULL;

CREATE TABLE IF NOT EXISTS Customers (
  CustomerID INT NOT NULL AUTO_INCREMENT,
  CustomerKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  JobID INT NULL,
  Username VARCHAR(255) NULL,
  Email VARCHAR(255) NULL,
  Lastname VARCHAR(255) NULL,
  Firstname VARCHAR(255) NULL,
  PRIMARY KEY (CustomerID),
  UNIQUE KEY Customers_Key (CustomerKey),
  KEY Customers_JobUser (JobID, Username),
  CONSTRAINT Customers_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS Tickets (
  TicketID INT NOT NULL AUTO_INCREMENT,
  JobID INT NULL,
  TicketKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  PRIMARY KEY (TicketID),
  KEY Tickets_Key (TicketKey),
  CONSTRAINT Tickets_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ----- orders ------------------------------------------------------------------------------
ALTER TABLE Orders
  MODIFY COLUMN OrderKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  ADD COLUMN IF NOT EXISTS OrderDate DATETIME NULL,
  ADD COLUMN IF NOT EXISTS Source INT NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS CustomerID INT NULL,
  ADD COLUMN IF NOT EXISTS Language VARCHAR(16) NULL,
  ADD COLUMN IF NOT EXISTS ProductsCost DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS OptionsCost DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS Discount DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS Deductions DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS PostageCost DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS Surcharge DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS Tax DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS TaxIncluded DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS CcSurcharge DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS Currency VARCHAR(8) NULL,
  ADD COLUMN IF NOT EXISTS Lastname VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS Firstname VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS Address VARCHAR(1024) NULL,
  ADD COLUMN IF NOT EXISTS City VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS State VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS Postal VARCHAR(64) NULL,
  ADD COLUMN IF NOT EXISTS Country VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS CountryCode VARCHAR(8) NULL,
  ADD COLUMN IF NOT EXISTS DeliveryOptionCode VARCHAR(64) NULL,
  ADD COLUMN IF NOT EXISTS Email VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS Notes TEXT NULL,
  ADD COLUMN IF NOT EXISTS Paid SMALLINT NOT NULL DEFAULT 0,
  ADD COLUMN IF NOT EXISTS PmtMethod VARCHAR(64) NULL,
  ADD COLUMN IF NOT EXISTS PmtReference VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS PmtCcType VARCHAR(64) NULL,
  ADD COLUMN IF NOT EXISTS PmtCcNumber VARCHAR(64) NULL,
  ADD COLUMN IF NOT EXISTS PmtAmount DOUBLE NULL,
  ADD COLUMN IF NOT EXISTS PmtCurrency VARCHAR(8) NULL,
  ADD COLUMN IF NOT EXISTS PmtFailureReason VARCHAR(1024) NULL,
  ADD COLUMN IF NOT EXISTS Existence SMALLINT NOT NULL DEFAULT 0,
  ADD KEY IF NOT EXISTS Orders_Customer (CustomerID);

CREATE TABLE IF NOT EXISTS OrderReadNotes (
  OrderReadNoteID INT NOT NULL AUTO_INCREMENT,
  OrderID INT NOT NULL,
  ReadAt DATETIME NULL,
  ReadBy VARCHAR(255) NULL,
  PRIMARY KEY (OrderReadNoteID),
  CONSTRAINT OrderReadNotes_Order FOREIGN KEY (OrderID) REFERENCES Orders (OrderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS OrderSurcharges (
  OrderSurchargeID INT NOT NULL AUTO_INCREMENT,
  OrderID INT NOT NULL,
  Code VARCHAR(64) NOT NULL,
  Amount DOUBLE NULL,
  PRIMARY KEY (OrderSurchargeID),
  CONSTRAINT OrderSurcharges_Order FOREIGN KEY (OrderID) REFERENCES Orders (OrderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS OrderTaxes (
  OrderTaxID INT NOT NULL AUTO_INCREMENT,
  OrderID INT NOT NULL,
  Type VARCHAR(64) NOT NULL,
  TaxRate DOUBLE NULL,
  ExTaxAmount DOUBLE NULL,
  TaxAmount DOUBLE NULL,
  PRIMARY KEY (OrderTaxID),
  CONSTRAINT OrderTaxes_Order FOREIGN KEY (OrderID) REFERENCES Orders (OrderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE OrderItems
  ADD COLUMN IF NOT EXISTS OrderID INT NULL,
  ADD COLUMN IF NOT EXISTS OrderItemKey VARCHAR(64) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  ADD COLUMN IF NOT EXISTS PreOrderID INT NULL,
  ADD COLUMN IF NOT EXISTS TicketID INT NULL,
  ADD COLUMN IF NOT EXISTS JobID INT NULL,
  ADD COLUMN IF NOT EXISTS PackageID INT NULL,
  ADD COLUMN IF NOT EXISTS PackageQualifier VARCHAR(255) NULL,
  ADD COLUMN IF NOT EXISTS PackageOptions TEXT NULL,
  ADD COLUMN IF NOT EXISTS Copies INT NULL,
  ADD COLUMN IF NOT EXISTS Cost DOUBLE NULL,
  ADD UNIQUE KEY IF NOT EXISTS OrderItems_Key (OrderItemKey),
  ADD KEY IF NOT EXISTS OrderItems_Order (OrderID),
  ADD KEY IF NOT EXISTS OrderItems_PreOrder (PreOrderID);
ALTER TABLE OrderItems
  ADD CONSTRAINT OrderItems_Order FOREIGN KEY IF NOT EXISTS OrderItems_Order (OrderID) REFERENCES Orders (OrderID)
    ON DELETE CASCADE;

CREATE TABLE IF NOT EXISTS OrderComponents (
  OrderComponentID INT NOT NULL AUTO_INCREMENT,
  OrderItemID INT NOT NULL,
  ProductID INT NULL,
  ProductOptions TEXT NULL,
  TemplateCode VARCHAR(255) NULL,
  Copies INT NULL,
  DigitalDPI INT NULL,
  Status INT NOT NULL DEFAULT 0,
  PRIMARY KEY (OrderComponentID),
  KEY OrderComponents_Product (ProductID),
  CONSTRAINT OrderComponents_Item FOREIGN KEY (OrderItemID) REFERENCES OrderItems (OrderItemID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS OrderComponentImages (
  OrderComponentImageID INT NOT NULL AUTO_INCREMENT,
  OrderComponentID INT NOT NULL,
  Sequence INT NULL,
  ImageID INT NULL,
  BackgroundID INT NULL,
  PRIMARY KEY (OrderComponentImageID),
  CONSTRAINT OrderComponentImages_Component FOREIGN KEY (OrderComponentID)
    REFERENCES OrderComponents (OrderComponentID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Names keep their case, so that the program decides which of two names differing in case wins.
CREATE TABLE IF NOT EXISTS OrderItemText (
  OrderItemID INT NOT NULL,
  Name VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NULL,
  Value TEXT NULL,
  UNIQUE KEY OrderItemText_Name (OrderItemID, Name),
  CONSTRAINT OrderItemText_Item FOREIGN KEY (OrderItemID) REFERENCES OrderItems (OrderItemID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS OrderItemIdentifyStatus (
  OrderItemID INT NOT NULL,
  Status INT NULL,
  PRIMARY KEY (OrderItemID),
  CONSTRAINT OrderItemIdentifyStatus_Item FOREIGN KEY (OrderItemID) REFERENCES OrderItems (OrderItemID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS OrderItemIdentifyContacts (
  OrderItemID INT NOT NULL,
  Name VARCHAR(255) NULL,
  Phone VARCHAR(64) NULL,
  Email VARCHAR(255) NULL,
  Notes TEXT NULL,
  KEY OrderItemIdentifyContacts_Item (OrderItemID),
  CONSTRAINT OrderItemIdentifyContacts_Item FOREIGN KEY (OrderItemID) REFERENCES OrderItems (OrderItemID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS OrderItemIdentifySubjects (
  OrderItemID INT NOT NULL,
  Lastname VARCHAR(255) NULL,
  Firstname VARCHAR(255) NULL,
  ID VARCHAR(255) NULL,
  Folder VARCHAR(255) NULL,
  Extra TEXT NULL,
  KEY OrderItemIdentifySubjects_Item (OrderItemID),
  CONSTRAINT OrderItemIdentifySubjects_Item FOREIGN KEY (OrderItemID) REFERENCES OrderItems (OrderItemID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS OrderItemIdentifyFamilies (
  OrderItemID INT NOT NULL,
  Name VARCHAR(255) NULL,
  Members TEXT NULL,
  ID VARCHAR(255) NULL,
  Folder VARCHAR(255) NULL,
  Extra TEXT NULL,
  KEY OrderItemIdentifyFamilies_Item (OrderItemID),
  CONSTRAINT OrderItemIdentifyFamilies_Item FOREIGN KEY (OrderItemID) REFERENCES OrderItems (OrderItemID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS OrderItemIdentifyFolders (
  OrderItemID INT NOT NULL,
  Name VARCHAR(255) NULL,
  ID VARCHAR(255) NULL,
  Folder VARCHAR(255) NULL,
  Extra TEXT NULL,
  KEY OrderItemIdentifyFolders_Item (OrderItemID),
  CONSTRAINT OrderItemIdentifyFolders_Item FOREIGN KEY (OrderItemID) REFERENCES OrderItems (OrderItemID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ----- pre-orders --------------------------------------------------------------------------
CREATE TABLE IF NOT EXISTS PreOrderSets (
  PreOrderSetID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  Name VARCHAR(255) NULL,
  PRIMARY KEY (PreOrderSetID),
  CONSTRAINT PreOrderSets_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

ALTER TABLE PreOrders
  ADD COLUMN IF NOT EXISTS PreOrderSetID INT NULL,
  ADD COLUMN IF NOT EXISTS CustomerID INT NULL,
  ADD COLUMN IF NOT EXISTS Processed TINYINT NOT NULL DEFAULT 0,
  ADD KEY IF NOT EXISTS PreOrders_Set (PreOrderSetID);
ALTER TABLE PreOrders
  ADD CONSTRAINT PreOrders_Set FOREIGN KEY IF NOT EXISTS PreOrders_Set (PreOrderSetID) REFERENCES PreOrderSets (PreOrderSetID)
    ON DELETE CASCADE;

CREATE TABLE IF NOT EXISTS PreOrderItems (
  PreOrderID INT NOT NULL,
  Sequence INT NOT NULL,
  PackageCode VARCHAR(64) NULL,
  Options TEXT NULL,
  Copies INT NULL,
  PRIMARY KEY (PreOrderID, Sequence),
  CONSTRAINT PreOrderItems_PreOrder FOREIGN KEY (PreOrderID) REFERENCES PreOrders (PreOrderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ----- retouch requests and identified look-ups --------------------------------------------
CREATE TABLE IF NOT EXISTS Retouches (
  RetouchID INT NOT NULL AUTO_INCREMENT,
  OrderID INT NULL,
  RetouchDate DATETIME NULL,
  ProductID INT NULL,
  ImageID INT NULL,
  SubjectID INT NULL,
  FamilyID INT NULL,
  FolderID INT NULL,
  IsPending TINYINT NULL,
  Status INT NOT NULL DEFAULT 0,
  LockedAt DATETIME NULL,
  LockedBy VARCHAR(255) NULL,
  LockCode VARCHAR(255) NULL,
  CompletedAt DATETIME NULL,
  CompletedBy VARCHAR(255) NULL,
  PRIMARY KEY (RetouchID),
  UNIQUE KEY Retouches_Request (OrderID, ProductID, SubjectID, FamilyID),
  KEY Retouches_Subject (SubjectID),
  KEY Retouches_Family (FamilyID),
  KEY Retouches_Folder (FolderID),
  CONSTRAINT Retouches_Order FOREIGN KEY (OrderID) REFERENCES Orders (OrderID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS IdentifiedLookups (
  IdentifiedLookupID INT NOT NULL AUTO_INCREMENT,
  JobID INT NOT NULL,
  IdentifyKey VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin NOT NULL,
  Signature VARCHAR(255) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin AS (IdentifyKey) VIRTUAL,
  SubjectID INT NULL,
  FamilyID INT NULL,
  FolderID INT NULL,
  PRIMARY KEY (IdentifiedLookupID),
  UNIQUE KEY IdentifiedLookups_Key (JobID, IdentifyKey),
  CONSTRAINT IdentifiedLookups_Job FOREIGN KEY (JobID) REFERENCES Jobs (JobID) ON DELETE CASCADE
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ----- tables of other topics, in the least form the order statements need -----------------
CREATE TABLE IF NOT EXISTS PackPages (
  PackPageID INT NOT NULL AUTO_INCREMENT,
  QueueID INT NULL,
  OrderComponentID INT NULL,
  PRIMARY KEY (PackPageID),
  KEY PackPages_Component (OrderComponentID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS DigitalDeliveryQueue (
  DigitalDeliveryQueueID INT NOT NULL AUTO_INCREMENT,
  OrderID INT NULL,
  PRIMARY KEY (DigitalDeliveryQueueID),
  KEY DigitalDeliveryQueue_Order (OrderID)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ----- stored functions --------------------------------------------------------------------
CREATE FUNCTION IF NOT EXISTS JobOfferID(job INT) RETURNS INT
  NOT DETERMINISTIC READS SQL DATA
  RETURN (SELECT OfferID FROM Jobs WHERE JobID = job);

CREATE FUNCTION IF NOT EXISTS JobPriceListID(job INT) RETURNS INT
  NOT DETERMINISTIC READS SQL DATA
  RETURN (SELECT PriceListID FROM Jobs WHERE JobID = job);

-- n times the package's price in the list (the row without list when the list is NULL); NULL
-- when the package has no such price.
CREATE FUNCTION IF NOT EXISTS PackageSellPrice(package INT, list INT, n INT) RETURNS DECIMAL(19,4)
  NOT DETERMINISTIC READS SQL DATA
  RETURN (SELECT Price * n FROM PackagePrices
          WHERE PackageID = package AND (PriceListID = list OR (list IS NULL AND PriceListID IS NULL))
          ORDER BY PackagePriceID LIMIT 1);

-- The content of the options text's group for the product type, empty without one.
CREATE FUNCTION IF NOT EXISTS ExtractProductOption(options TEXT, type INT) RETURNS TEXT CHARSET utf8mb4
  DETERMINISTIC NO SQL
BEGIN
  DECLARE tag VARCHAR(16) DEFAULT ELT(type, 'portrait', 'composite', 'group');
  DECLARE opening INT;
  DECLARE closing INT;
  IF tag IS NULL OR options IS NULL THEN
    RETURN '';
  END IF;
  SET opening = LOCATE(CONCAT('<', tag, '>'), options);
  IF opening = 0 THEN
    RETURN '';
  END IF;
  SET opening = opening + CHAR_LENGTH(tag) + 2;
  SET closing = LOCATE(CONCAT('</', tag, '>'), options, opening);
  IF closing = 0 THEN
    RETURN '';
  END IF;
  RETURN SUBSTRING(options, opening, closing - opening);
END;

-- The subject's label, else its key.
CREATE FUNCTION IF NOT EXISTS SubjectIdentity(subject INT) RETURNS VARCHAR(255) CHARSET utf8mb4
  NOT DETERMINISTIC READS SQL DATA
  RETURN COALESCE(NULLIF((SELECT Label FROM SubjectLabels WHERE SubjectID = subject LIMIT 1), ''),
                  (SELECT SubjectKey FROM Subjects WHERE SubjectID = subject));

-- The price of an object's pre-orders in a set (NULL: the pre-orders without a set): each item's
-- package, found by code in the job's offer, at the job's price list for the item's copies.
CREATE FUNCTION IF NOT EXISTS SubjectPreOrderSetPrice(subject INT, preOrderSet INT) RETURNS DECIMAL(19,4)
  NOT DETERMINISTIC READS SQL DATA
  RETURN (SELECT SUM(PackageSellPrice(
                   (SELECT pk.PackageID FROM Packages pk
                    WHERE pk.OfferID = JobOfferID(s.JobID) AND pk.Code = pi.PackageCode
                    ORDER BY pk.Sequence, pk.PackageID LIMIT 1),
                   JobPriceListID(s.JobID), pi.Copies))
          FROM PreOrders po INNER JOIN PreOrderItems pi USING (PreOrderID)
          INNER JOIN Subjects s ON s.SubjectID = po.SubjectID
          WHERE po.SubjectID = subject
            AND (po.PreOrderSetID = preOrderSet OR (preOrderSet IS NULL AND po.PreOrderSetID IS NULL)));

CREATE FUNCTION IF NOT EXISTS FamilyPreOrderSetPrice(family INT, preOrderSet INT) RETURNS DECIMAL(19,4)
  NOT DETERMINISTIC READS SQL DATA
  RETURN (SELECT SUM(PackageSellPrice(
                   (SELECT pk.PackageID FROM Packages pk
                    WHERE pk.OfferID = JobOfferID(f.JobID) AND pk.Code = pi.PackageCode
                    ORDER BY pk.Sequence, pk.PackageID LIMIT 1),
                   JobPriceListID(f.JobID), pi.Copies))
          FROM PreOrders po INNER JOIN PreOrderItems pi USING (PreOrderID)
          INNER JOIN Families f ON f.FamilyID = po.FamilyID
          WHERE po.FamilyID = family
            AND (po.PreOrderSetID = preOrderSet OR (preOrderSet IS NULL AND po.PreOrderSetID IS NULL)));

CREATE FUNCTION IF NOT EXISTS FolderPreOrderSetPrice(folder INT, preOrderSet INT) RETURNS DECIMAL(19,4)
  NOT DETERMINISTIC READS SQL DATA
  RETURN (SELECT SUM(PackageSellPrice(
                   (SELECT pk.PackageID FROM Packages pk
                    WHERE pk.OfferID = JobOfferID(g.JobID) AND pk.Code = pi.PackageCode
                    ORDER BY pk.Sequence, pk.PackageID LIMIT 1),
                   JobPriceListID(g.JobID), pi.Copies))
          FROM PreOrders po INNER JOIN PreOrderItems pi USING (PreOrderID)
          INNER JOIN Folders g ON g.FolderID = po.FolderID
          WHERE po.FolderID = folder
            AND (po.PreOrderSetID = preOrderSet OR (preOrderSet IS NULL AND po.PreOrderSetID IS NULL)));
