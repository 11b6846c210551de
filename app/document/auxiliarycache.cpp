/*
 * Opens and makes image cache files, and lets a statement written for the file's tables run on the
 * companion database too. The file form prepares statements as they are; the companion form passes
 * them through RewriteForCompanion first and then uses the connection it was given.
 * OpenSqliteAuxiliary turns to CreateSqliteAuxiliaryFile only when writing and creating are both
 * allowed and no file is there. Creation builds the tables in a temporary file, lets the caller
 * fill it, and moves it into place last.
 */
#include "document/auxiliarycache.h"

#include <cctype>

#include "core/sql/sqlite.h"
#include "win32/files.h"

SqliteAuxiliary::SqliteAuxiliary(std::shared_ptr<sql::Sqlite> server) : m_server(std::move(server)) {}

std::unique_ptr<sql::PreparedStmt> SqliteAuxiliary::Prepare(std::string_view statement) {
  return m_server->Prepare(statement, -1);
}

MysqlAuxiliary::MysqlAuxiliary(std::shared_ptr<sql::Server> server, const CString& companionDatabase)
    : m_server(std::move(server)), m_database(companionDatabase) {}

std::unique_ptr<sql::PreparedStmt> MysqlAuxiliary::Prepare(std::string_view statement) {
  // RewriteForCompanion inserts the database name untouched, so it has to be quoted here by the
  // server that will run the statement.
  return m_server->Prepare(RewriteForCompanion(statement, m_server->QuoteIdentifier(m_database)), -1);
}

CString AuxiliaryFileExtension() { return CString(u".auxiliary"); }

CString CompanionDatabaseName(const CString& databaseName) { return databaseName + u"_aux"; }

const std::vector<std::string>& AuxiliaryCreationScript() {
  // The order matters, as an index needs its table first. The unique index on Images allows one
  // row for each pair of ExtImageID and Size, so a plain second insert of the same pair fails.
  static const std::vector<std::string> script = {
      "CREATE TABLE ImageSizes (ImageSizeID INTEGER PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT,Type INTEGER "
      "NOT "
      "NULL,Size INTEGER UNSIGNED NOT NULL,Quality INTEGER UNSIGNED NOT NULL)",
      "CREATE UNIQUE INDEX ImageSizes_TypeSize ON ImageSizes (Type,Size)",
      "CREATE TABLE Images (ImageID INTEGER PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT,ExtImageID INTEGER "
      "UNSIGNED "
      "NOT NULL,Filename CHAR(255) COLLATE NOCASE NOT NULL,Size INTEGER UNSIGNED NOT NULL,Quality INTEGER "
      "UNSIGNED "
      "NOT NULL,Image BLOB NOT NULL)",
      "CREATE UNIQUE INDEX Images_ExtImageID_Size ON Images (ExtImageID,Size)",
      "CREATE INDEX Images_Size ON Images (Size)",
      "CREATE TABLE Backgrounds (BackgroundID INTEGER PRIMARY KEY ON CONFLICT FAIL "
      "AUTOINCREMENT,ExtBackgroundID "
      "INTEGER UNSIGNED NOT NULL,Filename CHAR(255) COLLATE NOCASE NOT NULL,Image BLOB NOT NULL)",
      "CREATE TABLE Masks (MaskID INTEGER PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT,ExtMaskID INTEGER "
      "UNSIGNED NOT "
      "NULL,Filename CHAR(255) COLLATE NOCASE NOT NULL,Image BLOB NOT NULL)",
      "CREATE TABLE Graphics (GraphicID INTEGER PRIMARY KEY ON CONFLICT FAIL AUTOINCREMENT,ExtGraphicID "
      "INTEGER "
      "UNSIGNED NOT NULL,Filename CHAR(255) COLLATE NOCASE NOT NULL,Bitmap BLOB DEFAULT NULL,Vector BLOB "
      "DEFAULT "
      "NULL,Mask BLOB DEFAULT NULL)",
  };
  return script;
}

namespace {

bool IsWordChar(char c) {
  // Bytes from 0x80 up belong to a word, so a UTF-8 name is not split and its tail taken for a
  // table name. The cast is needed because isalnum is undefined for a negative char.
  return std::isalnum((unsigned char)c) || c == '_' || c == '$' || (unsigned char)c >= 0x80;
}

bool IsCacheTable(std::string_view word) {
  // The match is exact in case: "images" is not recognised and would reach the companion
  // unqualified.
  return word == "ImageSizes" || word == "Images" || word == "Backgrounds" || word == "Masks" ||
         word == "Graphics";
}

bool IsCacheKey(std::string_view word) {
  return word == "ExtImageID" || word == "ExtBackgroundID" || word == "ExtMaskID" || word == "ExtGraphicID";
}

// The last character before `pos` that is not blank.
char PreviousSignificant(std::string_view text, size_t pos) {
  while (pos > 0) {
    const char c = text[--pos];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c;
  }
  return '\0';
}

}  // namespace

