// Names that the pre-order texts of subjects, families and folders give to items without a
// package in the price list and to the components of an item without package code.
#pragma once

#define IDS_PREORDER_COMPOSITE_GROUP 1664
#define IDS_PREORDER_TRADITIONAL_GROUP 1665
#define IDS_PREORDER_PACKAGE 1666
#define IDS_PREORDER_PORTRAIT_PACK 1667
