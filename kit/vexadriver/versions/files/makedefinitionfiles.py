#!/usr/bin/python3
"""Writes the definition files the order kit ships for protocol versions 4.5 and 4.2.

    makedefinitionfiles.py [folder]      (default: this script's folder)

The files are plain text with CR LF line ends. Their sizes are fixed because the minilab's
server and existing installations compare them; every file is padded to its size with comment
lines, which no reader interprets.
"""

import os
import sys

NAMES = [
    (1, 'Logo1Number'),
    (2, 'Logo1FileName'),
    (3, 'Logo1Description'),
    (5, 'DealerName'),
    (6, 'DealerNumber'),
    (7, 'DefaultLanguage'),
    (9, 'PrintAspectRatioPAR'),
    (10, 'APSFIDNumber'),
    (11, 'BatchNumber'),
    (12, 'CartridgeMagazineSplicerNumber'),
    (13, 'CartridgeNumber'),
    (14, 'EnvelopeCodeNumber1'),
    (15, 'EnvelopeCodeNumber2'),
    (16, 'EnvelopeCodeNumber3'),
    (17, 'FilmRollDXCode'),
    (18, 'EnvelopeNumber'),
    (19, 'MachineType'),
    (20, 'ErrorCode'),
    (21, 'FIDNumber'),
    (22, 'FrameType'),
    (23, 'PrintsGoodAllFormats'),
    (24, 'DisplayCartridgeFlag'),
    (25, 'DigitalImageResolution'),
    (26, 'LocalProductCode'),
    (27, 'MachineNumber'),
    (28, 'DigitalImageFormat'),
    (29, 'MixedOrders'),
    (30, 'NumberOfFrames'),
    (31, 'NumberOfExposures'),
    (32, 'NumberOfOrders'),
    (34, 'NumberOfStrips'),
    (35, 'NumberOfFilmRolls'),
    (36, 'OperatingTime'),
    (37, 'OperatorNumber'),
    (38, 'PaperManufacturer'),
    (39, 'PaperSurface'),
    (40, 'PrintLength'),
    (41, 'PrintWidth'),
    (43, 'PrintsRequested'),
    (44, 'ProductCode'),
    (45, 'PrintsRejectedAllFormats'),
    (47, 'PrintsMadeoverAllFormats'),
    (48, 'ImageID'),
    (49, 'RunTime'),
    (51, 'SingleUseIndicatorFlag'),
    (52, 'SkippedFrame'),
    (53, 'SoftwareVersion'),
    (54, 'PriceString'),
    (55, 'SpecialHandling'),
    (56, 'SpecialInfomation'),
    (57, 'SpecialPromotion'),
    (59, 'TotalErrors'),
    (60, 'UniversalProductCode'),
    (63, 'CouponDescription'),
    (64, 'PackageCode'),
    (65, 'PackageTitle'),
    (66, 'PackageDescription'),
    (67, 'FilmProductClassNumber'),
    (68, 'FilmSpecifierNumber'),
    (69, 'OperatorName'),
    (70, 'FrameDXCode'),
    (71, 'BatchName'),
    (72, 'CreationDateAndTime'),
    (73, 'FilmSizeWidth'),
    (74, 'FilmCategory'),
    (75, 'FilmProcess'),
    (79, 'ProcessPriority'),
    (80, 'ProofingStatusFlag'),
    (81, 'ProofingEnabledFlag'),
    (82, 'WorkCompletionFlag'),
    (84, 'CustomerNumberDealer'),
    (86, 'LeaderPresentFlag'),
    (87, 'BatchAttachedFlag'),
    (88, 'PrintPlaceHolderFlag'),
    (89, 'PrinterRetryAttempts'),
    (90, 'FilmRollStripLength'),
    (91, 'BackprintText'),
    (94, 'PCDNumber'),
    (95, 'PCDUsedinAnotherOrderFlag'),
    (97, 'StripSequenceNumber'),
    (98, 'FrameNumber'),
    (99, 'FrameSequenceNumber'),
    (100, 'PhotographicChannelNumberFilm'),
    (101, 'FilmRollStripEndFlag'),
    (102, 'NotchPosition'),
    (103, 'ScannerInformationVendor'),
    (104, 'TransferDensityRed'),
    (105, 'TransferDensityGreen'),
    (106, 'TransferDensityBlue'),
    (107, 'AverageDensityRed'),
    (108, 'AverageDensityGreen'),
    (109, 'AverageDensityBlue'),
    (110, 'Printability'),
    (111, 'CorrectionValueYellow'),
    (112, 'CorrectionValueMagenta'),
    (113, 'CorrectionValueCyan'),
    (114, 'CorrectionValueNeutral'),
    (115, 'PCDSequenceNumber'),
    (116, 'FrameOrientation'),
    (117, 'PaperProduct'),
    (119, 'PrintsMadeAllFormats'),
    (121, 'ScanMode'),
    (122, 'CouponCode'),
    (123, 'NoLabelonFilmCartridgeFlag'),
    (124, 'WorkNumber'),
    (125, 'WorkNumbersAssigned'),
    (126, 'PrintsRequestedCFormat'),
    (127, 'PrintsMadeCFormat'),
    (128, 'PrintsGoodCFormat'),
    (129, 'PrintsRejectedCFormat'),
    (130, 'PrintsMadeOverCFormat'),
    (131, 'PrintsRequestedHFormat'),
    (132, 'PrintsMadeHFormat'),
    (133, 'PrintsGoodHFormat'),
    (134, 'PrintsRejectedHFormat'),
    (135, 'PrintsMadeOverHFormat'),
    (136, 'PrintsRequestedPFormat'),
    (137, 'PrintsMadePFormat'),
    (138, 'PrintsGoodPFormat'),
    (139, 'PrintsRejectedPFormat'),
    (140, 'PrintsMadeOverPFormat'),
    (141, 'NeutralClassification'),
    (144, 'SpliceLength'),
    (145, 'TrailingNotchDistance'),
    (149, 'FilmWindingState'),
    (150, 'EventType'),
    (151, 'PrintedDateAndTime'),
    (152, 'ProductMatchingCode'),
    (153, 'OrderSequenceNumber'),
    (154, 'CartridgeMissingFlag'),
    (155, 'ScannedDateAndTime'),
    (162, 'CameraExposureDateAndTime'),
    (163, 'CameraDateFormat'),
    (164, 'CameraTimeFormat'),
    (167, 'CameraCartridgeHandOfLoadFlag'),
    (168, 'CameraFlashFire'),
    (169, 'CameraSceneBrightnessValue'),
    (170, 'CameraArtificialIlluminantIndicator'),
    (171, 'CameraMagnification'),
    (172, 'CameraFlashReturn'),
    (173, 'CameraRearBackLight'),
    (174, 'CameraExposureBeyondRange'),
    (175, 'SeriesScene'),
    (176, 'CameraIlluminantDaylight'),
    (177, 'CameraSubjectDistance'),
    (178, 'FixTimePrintModeFTPM'),
    (179, 'SubjectLocation'),
    (180, 'CameraElapsedTime'),
    (181, 'CameraF-NumberSetting'),
    (182, 'CameraShutterSpeed'),
    (183, 'CameraISOSetting'),
    (184, 'CameraExposureBiasSetting'),
    (185, 'CameraMeteringMode'),
    (186, 'CameraLensMaximumf-Number'),
    (187, 'CameraLensFocalLength'),
    (188, 'CameraInputPriorityElement'),
    (189, 'TitleSelectLanguage'),
    (190, 'CustomerExposureInformationVendor'),
    (192, 'CameraOwnerNumber'),
    (193, 'CameraSerialNumber'),
    (194, 'ForcePrintFlag'),
    (195, 'MakeoverRejectIndicator'),
    (196, 'CropInstructionXDimension'),
    (197, 'CropInstructionYDimension'),
    (198, 'CropInstructionWDimension'),
    (199, 'CropInstructionSizeDimension'),
    (200, 'RotationInstructions'),
    (201, 'ImprintingLocation'),
    (202, 'PhotofinishingLabName'),
    (203, 'PaperMagazineNumber'),
    (204, 'CustomerNumberPhotofinisher'),
    (205, 'PrintFormat'),
    (206, 'PrintsPerFrameMaximum'),
    (207, 'DealerLanguage'),
    (208, 'CustomerLanguage'),
    (209, 'PhotofinishingLabLanguage'),
    (210, 'CameraInformationVendor'),
    (211, 'PhotofinishingInformationVendor'),
    (213, 'PhotographicChannelNumberPaper'),
    (214, 'WorkName'),
    (215, 'WorkFlowDescription'),
    (216, 'WorkType'),
    (217, 'RecordSequenceNumber'),
    (218, 'CartridgeMagazineStartColumn'),
    (219, 'CartridgeMagazineEndColumn'),
    (220, 'BatchSequenceNumber'),
    (221, 'CustomerTelephoneNumber'),
    (223, 'PhotofinishingModeIndicator'),
    (224, 'EventDateAndTime'),
    (225, 'RemovedIndicator'),
    (226, 'ContinuedCount'),
    (227, 'TitlesSelectCount'),
    (228, 'TitlesCustomCount'),
    (229, 'TitleSelectNumber'),
    (235, 'TitleText'),
    (238, 'CameraOrientation'),
    (239, 'BackprintSelectNumber'),
    (241, 'IndexLayoutID'),
    (242, 'ImprintText'),
    (243, 'TitleUsage'),
    (244, 'TransparencyReturnedUnmountedFlag'),
    (245, 'PARQuantityMatrixElement'),
    (246, 'ProofingThreshold'),
    (247, 'QuantityRequested'),
    (248, 'CustomerFilmCount'),
    (250, 'MachineMessageCode'),
    (251, 'MachineMessageText'),
    (252, 'CustomerEmailAddress'),
    (253, 'CustomerClaimNumber'),
    (254, 'NetworkImageProviderID'),
    (255, 'WorkAttribute'),
    (256, 'CartridgeMagazineNumberArray'),
    (257, 'OKtoPurgeDataFlag'),
    (258, 'UnbatchedDataFlag'),
    (259, 'CustomerLastName'),
    (260, 'CustomerFirstName'),
    (261, 'CustomerAddressLine1'),
    (262, 'CustomerCity'),
    (263, 'CustomerStateorProvince'),
    (264, 'CustomerPostalCode'),
    (265, 'CustomerClaimNumber2'),
    (266, 'InternetValidationFlag'),
    (267, 'LastRollSectioninBatchFlag'),
    (268, 'DataFileVersion'),
    (269, 'DataServerID'),
    (270, 'CustomerCountryCode'),
    (271, 'CustomerAddressLine2'),
    (272, 'CustomerAddressLine3'),
    (273, 'PaymentMethodID'),
    (274, 'CreditDebitCardNumber'),
    (275, 'CreditDebitCardType'),
    (276, 'CreditDebitCardName'),
    (277, 'CreditDebitCardExpirationDate'),
    (278, 'QuestionableDataFlag'),
    (279, 'ParentBatchNumber'),
    (280, 'PricingModifier'),
    (281, 'OrderId'),
    (282, 'CartridgeMagazineStartColumnArray'),
    (283, 'CartridgeMagazineEndColumnArray'),
    (284, 'CartridgeMagazineNumberArray'),
    (285, 'ProductsMade'),
    (286, 'InputMedia'),
    (287, 'OffLineFlag'),
    (288, 'VexaVersion'),
    (289, 'CartridgeMagazineDesplicerNumber'),
    (290, 'CartridgeMagazineColumnNumber'),
    (291, 'ProcessOrientation'),
    (292, 'RemovedRollReasonCode'),
    (293, 'ProductRejectedReasonCode'),
    (294, 'ShippingNumber'),
    (295, 'ShippingNumberList'),
    (296, 'NumberOfImages'),
    (297, 'ImageSequenceNumber'),
    (298, 'TitleTextLanguage'),
    (299, 'MinimumQuantityFlag'),
    (300, 'PriceCurrency'),
    (301, 'ShippingMethod'),
    (302, 'ShippingMethodDescription'),
    (303, 'PriceStringShipping'),
    (304, 'BatchAttachedNumber'),
    (305, 'PaymentMethodDescription'),
    (306, 'MultipleRollCount'),
    (307, 'DueDate'),
    (308, 'LoginDate'),
    (309, 'DealerChainNumber'),
    (310, 'WorkflowCode'),
    (311, 'InlineIndexPrint'),
    (312, 'RollSequenceNumber'),
    (313, 'Logo2Number'),
    (314, 'Logo2FileName'),
    (315, 'Logo2Description'),
    (316, 'MakeoverReasonCode'),
    (317, 'ProductsMadeOver'),
    (318, 'ProductsRejected'),
    (319, 'SingleUseType'),
    (320, 'UnicodeBackprintText'),
    (321, 'MOFUserInputFrameTitle'),
    (322, 'MOFUserSelectFrameTitle'),
    (323, 'MOFUserInputFilmstripTitle'),
    (324, 'MOFUserSelectFilmstripTitle'),
    (325, 'MOFUserInputFrameTitleLanguage'),
    (326, 'MOFUserSelectFrameTitleLanguage'),
    (327, 'MOFUserInputFilmstripTitleLanguage'),
    (328, 'MOFUserSelectFilmstripTitleLanguage'),
    (329, 'PaperPunchPattern'),
    (330, 'WorkRecordOutputID'),
    (331, 'WorkRecordOutputSequence'),
    (332, 'MinimumAmountAppliedFlag'),
    (333, 'TargetDeviceType'),
    (334, 'QualityWarningFlag'),
    (335, 'SpecialColorMode'),
    (336, 'TaxAmount'),
    (337, 'TaxIncludedFlag'),
    (338, 'TaxDescription'),
    (339, 'DenyPromoEmailsFlag'),
    (340, 'SourceDeviceID'),
    (341, 'OrderReference1'),
    (342, 'ImageIDOriginal'),
    (343, 'IndexPrintFlag'),
    (344, 'CustomerImageName'),
    (345, 'HandlingCharge'),
    (346, 'SourceDeviceType'),
    (347, 'TargetDeviceID'),
    (348, 'ColorSpaceDescription'),
    (349, 'LocalProductCodeDescription'),
    (350, 'WorkNumbersProduced'),
    (351, 'LeafletID'),
    (352, 'WorkCompletedDateandTime'),
    (353, 'ShippingTrackingNumber'),
    (354, 'PaperPunchMethod'),
    (355, 'OrderReference2'),
    (356, 'OrderReference3'),
    (11000, 'KORMAC_ImagePrintHeigth'),
    (11001, 'KORMAC_CartridgeLabelID'),
    (11002, 'KORMAC_DMMaskType'),
    (11003, 'KORMAC_DMMaskID'),
    (11004, 'KORMAC_ThumbnailID'),
    (11005, 'KORMAC_ImagePixelRows'),
    (11006, 'KORMAC_ImagePixelColumns'),
    (11007, 'KORMAC_ImageFillFlag'),
    (11008, 'KORMAC_ImagePreventScalingFlag'),
    (11009, 'KORMAC_ImageSize'),
    (11010, 'KORMAC_PrinterConfigurationData'),
    (11011, 'KORMAC_FrameNumberingManner'),
    (11012, 'KORMAC_FrameNumberAndPrintability'),
    (11013, 'KORMAC_MinimumAmountApplied'),
    (11014, 'KORMAC_TargetDeviceType'),
    (11015, 'KORMAC_RequestImageEnhancement'),
    (11016, 'KORMAC_StorefrontOwnerID'),
    (11017, 'KORMAC_FulfilmentPartnerID'),
    (11018, 'KORMAC_ClientApplicationID'),
    (11019, 'KORMAC_QualityWarning'),
    (11020, 'KORMAC_SpecialColorMode'),
    (11021, 'KORMAC_PriceStringPayment'),
    (11022, 'KORMAC_TaxAmount'),
    (11023, 'KORMAC_TaxIncluded'),
    (11024, 'KORMAC_TaxDescription'),
    (11025, 'KORMAC_DenyPromoEmails'),
    (11026, 'KORMAC_SourceDeviceID'),
    (11027, 'KORMAC_OrderIDClient'),
    (11028, 'KORMAC_ImageIDOriginal'),
    (11029, 'KORMAC_IndexPrintFlag'),
    (11030, 'KORMAC_CustomerImageName'),
    (11031, 'KORMAC_ReproMode'),
    (11032, 'KORMAC_WhiteBorderWidth'),
    (11034, 'KORMAC_SourceDeviceType'),
    (11035, 'KORMAC_TargetDeviceID'),
    (11036, 'KORMAC_ColorSpaceDescription'),
    (11037, 'KORMAC_HandlingCharge'),
    (11038, 'KORMAC_InvoiceNumber'),
    (11039, 'KORMAC_LocalProductCodeDescription'),
    (11040, 'DigitalCropXInstruction'),
    (11041, 'DigitalCropYInstruction'),
    (11042, 'DigitalCropWInstruction'),
    (11043, 'DigitalCropHInstruction'),
    (11044, 'ErrorCategorie'),
    (11900, 'ErrorMsgStatus'),
    (11901, 'PageID'),
    (11902, 'EndOfOrder'),
    (11903, 'ActionCode'),
    (11904, 'PaperWidthLHS'),
    (11905, 'PaperWidthRHS'),
    (11906, 'PaperLenghtLHS'),
    (11907, 'PaperLenghtRHS'),
    (11908, 'PaperSurfaceLHS'),
    (11909, 'PaperSurfaceRHS'),
    (11910, 'PrinterState'),
    (11911, 'WorkDoneFlag'),
    (11970, 'SpareInteger1'),
    (11971, 'SpareInteger2'),
    (11972, 'SpareInteger3'),
    (11973, 'SpareCardinal1'),
    (11974, 'SpareCardinal1'),
    (11975, 'SpareCardinal1'),
    (11976, 'SpareDigitalstring1'),
    (11977, 'SpareDigitalstring2'),
    (11978, 'SpareDigitalstring3'),
    (11979, 'SpareString1'),
    (11980, 'SpareString2'),
    (11981, 'SpareString3'),
    (11982, 'SpareBoolean1'),
    (11983, 'SpareBoolean2'),
    (11984, 'SpareBoolean3'),
    (11985, 'SpareDateTime1'),
    (11986, 'SpareDateTime2'),
    (11987, 'SpareDateTime3'),
    (11988, 'SparePointer1'),
    (11989, 'SparePointer2'),
    (11990, 'SparePointer3'),
    (11991, 'SpareBinary1'),
    (11992, 'SpareBinary2'),
    (11993, 'SpareBinary3'),
    (11994, 'SpareArray1'),
    (11995, 'SpareArray2'),
    (11996, 'SpareArray3'),
    (11997, 'SpareUCS1'),
    (11998, 'SpareUCS2'),
    (11999, 'SpareUCS3'),
]