// Copies the statement token by token. With `jobs_aux` as the quoted database, "SELECT Image FROM
// Images WHERE ExtImageID=?" becomes "SELECT Image FROM `jobs_aux`.Images WHERE ImageID=?".
// ImageID and ExtImageID both come out as ImageID, so a statement meant for both forms cannot tell
// them apart.
std::string RewriteForCompanion(std::string_view statement, std::string_view quotedDatabase) {
  std::string out;
  out.reserve(statement.size() + 64);
  size_t i = 0;
  while (i < statement.size()) {
    const char c = statement[i];
    if (c == '\'' || c == '"' || c == '`') {
      // Quoted text or name, with doubled or escaped quotes inside.
      size_t j = i + 1;
      while (j < statement.size()) {
        // A backslash hides the character after it in '...' and "..." but is an ordinary character
        // between backticks.
        if (statement[j] == '\\' && c != '`' && j + 1 < statement.size()) {
          j += 2;
          continue;
        }
        if (statement[j] == c) {
          if (j + 1 < statement.size() && statement[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // Takes in the closing quote; when the quote is never closed, j is already at the end and
      // the limit keeps it there.
      j = std::min(j + 1, statement.size());
      out.append(statement.substr(i, j - i));
      i = j;
    } else if (IsWordChar(c)) {
      size_t j = i;
      while (j < statement.size() && IsWordChar(statement[j])) ++j;
      std::string_view word = statement.substr(i, j - i);
      // Keys are renamed even after a dot, so Images.ExtImageID loses its prefix as well.
      if (IsCacheKey(word)) {
        out.append(word.substr(3));
      } else if (IsCacheTable(word) && PreviousSignificant(statement, i) != '.') {
        // Reached only without a dot in front, so a name that is already qualified does not get a
        // second database.
        out.append(quotedDatabase);
        out += '.';
        out.append(word);
      } else {
        out.append(word);
      }
      i = j;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

std::unique_ptr<SqliteAuxiliary> Wrap(std::unique_ptr<sql::Sqlite> server) {
  if (!server) return nullptr;
  return std::make_unique<SqliteAuxiliary>(std::shared_ptr<sql::Sqlite>(std::move(server)));
}

bool FileExists(const CString& path) { return _waccess(path.GetString(), 0) == 0; }

// The program joins folders and names with a backslash; SQLite takes the path as it is.
CString OsPath(const CString& path) {
  CString out = path;
  out.Replace(u'\\', u'/');
  return out;
}

}  // namespace

bool CreateSqliteAuxiliaryFile(const CString& path, const std::function<void(SqliteAuxiliary&)>& fill) {
  CString temp;
  // A name of our own beside the target, so the final rename stays on one file system.
  for (int attempt = 0; attempt < 100 && temp.IsEmpty(); ++attempt) {
    CString candidate;
    candidate.Format(u"%s.new%d", path.GetString(), attempt);
    if (!FileExists(candidate)) temp = candidate;
  }
  if (temp.IsEmpty()) return false;
  try {
    {
      // Only SQLite gets the path with forward slashes; the file calls here use the path as given.
      std::unique_ptr<sql::Sqlite> server = OpenSqliteFile(OsPath(temp));
      if (!server) {
        DeleteFileW(temp.GetString());
        return false;
      }
      std::shared_ptr<sql::Sqlite> shared(std::move(server));
      for (const std::string& statement : AuxiliaryCreationScript()) shared->Execute(statement);
      SqliteAuxiliary cache(shared);
      if (fill) fill(cache);
    }
    // The block above has ended, so its references to the connection are gone before the file is
    // moved.
    if (!MoveFileExW(temp.GetString(), path.GetString(), MOVEFILE_REPLACE_EXISTING)) {
      DeleteFileW(temp.GetString());
      return false;
    }
    return true;
  } catch (...) {
    // Unwinding has already destroyed the block's objects when this runs, so their hold on the
    // file does not stand in the way of deleting it.
    DeleteFileW(temp.GetString());
    throw;
  }
}

std::unique_ptr<SqliteAuxiliary> OpenSqliteAuxiliary(const CString& path, bool writable, bool mayCreate) {
  if (!writable) return Wrap(OpenExistingSqliteFile(OsPath(path), true));
  if (auto cache = Wrap(OpenExistingSqliteFile(OsPath(path), false))) return cache;
  // A file that exists but would not open is left alone, because creating would replace it.
  if (FileExists(path) || !mayCreate) return nullptr;
  if (!CreateSqliteAuxiliaryFile(path, nullptr)) return nullptr;
  return Wrap(OpenExistingSqliteFile(OsPath(path), false));
}
