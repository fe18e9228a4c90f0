// The per-user registry on POSIX, kept in SQLite (schema and location: registry.h).
//
// Divisions: (1) where the store lies and how it is opened; (2) name folding; (3) statements
// and the mapping of SQLite codes; (4) RegistryKey. Every statement is a constant text with bound
// parameters: no name ever becomes part of SQL.
#include "platform/registry.h"

#include <fcntl.h>
#include <locale.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "platform/posix/errno_status.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

// Keeps registry keys and values as rows of a per-user SQLite file. Key rows form a tree through
// their parent ids, with 0 as the root, and value rows hang on a key id. Open and Create split the
// path into names, get a connection of their own from OpenStore and walk down from the root; the
// connection and the last id then serve SetString, SetStrings and Query until Close or
// destruction. Lookups go by the folded name, while the spelling first given is stored beside it.
constexpr int kBusyTimeoutMs = 5000;

// ---- (1) The store --------------------------------------------------------------------------

std::optional<std::string> DataHome() {
  // The XDG rules: a relative XDG_DATA_HOME is invalid and ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/')
    return std::string(xdg);
  const char* home = std::getenv("HOME");
  std::string home_dir;
  if (home != nullptr && home[0] == '/') {
    home_dir = home;
  } else {
    passwd pw{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
      return std::nullopt;
    // pw_dir points into buffer, which ends with this block, so the path is copied out here.
    home_dir = found->pw_dir;
  }
  return home_dir + "/.local/share";
}

// mkdir -p; folders that we make are private to the user.
Status MakeFolders(const std::string& path) {
  // Starts at 1 to skip the leading slash and runs to size() to include the last folder: "/a/b"
  // makes "/a" at 2 and "/a/b" at 4. A part that already exists is passed over.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return posix::FromErrno("mkdir " + part);
  }
  return Status::Ok();
}

// Creates the folders and an empty file as well as naming them; OpenStore depends on that, since
// it opens without SQLITE_OPEN_CREATE.
Result<std::string> StorePath() {
  const auto base = DataHome();
  if (!base) return Status(StatusCode::kNotFound, "registry: no home folder");
  const std::string folder = *base + "/KZImgRepair";
  if (Status s = MakeFolders(folder); !s.ok()) return s;
  const std::string file = folder + "/registry.sqlite3";
  // SQLite would create the file world-readable; made here first, it keeps 0600, and SQLite
  // gives its -wal and -shm files the same mode.
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return posix::FromErrno("open " + file);
  close(fd);
  return file;
}

// ---- (2) Names ------------------------------------------------------------------------------

// Upper-cases unit by unit as Windows compares registry names; surrogates and units whose upper
// case lies outside the BMP stay as they are.
std::u16string Fold(std::u16string_view name) {
  // Made once and kept for the life of the process. Folded names are stored and compared later, so
  // they should not vary with the locale the program has set; towupper, which does follow it,
  // serves only when newlocale fails.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::u16string out(name);
  for (char16_t& c : out) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const wint_t upper = utf8 != static_cast<locale_t>(0) ? towupper_l(c, utf8) : ::towupper(c);
    if (upper <= 0xFFFF) c = static_cast<char16_t>(upper);
  }
  return out;
}

// One name in UTF-8: given is what gets stored and shown in messages, folded is what lookups and
// the unique constraints compare.
struct Name {
  std::string given;
  std::string folded;
};

std::optional<Name> MakeName(std::u16string_view name) {
  auto given = Utf16ToUtf8(name);
  auto folded = Utf16ToUtf8(Fold(name));
  if (!given || !folded) return std::nullopt;
  return Name{std::move(*given), std::move(*folded)};
}

// Splits at backslashes, so "A\B" gives two names. An empty path, a leading, trailing or doubled
// backslash, or a zero in a part makes the whole path invalid rather than being skipped.
std::optional<std::vector<Name>> SplitKeyPath(std::u16string_view path) {
  std::vector<Name> names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(u'\\', start);
    const auto part =
        path.substr(start, end == std::u16string_view::npos ? path.npos : end - start);
    if (part.empty() || part.find(u'\0') != std::u16string_view::npos) return std::nullopt;
    auto name = MakeName(part);
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
    if (end == std::u16string_view::npos) return names;
    start = end + 1;
  }
}