TYPES = [
    ('integer', 1, [7, 9, 19, 20, 22, 25, 28, 38, 39, 55, 74, 100, 121, 149, 163, 164, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 181, 182, 183, 184, 185, 186, 188, 196, 197, 198, 199, 201, 205, 208, 209, 213, 216, 218, 219, 220, 223, 226, 227, 228, 229, 239, 243, 254, 257, 268, 273, 285, 286, 322, 324, 11001, 11002, 11007, 11014, 11015, 11020, 11031, 11034, 11044, 11908, 11909, 11910, 11911, 11970]),
    ('integer', 2, [30, 31, 40, 41, 43, 44, 52, 57, 67, 68, 70, 73, 75, 79, 90, 97, 99, 102, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 124, 125, 141, 144, 145, 150, 153, 187, 189, 190, 200, 203, 206, 207, 210, 217, 238, 246, 247, 298, 312, 325, 326, 327, 328, 11000, 11904, 11905, 11906, 11907, 11971]),
    ('integer', 4, [1, 17, 21, 23, 27, 29, 32, 34, 35, 36, 37, 45, 47, 49, 59, 119, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 152, 180, 211, 248, 269, 313, 11026, 11035, 11040, 11041, 11042, 11043, 11972]),
    ('cardinal', 1, [89, 195, 291, 292, 293, 294, 301, 306, 311, 331, 333, 335, 346, 348, 354, 11032, 11036, 11973]),
    ('cardinal', 2, [296, 297, 309, 310, 317, 318, 330, 11005, 11006, 11974]),
    ('cardinal', 4, [340, 347, 11009, 11975]),
    ('boolean', 1, [24, 51, 80, 81, 82, 86, 87, 88, 95, 101, 123, 154, 167, 194, 225, 244, 258, 266, 267, 278, 287, 299, 332, 334, 337, 339, 343, 11008, 11011, 11013, 11019, 11023, 11025, 11029, 11900, 11902, 11982, 11983, 11984]),
    ('datetime', 7, [72, 151, 155, 162, 224, 307, 308, 352, 11985, 11986, 11987]),
    ('digitalstring', 6, [11, 12, 279, 289, 290, 304]),
    ('digitalstring', 9, [10, 13]),
    ('digitalstring', 10, [193]),
    ('digitalstring', 12, [6, 94]),
    ('digitalstring', 13, [60]),
    ('digitalstring', 15, [329]),
    ('digitalstring', 18, [15, 16, 18]),
    ('digitalstring', 30, [14]),
    ('digitalstring', 255, [11976, 11977, 11978]),
    ('string', 3, [270, 300]),
    ('string', 4, [98, 11903]),
    ('string', 15, [192]),
    ('string', 20, [214]),
    ('string', 30, [54, 303, 336, 11016, 11017, 11018, 11021, 11022]),
    ('string', 32, [281]),
    ('string', 40, [235, 321, 323]),
    ('string', 50, [26, 53, 84, 202, 204, 221, 250, 252, 253, 259, 260, 261, 262, 263, 264, 265, 271, 272, 275, 276, 277, 288, 11901]),
    ('string', 125, [242]),
    ('string', 255, [2, 3, 5, 48, 63, 64, 65, 66, 69, 71, 103, 122, 215, 241, 245, 251, 255, 274, 280, 295, 302, 305, 314, 315, 316, 319, 338, 341, 342, 345, 349, 350, 351, 353, 355, 356, 11003, 11004, 11010, 11012, 11024, 11027, 11028, 11037, 11038, 11039, 11979, 11980, 11981]),
    ('ucs', 170, [91]),
    ('ucs', 244, [320]),
    ('ucs', 255, [11997, 11998, 11999]),
    ('ucs', 256, [344, 11030]),
    ('pointer', 1, [11988, 11989, 11990]),
    ('binary', 1, [11991]),
    ('binary', 2, [11992]),
    ('binary', 4, [56, 11993]),
    ('array', 0, [256, 282, 283, 284]),
    ('array', 4, [11994, 11995, 11996]),
]

