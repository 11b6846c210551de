// Steps shared by the stores that keep one entry per picture content (backgrounds and masks, in a
// database job and in a job file): picture cells, key maps, picture caches, the auxiliary copy and
// the job file's streams.
#pragma once

#include <QByteArray>
#include <functional>
#include <map>

#include "com/comptr.h"
#include "core/sql/server.h"
#include "document/auxiliarycache.h"
#include "document/maskimagecache.h"
#include "imaging/yvoimage.h"

class ArchiveStream;
class CTheDocumentSQL;

// Blobs may arrive as binary or as text cells, depending on the server's column type; any other
// cell, or an empty one, holds no picture.
CComPtr<yvoImage::IRaster> SqlPictureFromCell(const sql::Value& cell);

// The picture of a mask's or a background's cell, as SqlPictureFromCell reads it. A cell that holds
// bytes but no picture is told of once per job state, naming the column and the object (`kind`
// and `name`, as "mask" and its code), and reads as no picture.
CComPtr<yvoImage::IRaster> SqlPictureFromCellOrTell(CTheDocumentSQL& doc, const sql::Value& cell,
                                                    const char16_t* column, const char16_t* kind,
                                                    const CString& name);

// The picture in the engine's file form; empty when there is no picture or it cannot be saved.
QByteArray SqlPictureFileBytes(yvoImage::IRaster* picture);

// An empty id binds as NULL, so that it matches no row.
sql::Value SqlPictureIdValue(const CString& id);

// Reads rows of (key, id) into a map from key to id.
std::map<CString, CString> SqlPictureKeyMap(sql::Result& rows);

// The picture the cache holds under the id and slot; null when it holds none.
CComPtr<yvoImage::IRaster> PictureCacheGet(CMaskImageCache& cache, const CString& id, int slot);
// Keeps the picture (null included, which records "none") under the id and slot.
void PictureCachePut(CMaskImageCache& cache, const CString& id, int slot, yvoImage::IRaster* picture);

// The full picture in the auxiliary cache's table (columns <idColumn>, Filename, Image). Table and
// column are the caller's fixed names, never text from outside.
CComPtr<yvoImage::IRaster> SqlPictureAuxiliaryRead(CAuxiliaryCache& cache, const char* table,
                                                   const char* idColumn, const CString& id);
void SqlPictureAuxiliaryWrite(CAuxiliaryCache& cache, const char* table, const char* idColumn,
                              const CString& id, const CString& fileName, const QByteArray& bytes);

// Rewrites the stream from its start as a schema word 1.0 followed by what the body writes.
void WriteListStream(IStream* stream, const std::function<void(ArchiveStream&)>& body);
// Rewrites the stream from its start as one bitmap record (see WriteBitmapRecord).
void WriteBitmapRecordStream(IStream* stream, bool leaveOutFull, yvoImage::IRaster* picture, DWORD draftSize);