// ---- (3) SQLite -----------------------------------------------------------------------------

StatusCode CodeFromSqlite(int rc) {
  // The low byte is the primary code, so extended codes map like their base: SQLITE_BUSY_SNAPSHOT
  // is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return StatusCode::kOk;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StatusCode::kBusy;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_AUTH:
      return StatusCode::kAccessDenied;
    case SQLITE_NOTFOUND:
      return StatusCode::kNotFound;
    case SQLITE_TOOBIG:
      return StatusCode::kTooLarge;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StatusCode::kInvalidData;
    default:
      return StatusCode::kIo;
  }
}

// sqlite3_errmsg describes the latest call on the connection, so build the status before running
// anything else there, a ROLLBACK included. With a null db the message is left out.
Status FromSqlite(int rc, sqlite3* db, const char* what) {
  std::string context = std::string("registry: ") + what;
  if (db != nullptr) context += std::string(": ") + sqlite3_errmsg(db);
  return Status(CodeFromSqlite(rc), std::move(context));
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;

// A prepared statement whose prepare and bind errors are held back until Step, so that callers can
// chain Bind calls and check one result. Bound text and blobs are not copied: they must stay alive
// and unchanged until the last Step.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int i, sqlite3_int64 v) {
    Check(sqlite3_bind_int64(stmt_, i, v));
    return *this;
  }
  Statement& Bind(int i, const std::string& text) {
    Check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_STATIC));
    return *this;
  }
  Statement& BindBlob(int i, std::span<const std::byte> data) {
    // An empty span would bind NULL; an empty value is a zero-length blob.
    Check(data.empty() ? sqlite3_bind_zeroblob(stmt_, i, 0)
                       : sqlite3_bind_blob64(stmt_, i, data.data(), data.size(), SQLITE_STATIC));
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE, or an error code.
  int Step() {
    if (rc_ != SQLITE_OK) return rc_;
    return sqlite3_step(stmt_);
  }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  // Keeps the first failure. After a failed prepare stmt_ is null and the binds report misuse,
  // which would otherwise hide the real cause.
  void Check(int rc) {
    if (rc_ == SQLITE_OK && rc != SQLITE_OK) rc_ = rc;
  }
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

Status Exec(sqlite3* db, const char* sql) {
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::Ok() : FromSqlite(rc, db, sql);
}

// Ids that SQLite assigns in an empty table start at 1, which leaves 0 free as the root's id
// without a row. UNIQUE(parent, folded) is what lets Create ignore an existing key, and PRIMARY
// KEY(key, folded) is the conflict target in WriteString.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS key("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL,"
    " name TEXT NOT NULL, folded TEXT NOT NULL, UNIQUE(parent, folded));"
    "CREATE TABLE IF NOT EXISTS value("
    " key INTEGER NOT NULL REFERENCES key(id), name TEXT NOT NULL, folded TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, folded));";

// Switching a fresh store to WAL needs it to itself, and SQLite answers an opener that meets
// another one doing the same with SQLITE_BUSY at once, without its busy handler; so this step is
// retried, for as long as the busy time-out would have waited.
Status EnterWalMode(sqlite3* db) {
  // With 5 ms pauses and a 5000 ms limit this makes at most 1001 attempts, not counting the time
  // each attempt takes itself.
  constexpr int kPauseMs = 5;
  for (int waited = 0;; waited += kPauseMs) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return Status::Ok();
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= kBusyTimeoutMs)
      return FromSqlite(rc, db, "PRAGMA journal_mode=WAL");
    usleep(kPauseMs * 1000);
  }
}