VALUES = [
    ('[0,1]', [24, 51, 80, 81, 82, 86, 87, 88, 89, 95, 101, 123, 154, 167, 194, 223, 225, 244, 257, 258, 266, 267, 278, 287, 299, 332, 334, 337, 339, 343, 11008, 11011, 11013, 11019, 11023, 11025, 11029, 11031, 11900, 11902, 11982, 11983, 11984]),
    ('[0,3]', [9, 22, 74, 75, 163, 164, 168, 169, 170, 172, 173, 174, 175, 178, 201, 243, 354, 11007, 11015]),
    ('[1,13]', [7, 189, 207, 208, 209, 298, 325, 326, 327, 328]),
    ('[0,7]', [20, 38, 116, 176, 177, 185, 238]),
    ('[0,9999]', [43, 45, 47, 97, 119, 187, 247]),
    ('[0,2]', [149, 195, 311, 11911]),
    ('[0,11]', [39, 11908, 11909]),
    ('[0,99]', [100, 213, 11910]),
    ('[0,127]', [19, 121]),
    ('[0,12]', [73, 292]),
    ('[0,255]', [294, 11032]),
    ('[0,8]', [171, 291]),
    ('[0,999]', [203, 210]),
    ('[1,127]', [216, 11002]),
    ('[0,18]', [293]),
    ('[0,21][50,32767]', [110]),
    ('[0,3][127]', [55]),
    ('[0,3][21,255]', [11036]),
    ('[0,3][21-255]', [348]),
    ('[0,53]', [197]),
    ('[0,5]', [11044]),
    ('[0,90]', [198]),
    ('[0,95]', [196]),
    ('[1,128]', [150]),
    ('[1,4]', [25]),
    ('[1,7]', [286]),
    ('[1,8]', [28]),
    ('[1,9999]', [11000]),
    ('[1,99]', [11001]),
]

DIFFS_4_2 = [
    ('string 30', 'ucs 60', [54, 303, 336, 11018, 11021, 11022]),
    ('string 50', 'ucs 100', [26, 84, 202, 204, 221, 252, 253, 259, 260, 261, 262, 263, 264, 265, 271, 272, 275, 276, 277]),
    ('string 255', 'ucs 510', [69, 280, 302, 305, 338, 342, 345, 349, 11024, 11027, 11028, 11037, 11039]),
    ('ucs 256', 'ucs 512', [344, 11030]),
]

DEFAULT_ZERO = [22, 74, 82, 101, 149, 154, 167, 225, 244, 291, 292, 293, 11032]

SIZES = {
    'atty_4_05.txt': 25813,
    'atty_4_2.txt': 27786,
    'attybits_4_05.txt': 1683,
    'attybits_4_2.txt': 1683,
    'completion_4_05.txt': 3122,
    'completion_4_2.txt': 3122,
    'content_4_05.txt': 8009,
    'content_4_2.txt': 8009,
    'RefuseAtty.ini': 469,
}

WORK_TYPES = [
    (1, 'Service Print Work Record'), (2, 'Index Print Work Record'), (3, 'CD Transfer Work Record'),
    (4, 'Color Reversal Work Record'), (5, 'Floppy Disk Work Record'), (6, 'Image Upload Work Record'),
    (7, 'Pricing Application Work Record'), (8, 'Shipping Work Record'), (9, 'Inspection Work Record'),
    (10, 'Sleeving Work Record'), (11, 'Packaging Work Record'), (12, 'Scanning Work Record'),
    (13, 'Film Processing Work Record'), (14, 'Splicing Work Record'), (15, 'Desplicing Work Record'),
    (16, 'Login Work Record'),
]