Result<Db> OpenStore() {
  auto path = StorePath();
  if (!path.ok()) return path.status();
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(path->c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  // Taken over before rc is checked, because SQLite usually hands back a handle even when opening
  // fails; it carries the error message and still has to be closed.
  Db db(raw);
  if (rc != SQLITE_OK) return FromSqlite(rc, db.get(), "open");
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  if (Status s = EnterWalMode(db.get()); !s.ok()) return s;
  for (const char* sql : {"PRAGMA synchronous=NORMAL", "BEGIN IMMEDIATE", kSchema, "COMMIT"})
    if (Status s = Exec(db.get(), sql); !s.ok()) return s;
  return db;
}

// nullopt has two meanings: with error untouched there is no such key, with error set the lookup
// failed. Callers have to pass an ok status and check it.
std::optional<sqlite3_int64> FindChild(sqlite3* db, sqlite3_int64 parent, const Name& name,
                                       Status& error) {
  Statement find(db, "SELECT id FROM key WHERE parent = ?1 AND folded = ?2");
  find.Bind(1, parent).Bind(2, name.folded);
  const int rc = find.Step();
  if (rc == SQLITE_ROW) return sqlite3_column_int64(find.get(), 0);
  if (rc != SQLITE_DONE) error = FromSqlite(rc, db, "find key");
  return std::nullopt;
}

// Open gives kAll and Create gives kWrite; Query is where the difference is enforced.
enum class Access { kAll, kWrite };

}  // namespace

// ---- (4) RegistryKey ------------------------------------------------------------------------

struct RegistryKey::Impl {
  Db db;
  sqlite3_int64 id = 0;
  Access access = Access::kAll;
};

// These are defaulted here, where Impl is a complete type, as destroying the owned Impl requires.
RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

Result<RegistryKey> RegistryKey::Open(const std::u16string& path) {
  const auto names = SplitKeyPath(path);
  if (!names) return Status(StatusCode::kInvalidArgument, "registry: key path");
  auto db = OpenStore();
  if (!db.ok()) return db.status();
  sqlite3_int64 id = 0;
  for (const Name& name : *names) {
    Status error;
    const auto child = FindChild(db->get(), id, name, error);
    if (!error.ok()) return error;
    if (!child) return Status(StatusCode::kNotFound, "registry: no key " + name.given);
    id = *child;
  }
  RegistryKey key;
  key.impl_ = std::make_unique<Impl>(Impl{std::move(db).value(), id, Access::kAll});
  return key;
}

Result<RegistryKey> RegistryKey::Create(const std::u16string& path) {
  const auto names = SplitKeyPath(path);
  if (!names) return Status(StatusCode::kInvalidArgument, "registry: key path");
  auto db = OpenStore();
  if (!db.ok()) return db.status();
  sqlite3* raw = db->get();
  // One transaction for the whole path, so that no process sees half a chain of parents.
  if (Status s = Exec(raw, "BEGIN IMMEDIATE"); !s.ok()) return s;
  sqlite3_int64 id = 0;
  for (const Name& name : *names) {
    // An existing key is left alone with its first spelling. An ignored insert yields no new row
    // id, so the id is read back through FindChild in both cases.
    Statement insert(raw, "INSERT OR IGNORE INTO key(parent, name, folded) VALUES(?1, ?2, ?3)");
    insert.Bind(1, id).Bind(2, name.given).Bind(3, name.folded);
    if (const int rc = insert.Step(); rc != SQLITE_DONE) {
      Status error = FromSqlite(rc, raw, "create key");
      (void)Exec(raw, "ROLLBACK");
      return error;
    }
    Status error;
    const auto child = FindChild(raw, id, name, error);
    if (!child) {
      (void)Exec(raw, "ROLLBACK");
      return error.ok() ? Status(StatusCode::kIo, "registry: created key vanished") : error;
    }
    id = *child;
  }
  // A COMMIT that fails as busy leaves the transaction open, hence the ROLLBACK.
  if (Status s = Exec(raw, "COMMIT"); !s.ok()) {
    (void)Exec(raw, "ROLLBACK");
    return s;
  }
  RegistryKey key;
  key.impl_ = std::make_unique<Impl>(Impl{std::move(db).value(), id, Access::kWrite});
  return key;
}