EVENT_TYPES = [
    (1, 'Batch (or roll) loaded at machine'), (2, 'Batch (or roll) finished at machine'), (3, 'Error message'),
    (4, 'Error Limit Exceeded'), (5, 'Operator Change'), (6, 'Event Message'), (7, 'Questionable Data Flag'),
    (8, 'Maintenance Out'), (9, 'Maintenance Completed'), (10, 'Roll Removed'), (11, 'Add Roll to a Batch'),
    (12, 'Split Batch'), (13, 'Questionable Data Flag (QDF) reset'), (14, 'Makeover Event'),
    (128, 'Error Event to stop Batch'),
]

COMPLETION = [
    ('BatchSection_00', 'AllBatches', 'Required attributes for all Batches (invalid for unbatched files!)', []),
    ('BatchSection_01', '24DP', 'All atties to define a 24mm D&P batch', [(73, 2, '24mm'), (223, 0, 'D&P')]),
    ('BatchSection_02', '35ROMO', 'All atties to define a 35mm D&P batch', [(73, 1, '35mm'), (223, 0, 'D&P')]),
    ('BatchSection_03', '24ROMO', 'All atties to define a 24mm ROMO batch', [(73, 2, '24mm'), (223, 1, 'ROMO')]),
    ('BatchSection_04', '35ROMO', 'All atties to define a 35mm ROMO batch', [(73, 1, '35mm'), (223, 1, 'ROMO')]),
    ('OrderSection_00', 'AllBatches', 'Required attributes for all Orders (invalid for unbatched files!)', []),
    ('FrameSection_00', 'AllBatches', 'Required attributes for all Frames (invalid for unbatched files!)', []),
]

WORK_RULES = [
    (1, 'WorkType 1 (ServicePrint)', [39, 41]),
    (2, 'WorkType 2 (IndexPrint)', [39, 41]),
    (4, 'WorkType 4 (IndexPrint)', [244]),
]

CONTENT = (
    [('BatchSection_00', 'Required attributes for all Batches (invalid for unbatched files!)', None,
      [11, 32, 72, 125, 217, 223]),
     ('BatchWorkRecord_00', 'Required attributes for all BatchesWorkRecords', None, [82, 124, 216, 217])] +
    [('BatchWorkRecord_%02d' % n, 'BatchesWorkRecords of ' + text, (124, n), ids) for n, text, ids in WORK_RULES] +
    [('BatchEventRecord_00', 'Required attributes for all BatchesEventRecords', None,
      [19, 27, 150, 217, 224, 37, 53, 288]),
     ('BatchEventRecord_05', 'BatchEventRecord "OperatorChange"', (150, 5), [11, 37]),
     ('BatchEventRecord_08', 'BatchEventRecord "MaintainanceOut"', (150, 8), [11, 37, 250, 251]),
     ('BatchEventRecord_09', 'BatchEventRecord "MaintainanceComplete"', (150, 9), [37]),
     ('OrderSection_00', 'Required attributes for all Orders (invalid for unOrdered files!)', None, [6, 18, 72, 217]),
     ('OrderWorkRecord_00', 'Required attributes for all OrderWorkRecords', None, [82, 124, 216, 217])] +
    [('OrderWorkRecord_%02d' % n, 'OrderesWorkRecords of ' + text, (124, n), ids) for n, text, ids in WORK_RULES] +
    [('OrderEventRecord_00', 'Required attributes for all OrderEventRecords', None, [19, 27, 150, 217, 224, 37, 53]),
     ('OrderEventRecord_03', 'OrderEventRecord "MachineError"', (150, 3), [37]),
     ('OrderEventRecord_05', 'OrderEventRecord "OperatorChange"', (150, 5), [11, 37]),
     ('OrderEventRecord_08', 'OrderEventRecord "MaintainanceOut"', (150, 8), [11, 37, 250, 251]),
     ('OrderEventRecord_09', 'OrderEventRecord "MaintainanceComplete"', (150, 9), [37]),
     ('FrameSection_00', 'Required attributes for all Orders (invalid for unOrdered files!)', None, [98, 99, 217]),
     ('FrameWorkRecord_00', 'Required attributes for all FrameWorkRecords', None, [82, 124, 216, 217])] +
    [('FrameWorkRecord_%02d' % n, 'FrameesWorkRecords of ' + text, (124, n), ids) for n, text, ids in WORK_RULES])