bool RegistryKey::is_open() const {
  return impl_ != nullptr;
}

namespace {

// One INSERT-or-replace of a REG_SZ value; outside a transaction it is a durable step of its own.
Status WriteString(sqlite3* db, sqlite3_int64 key, const std::u16string& valueName,
                   std::span<const std::byte> data) {
  const auto name = MakeName(valueName);
  if (!name) return Status(StatusCode::kInvalidArgument, "registry: value name");
  // On a conflict the type and data are replaced but the stored name is not, so writing "PATH"
  // over "Path" keeps "Path".
  Statement set(db,
                "INSERT INTO value(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type,"
                " data = excluded.data");
  set.Bind(1, key)
      .Bind(2, name->given)
      .Bind(3, name->folded)
      .Bind(4, static_cast<sqlite3_int64>(RegistryType::kString))
      .BindBlob(5, data);
  if (const int rc = set.Step(); rc != SQLITE_DONE) return FromSqlite(rc, db, "set value");
  return Status::Ok();
}

}  // namespace

Status RegistryKey::SetString(const std::u16string& valueName, std::span<const std::byte> data) {
  if (!impl_) return Status(StatusCode::kInvalidArgument, "registry: key not open");
  return WriteString(impl_->db.get(), impl_->id, valueName, data);
}

// Writes all the values or none: the first failure rolls back those before it. If two names fold
// alike, the later one wins.
Status RegistryKey::SetStrings(std::span<const RegistryString> values) {
  if (!impl_) return Status(StatusCode::kInvalidArgument, "registry: key not open");
  sqlite3* db = impl_->db.get();
  if (Status s = Exec(db, "BEGIN IMMEDIATE"); !s.ok()) return s;
  for (const RegistryString& value : values) {
    if (Status s = WriteString(db, impl_->id, value.name, value.data); !s.ok()) {
      (void)Exec(db, "ROLLBACK");
      return s;
    }
  }
  if (Status s = Exec(db, "COMMIT"); !s.ok()) {
    (void)Exec(db, "ROLLBACK");
    return s;
  }
  return Status::Ok();
}

Result<RegistryValue> RegistryKey::Query(const std::u16string& valueName) const {
  if (!impl_) return Status(StatusCode::kInvalidArgument, "registry: key not open");
  if (impl_->access != Access::kAll)
    return Status(StatusCode::kAccessDenied, "registry: write only");
  const auto name = MakeName(valueName);
  if (!name) return Status(StatusCode::kInvalidArgument, "registry: value name");
  Statement query(impl_->db.get(), "SELECT type, data FROM value WHERE key = ?1 AND folded = ?2");
  query.Bind(1, impl_->id).Bind(2, name->folded);
  const int rc = query.Step();
  if (rc == SQLITE_DONE) return Status(StatusCode::kNotFound, "registry: no value " + name->given);
  if (rc != SQLITE_ROW) return FromSqlite(rc, impl_->db.get(), "query value");
  RegistryValue value;
  value.type = static_cast<std::uint32_t>(sqlite3_column_int64(query.get(), 0));
  // The blob belongs to the statement and is gone once query is finalized, so it is copied into
  // value. SQLite returns a null pointer for a zero-length blob, which leaves data empty.
  const auto* bytes = static_cast<const std::byte*>(sqlite3_column_blob(query.get(), 1));
  const int size = sqlite3_column_bytes(query.get(), 1);
  if (bytes != nullptr && size > 0) value.data.assign(bytes, bytes + size);
  return value;
}

Status RegistryKey::Close() {
  if (!impl_) return Status::Ok();
  // Released first so that the deleter does not close the connection a second time when impl_ is
  // reset. A repeated Close finds impl_ null and returns Ok.
  sqlite3* db = impl_->db.release();
  impl_.reset();
  const int rc = sqlite3_close_v2(db);
  return rc == SQLITE_OK ? Status::Ok() : FromSqlite(rc, nullptr, "close");
}

}  // namespace kz::platform