NAME = dict(NAMES)


def padded(head, body, size):
    """head + comment lines + body, exactly `size` bytes with CR LF line ends."""
    text = ''.join(line + '\r\n' for line in head)
    tail = ''.join(line + '\r\n' for line in body)
    gap = size - len(text.encode('latin-1')) - len(tail.encode('latin-1'))
    if gap < 3:
        raise SystemExit('no room to pad: %d bytes' % gap)
    # Lines stay short: the definition reader takes long lines in pieces of 511 characters.
    rule = '#' + '-' * 77
    lines = []
    while gap > 0:
        if gap >= len(rule) + 2 + 3 or gap == len(rule) + 2:
            lines.append(rule)
        else:
            lines.append('#' + '-' * (gap - 3))
        gap -= len(lines[-1]) + 2
    return (text + ''.join(line + '\r\n' for line in lines) + tail).encode('latin-1')


def atty_file(version):
    kind = {}
    for word, size, ids in TYPES:
        for i in ids:
            kind[i] = (word, size)
    values = {}
    for text, ids in VALUES:
        for i in ids:
            values[i] = text
    if version == '4_2':
        for old, new, ids in DIFFS_4_2:
            word, size = new.split()
            for i in ids:
                assert '%s %d' % kind[i] == old
                kind[i] = (word, int(size))
        values[216] = '[0,127]'
    head = ['# Version: 8.33' if version == '4_05' else '# Version: 8.35 UniCode ',
            '#',
            '# Attribute definitions of the order protocol, version %s' % ('4.5' if version == '4_05' else '4.2'),
            '# Date: %s' % ('2006-03-14' if version == '4_05' else '2006-09-27'),
            '# Origin: Kormac order kit, protocol support group',
            '#']
    if version == '4_2':
        head += ['# UniCode edition: every text attribute typed ucs holds wide text,',
                 '# two bytes per character; its size in bytes is twice the number of',
                 '# characters it takes, so it holds as many characters as before.',
                 '#']
    head += ['# One attribute per line, columns separated by TAB characters:',
             '#',
             '#   id       attribute id, decimal',
             '#   name     attribute name in double quotes',
             '#   type     integer, cardinal, digitalstring, string, boolean, datetime,',
             '#            pointer, binary, array or ucs',
             '#   size     size in bytes',
             '#   values   - for no restriction; [from,until] for an interval,',
             '#            {a,b,c} for a list of values; several groups may follow',
             '#            each other',
             '#   default  - or the default value',
             '#',
             '# Value codes of MachineType (19) and MachineNumber (27): see the machine',
             '# documentation of the minilab.',
             '#',
             '# Value codes of WorkType (216):']
    head += ['#   %3d  %s' % wt for wt in WORK_TYPES]
    head += ['#   65 and above: additional work types of the minilab',
             '#',
             '# Value codes of EventType (150):']
    head += ['#   %3d  %s' % et for et in EVENT_TYPES]
    head += ['#',
             '#id\tname\ttype\tsize\tvalues\tdefault']
    body = []
    groups = {1: '# Protocol attributes', 11000: '# Kormac private attributes',
              11900: '# Attributes of the minilab and network printers',
              11970: '# Spare attributes: not to be used'}
    previous = 0
    for i, name in NAMES:
        if i in groups:
            body += ['#', groups[i], '#']
        elif i != previous + 1 and i < 11000:
            body.append('# %s not defined' % (str(previous + 1) if i == previous + 2
                                               else '%d to %d' % (previous + 1, i - 1)))
        word, size = kind[i]
        body.append('%d\t"%s"\t%s\t%d\t%s\t%s' % (i, name, word, size, values.get(i, '-'),
                                                  '0' if i in DEFAULT_ZERO else '-'))
        previous = i
    return head, body


def attybits_file():
    head = ['# Default attribute bits of the order protocol',
            '#',
            '# The bits Override, Modify and Manual of an attribute are set to the',
            '# value of the section that lists the attribute:',
            '#',
            '#   [Override_0]  [Override_1]',
            '#   [Modify_0]    [Modify_1]',
            '#   [Manual_0]    [Manual_1]',
            '#',
            '# Every entry names one attribute: AttyID=<id>',
            '# An attribute may be listed in several sections.',
            '#']
    overrides = ['AttyID=10\t# APS FID Number', 'AttyID=21\t# FID Number']
    overrides += ['#AttyID=%d\t# %s' % (i, NAME[i]) for i in range(321, 329)]
    body = ['[OverrideBit_0]', '', '[OverrideBit_1]'] + overrides + ['']
    body += ['[ModifyBit_0]', '', '[ModifyBit_1]', '', '[ManualBit_0]', '', '[ManualBit_1]', '']
    return head, body


def completion_file():
    head = ['# Completion rules of the order protocol',
            '#',
            '# A section names a set of attribute values that completes a record of one',
            '# kind. Sections: <RecordKind>_<NN>, NN from 00 to 49, record kinds',
            '# BatchSection, BatchWorkRecord, BatchEventRecord, OrderSection,',
            '# OrderWorkRecord, OrderEventRecord, FrameSection and FrameWorkRecord.',
            '#',
            '#   ID=<name of the rule>',
            '#   Description=<text>',
            '#   <AttyID>=<value>',
            '#']
    body = []
    for section, rule, description, atties in COMPLETION:
        body += ['[%s]' % section, 'ID=%s' % rule, 'Description=%s' % description]
        body += ['%d=%d\t# %s: %s' % (i, v, NAME[i], meaning) for i, v, meaning in atties]
        body.append('')
    return head, body


def content_file():
    head = ['# Content rules of the order protocol',
            '#',
            '# A section lists the attributes a record of one kind must carry.',
            '# Sections: <RecordKind>_<NN>, NN from 00 to 49, record kinds',
            '# BatchSection, BatchWorkRecord, BatchEventRecord, OrderSection,',
            '# OrderWorkRecord, OrderEventRecord, FrameSection and FrameWorkRecord.',
            '#',
            '#   Description=<text>',
            '#   Condition=<AttyID>=<value>   the section applies only to records whose',
            '#                                attribute reads the value',
            '#   AttyID=<id>                  a required attribute',
            '#']
    body = []
    for section, description, condition, ids in CONTENT:
        body += ['[%s]' % section, 'Description=%s' % description]
        if condition:
            body.append('Condition=%d=%d\t# %s is %d' % (condition[0], condition[1], NAME[condition[0]], condition[1]))
        body += ['AttyID=%d\t# %s' % (i, NAME[i]) for i in ids]
        body.append('')
    return head, body


def refuse_file():
    head = ['# RefuseAtty.ini',
            '# Attributes refused on input.',
            '# Sections: RefuseGeneralAtty, RefuseBatchAtty,',
            '# RefuseOrderAtty, RefuseFrameAtty',
            '# Entries: AttyID=<number>; an attribute may',
            '# appear in several sections.']
    body = ['[RefuseBatchAtty]', '', '[RefuseGeneralAtty]']
    body += ['AttyID=%d\t# %s' % (i, NAME[i]) for i in (11, 30, 48, 217, 216)]
    body += ['', '[RefuseOrderAtty]', '', '[RefuseFrameAtty]', '']
    return head, body


def files():
    yield 'atty_4_05.txt', atty_file('4_05')
    yield 'atty_4_2.txt', atty_file('4_2')
    for version in ('4_05', '4_2'):
        yield 'attybits_%s.txt' % version, attybits_file()
        yield 'completion_%s.txt' % version, completion_file()
        yield 'content_%s.txt' % version, content_file()
    yield 'RefuseAtty.ini', refuse_file()


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, (head, body) in files():
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(padded(head, body, SIZES[name]))


if __name__ == '__main__':
    main()
