/*
 * Keeps the filing journal in one SQLite file that several processes may open at once.
 * Journal::open makes the folder and file, lets setUp judge the database, and moves a damaged or
 * foreign file aside to begin a new one. Afterwards the methods share a single connection guarded
 * by Impl's mutex, and changes go through Impl::write, which wraps them in a transaction. Columns
 * hold what queries need; recipients and contacts travel as JSON in "outcome". The mail itself is
 * stored only while its entry is open, and claim and release keep two processes from working on
 * the same open entry.
 */
#include "journal/Journal.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "platform/defaults/PrivateFile.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace velkor::journal {

namespace {

// 'VKJL': marks a database as a journal of this program's.
constexpr int kApplicationId = 0x564B4A4C;
// Stored as user_version in the transaction that makes the tables; a journal that already exists
// keeps the number it was made with.
constexpr int kSchemaVersion = 1;
constexpr std::int64_t kSecondsPerDay = 86400;

// IF NOT EXISTS lets a second process run this after another has just made the tables. The last
// index holds only rows with open = 1, so finding and counting open entries stays cheap however
// long the history grows.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS entries("
    " id INTEGER PRIMARY KEY,"
    " time INTEGER NOT NULL,"
    " message_id TEXT NOT NULL,"
    " subject TEXT NOT NULL,"
    " host TEXT NOT NULL,"
    " decision TEXT NOT NULL,"
    " sentence TEXT NOT NULL,"
    " open INTEGER NOT NULL,"
    " outcome TEXT NOT NULL,"
    " message TEXT,"
    " raw BLOB,"
    " claimed_until INTEGER);"
    "CREATE INDEX IF NOT EXISTS entries_time ON entries(time);"
    "CREATE INDEX IF NOT EXISTS entries_message_id ON entries(message_id);"
    "CREATE INDEX IF NOT EXISTS entries_open ON entries(open) WHERE open = 1;";

// The order is a contract with readEntry, which reads these as columns 0 to 8. Journal::entry
// appends message and raw as 9 and 10, so a column added here moves those too.
constexpr const char* kColumns = "id, time, message_id, subject, host, decision, sentence, open, outcome";

// One prepared statement, finalized on every path out.
class Statement {
 public:
  // A failed prepare is remembered rather than reported: binding to the null statement does
  // nothing but return an error, and step() then hands out the code. Callers therefore need to
  // check only step().
  Statement(sqlite3* db, const char* sql) : prepared_(sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr)) {}
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, the columns read below from 0.
  void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as the result of
    // outcomeJson may be bound although it is gone before step().
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // Nothing is bound as NULL, not as an empty blob; update relies on the difference to tell "keep
  // what is stored" from a new value.
  void bindBlob(int index, const std::optional<std::string>& bytes) {
    if (!bytes) {
      sqlite3_bind_null(stmt_, index);
      return;
    }
    sqlite3_bind_blob(stmt_, index, bytes->data(), static_cast<int>(bytes->size()), SQLITE_TRANSIENT);
  }
  void bindText(int index, const std::optional<std::string>& text) {
    if (text) {
      bind(index, std::string_view(*text));
    } else {
      sqlite3_bind_null(stmt_, index);
    }
  }
  // SQLITE_ROW, SQLITE_DONE or an error code (the preparing's, when that
  // failed: a damaged file shows there).
  int step() { return prepared_ == SQLITE_OK ? sqlite3_step(stmt_) : prepared_; }

  // The column readers are valid only after step() has returned SQLITE_ROW.
  [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(stmt_, column); }
  [[nodiscard]] std::optional<std::string> bytes(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    const void* data = sqlite3_column_blob(stmt_, column);
    // Asked after the blob, since fetching the value may convert it and the size must be that of
    // the converted bytes.
    const int size = sqlite3_column_bytes(stmt_, column);
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
  }
  [[nodiscard]] std::string text(int column) const { return bytes(column).value_or(std::string{}); }

 private:
  // Must stay declared before prepared_: members are initialised in this order, and the other way
  // round this nullptr would overwrite the statement that the prepare had just stored.
  sqlite3_stmt* stmt_ = nullptr;
  int prepared_;
};

// The inverse of name() by trying each value. Text that matches none gives the fallback, so a row
// with an unfamiliar word still loads.
template <typename Enum, std::size_t N>
Enum fromName(std::string_view text, const Enum (&all)[N], Enum fallback) {
  for (Enum value : all) {
    if (name(value) == text) return value;
  }
  return fallback;
}

// Lists the states that can be read back. One missing here would be written properly by
// outcomeJson but come back as pending.
constexpr RecipientState kRecipientStates[] = {
    RecipientState::filed,     RecipientState::created,      RecipientState::pending,
    RecipientState::notSignedIn, RecipientState::noDecision, RecipientState::declined,
    RecipientState::colleague, RecipientState::noContact,    RecipientState::lookupFailed,
    RecipientState::timedOut,  RecipientState::serviceError, RecipientState::sessionExpired,
    RecipientState::notSent};
constexpr PostState kPostStates[] = {PostState::pending, PostState::posted, PostState::failed, PostState::unknown};
constexpr Decision kDecisions[] = {Decision::none, Decision::file, Decision::noFile};

// Recipients carry only contact ids; the contacts themselves stand in a second list, as they do in
// Entry. readOutcome is the counterpart, and the keys must match in both.
std::string outcomeJson(const Entry& entry) {
  json recipients = json::array();
  for (const auto& recipient : entry.recipients) {
    recipients.push_back({{"address", recipient.address},
                          {"state", name(recipient.state)},
                          {"contacts", recipient.contacts},
                          {"error", recipient.error}});
  }
  json contacts = json::array();
  for (const auto& contact : entry.contacts) {
    contacts.push_back(
        {{"id", contact.id}, {"name", contact.name}, {"post", name(contact.post)}, {"created", contact.created}});
  }
  // Text from a mail may hold bytes that are not UTF-8; they are replaced
  // rather than lose the entry.
  return json{{"recipients", recipients}, {"contacts", contacts}}.dump(-1, ' ', false,
                                                                       json::error_handler_t::replace);
}

// Tolerant of what it finds: text that is not a JSON object leaves both lists empty while the
// entry's other columns still count, and list items that are not objects are skipped. Absent keys
// take defaults, such as pending for a state.
void readOutcome(const std::string& text, Entry& entry) {
  const json outcome = json::parse(text, nullptr, false);
  if (!outcome.is_object()) return;
  for (const auto& item : outcome.value("recipients", json::array())) {
    if (!item.is_object()) continue;
    Recipient recipient;
    recipient.address = item.value("address", "");
    recipient.state = fromName(item.value("state", ""), kRecipientStates, RecipientState::pending);
    for (const auto& id : item.value("contacts", json::array())) {
      if (id.is_number_integer()) recipient.contacts.push_back(id.get<std::int64_t>());
    }
    recipient.error = item.value("error", "");
    entry.recipients.push_back(std::move(recipient));
  }
  for (const auto& item : outcome.value("contacts", json::array())) {
    if (!item.is_object()) continue;
    Contact contact;
    contact.id = item.value("id", std::int64_t{0});
    contact.name = item.value("name", "");
    contact.post = fromName(item.value("post", ""), kPostStates, PostState::pending);
    contact.created = item.value("created", false);
    entry.contacts.push_back(std::move(contact));
  }
}

// Expects a row selected with kColumns. It leaves message and rawMail unset, so an entry from a
// listing does not show whether a mail is stored.
Entry readEntry(const Statement& row) {
  Entry entry;
  entry.id = row.integer(0);
  entry.time = row.integer(1);
  entry.messageId = row.text(2);
  entry.subject = row.text(3);
  entry.host = row.text(4);
  entry.decision = fromName(row.text(5), kDecisions, Decision::none);
  entry.sentence = row.text(6);
  entry.open = row.integer(7) != 0;
  readOutcome(row.text(8), entry);
  return entry;
}

// Lets a person leave out the brackets: "a@b" becomes "<a@b>", while "<a@b>" stays as it is. An
// empty id becomes "<>", which does not match entries without a Message-ID, as those are stored
// with "".
std::string withBrackets(const std::string& messageId) {
  if (!messageId.empty() && messageId.front() == '<') return messageId;
  return "<" + messageId + ">";
}

// Local time in a form fit for file names, such as 20300105-140709 for 14:07:09 on 5 January 2030.
std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// Moves the file at `path` (and its WAL and index files) to a free name
// beside it; the new name, or empty when it could not be moved.
fs::path setAside(const fs::path& path) {
  const std::string base = path.string() + ".beiseite-" + timestamp();
  fs::path target = base;
  // Two files set aside within the same second would share a name, and rename replaces an existing
  // target without asking. The second one therefore gets "-2", the next "-3".
  for (int n = 2; ::access(target.c_str(), F_OK) == 0; ++n) target = base + "-" + std::to_string(n);
  if (::rename(path.c_str(), target.c_str()) != 0) return {};
  // SQLite finds these files by the database's name. They move along under the new name because
  // they may hold committed entries, and left behind they would lie beside the new journal as if
  // they were its own.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::string from = path.string() + suffix;
    const std::string to = target.string() + suffix;
    if (::access(from.c_str(), F_OK) == 0) (void)::rename(from.c_str(), to.c_str());
  }
  return target;
}

// The journal's folder, locked (flock) while a process opens the journal, so
// that the journal stays one file; given up after the busy wait, when the
// opening goes on without.
class OpeningLock {
 public:
  // Tries without blocking every 5 ms, so that a process stuck while holding the lock delays the
  // others only for the length of the busy wait. A folder that cannot be opened, or an error other
  // than "held by another", ends the attempt at once.
  explicit OpeningLock(const fs::path& journal) {
    fd_ = ::open(journal.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    constexpr int kStepMilliseconds = 5;
    for (int waited = 0; waited < Journal::kBusyWaitMilliseconds; waited += kStepMilliseconds) {
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
      if (errno != EWOULDBLOCK && errno != EINTR) return;
      ::usleep(kStepMilliseconds * 1000);
    }
  }
  ~OpeningLock() {
    if (fd_ >= 0) ::close(fd_);  // gives up the lock
  }
  // A copy would close the same descriptor twice.
  OpeningLock(const OpeningLock&) = delete;
  OpeningLock& operator=(const OpeningLock&) = delete;

 private:
  int fd_ = -1;
};

enum class FileCheck { usable, foreign, notRegular, missing };

// lstat does not follow links, so a symbolic link counts as notRegular, whatever it points to. Any
// lstat failure counts as missing; the attempt to create the file then meets the actual error.
// `info` also serves the caller for the permission bits and the file's identity.
FileCheck checkFile(const fs::path& path, struct stat& info) {
  if (::lstat(path.c_str(), &info) != 0) return FileCheck::missing;
  if (!S_ISREG(info.st_mode)) return FileCheck::notRegular;
  if (info.st_uid != ::geteuid()) return FileCheck::foreign;
  return FileCheck::usable;
}

bool makePrivateFolder(const fs::path& folder) {
  std::error_code error;
  // Folders further up get the usual permissions; only the last one is made with 0700. An error
  // here is not looked at, because the mkdir below then fails and leaves its reason in errno for
  // the message.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), error);
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // EEXIST says only that the name is taken, so this makes sure that it is a folder.
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string quoted(const fs::path& path) { return "„" + path.string() + "“"; }

}  // namespace

struct Journal::Impl {
  sqlite3* db = nullptr;
  // One connection is used by one thread at a time.
  mutable std::mutex mutex;

  // Also right when the opening failed: SQLite usually hands out a connection even then, and
  // closing a null one does nothing.
  ~Impl() { sqlite3_close_v2(db); }

  [[nodiscard]] bool exec(const char* sql) const { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  // Runs `body` in one write transaction; whether it committed.
  template <typename Body>
  bool write(Body&& body) const {
    // Held for the whole transaction. The mutex is not recursive, so a body must use Statement
    // directly and not call a Journal method that locks.
    std::lock_guard lock(mutex);
    // IMMEDIATE takes SQLite's write lock at the start. Waiting for another process happens here,
    // under the busy timeout, and not halfway through the body.
    if (!exec("BEGIN IMMEDIATE")) return false;
    // A body that returns false and a COMMIT that fails end alike: the rollback undoes the changes
    // and leaves the connection ready for the next transaction.
    if (!body() || !exec("COMMIT")) {
      (void)exec("ROLLBACK");
      return false;
    }
    return true;
  }
};

namespace {

// The outcome decides the file's fate in Journal::open: damaged and foreign files are set aside,
// while failed leaves the file where it is, since a lock or a full disk says nothing against its
// contents.
enum class Setup { ok, damaged, foreign, failed };

bool isDamage(int rc) { return rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT; }

Setup setUp(sqlite3* db) {
  // Comes first because each statement below may meet another process's lock.
  sqlite3_busy_timeout(db, Journal::kBusyWaitMilliseconds);
  // Both in one read, so that a journal another process is making counts as
  // made or as empty, never as someone else's database.
  int applicationId = 0;
  int objects = 0;
  int rc = SQLITE_OK;
  {
    Statement both(db, "SELECT (SELECT application_id FROM pragma_application_id), (SELECT count(*) FROM sqlite_master)");
    rc = both.step();
    if (rc == SQLITE_ROW) {
      applicationId = static_cast<int>(both.integer(0));
      objects = static_cast<int>(both.integer(1));
    }
  }
  if (isDamage(rc)) return Setup::damaged;
  if (rc != SQLITE_ROW) return Setup::failed;
  // An id of 0 with no objects is a new, empty file and is accepted; 0 with three tables is
  // another program's database, as is any other nonzero id.
  if (applicationId != kApplicationId && (applicationId != 0 || objects != 0)) return Setup::foreign;
  {
    Statement mode(db, "PRAGMA journal_mode=WAL");
    rc = mode.step();
  }
  if (isDamage(rc)) return Setup::damaged;
  if (rc != SQLITE_ROW) return Setup::failed;
  // A kill loses nothing committed in WAL mode with NORMAL; only a power
  // loss may lose the last entries.
  if (sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) return Setup::failed;
  if (applicationId == kApplicationId) return Setup::ok;
  // Tables and application id are committed together. A process killed in between leaves an empty
  // database, which the next opening fills, and not tables without the id, which would count as
  // foreign.
  const std::string create = std::string("BEGIN IMMEDIATE;") + kSchema +
                             "PRAGMA application_id=" + std::to_string(kApplicationId) +
                             ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
  rc = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_exec stops at the first failing statement, so the script's BEGIN may still be in
    // force; autocommit reads 0 exactly then.
    if (sqlite3_get_autocommit(db) == 0) (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return isDamage(rc) ? Setup::damaged : Setup::failed;
  }
  return Setup::ok;
}

// The system's error in German words for what a folder or a file of the
// journal meets; the C library's texts follow the locale.
std::string errorWords(int code) {
  switch (code) {
    case EACCES:
    case EPERM: return "Keine Berechtigung";
    case ENOSPC: return "Kein Platz mehr auf dem Datenträger";
    case EDQUOT: return "Das Speicherkontingent ist erschöpft";
    case EROFS: return "Das Dateisystem ist schreibgeschützt";
    case ENOTDIR: return "Ein Teil des Pfads ist kein Ordner";
    case EIO: return "Ein-/Ausgabefehler";
    default: return std::strerror(code);
  }
}

// What SQLite's result `code` means, in German, for a journal that cannot
// be opened; the library's own English words for the rarer ones.
std::string sqliteWords(sqlite3* db) {
  if (db == nullptr) return "Kein Speicher";
  // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xff is 10, SQLITE_IOERR.
  switch (sqlite3_extended_errcode(db) & 0xff) {
    case SQLITE_FULL: return "Kein Platz mehr auf dem Datenträger";
    case SQLITE_IOERR: return "Lese- oder Schreibfehler (ist der Datenträger voll?)";
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "Es bleibt zu lange gesperrt";
    case SQLITE_READONLY: return "Es ist nur lesbar";
    case SQLITE_CANTOPEN: return "Die Datei lässt sich nicht öffnen";
    case SQLITE_PERM: return "Keine Berechtigung";
    case SQLITE_NOMEM: return "Kein Speicher";
    default: return sqlite3_errmsg(db);
  }
}

}  // namespace

// An empty path means that there is no data folder; open turns it into a message.
fs::path Journal::defaultPath() {
  const fs::path folder = platform::defaults::extensionDataDirectory();
  if (folder.empty()) return {};
  return folder / "journal.sqlite";
}

Journal::Journal(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Journal::~Journal() = default;

// Returns the journal, with a notice if an older file was set aside on the way, or no journal and
// the reason.
Journal::Opened Journal::open(const fs::path& path) {
  if (path.empty()) return {nullptr, "Für das Ablageprotokoll gibt es keinen Ordner (weder XDG_DATA_HOME noch HOME)."};
  if (!makePrivateFolder(path.parent_path())) {
    return {nullptr, "Der Ordner des Ablageprotokolls " + quoted(path.parent_path()) +
                         " kann nicht angelegt werden: " + errorWords(errno) + "."};
  }
  // Making the journal, switching it to WAL and setting a file aside are
  // done by one process at a time.
  const OpeningLock lock(path);
  std::string notice;
  // A file set aside makes room for a new one; once is enough.
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat info {};
    const FileCheck check = checkFile(path, info);
    std::string refusal;
    if (check == FileCheck::notRegular) refusal = "ist keine gewöhnliche Datei";
    if (check == FileCheck::foreign) refusal = "gehört einem anderen Benutzer";
    if (check == FileCheck::missing) {
      // The file is made here and not by SQLite, so that it has mode 0600 from its first moment.
      // O_EXCL refuses a name already taken; EEXIST then means that another process was quicker,
      // and its file is opened below.
      const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::close(fd);
      } else if (errno != EEXIST) {
        return {nullptr, "Das Ablageprotokoll " + quoted(path) + " kann nicht angelegt werden: " +
                             errorWords(errno) + "."};
      }
    } else if (check == FileCheck::usable && (info.st_mode & 077) != 0) {
      (void)::chmod(path.c_str(), 0600);
    }

    if (refusal.empty()) {
      auto impl = std::make_unique<Impl>();
      // Without SQLITE_OPEN_CREATE, a file that has vanished meanwhile is an error rather than
      // being made anew with other permissions. NOFOLLOW refuses a link put in its place after the
      // check.
      const int rc = sqlite3_open_v2(path.c_str(), &impl->db,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX, nullptr);
      const Setup setup = rc == SQLITE_OK ? setUp(impl->db) : (isDamage(rc) ? Setup::damaged : Setup::failed);
      if (setup == Setup::ok) return {std::unique_ptr<Journal>(new Journal(std::move(impl))), notice};
      if (setup == Setup::failed) {
        return {nullptr, "Das Ablageprotokoll " + quoted(path) + " kann nicht geöffnet werden: " +
                             sqliteWords(impl->db) + "."};
      }
      refusal = setup == Setup::damaged ? "ist beschädigt" : "ist kein Ablageprotokoll von Velkor Mail";
    }
    // Only the file examined is moved, not one that another process put in
    // its place meanwhile.
    struct stat now {};
    // Device and inode together identify a file. If they differ, the next attempt examines the
    // newcomer from the start.
    if (::lstat(path.c_str(), &now) == 0 && (now.st_dev != info.st_dev || now.st_ino != info.st_ino)) continue;
    // The connection was closed when `impl` went out of scope above, so the file is no longer open
    // here when it is renamed.
    const fs::path aside = setAside(path);
    if (aside.empty()) {
      return {nullptr, "Das Ablageprotokoll " + quoted(path) + " " + refusal +
                           " und kann nicht beiseitegelegt werden; es wird nichts eingetragen."};
    }
    notice = "Das Ablageprotokoll " + quoted(path) + " " + refusal + "; es wurde als " + quoted(aside) +
             " beiseitegelegt und ein neues begonnen.";
  }
  return {nullptr, notice};
}

// Clears out old entries and stores the new one in the same transaction, so a failed insert also
// brings the old ones back.
std::optional<std::int64_t> Journal::add(const Entry& entry, int retentionDays) {
  std::optional<std::int64_t> id;
  const bool stored = impl_->write([&] {
    Statement drop(impl_->db, "DELETE FROM entries WHERE time < ?");
    // Counted back from the new entry's time, not from the clock: with 30 days, entries more than
    // 2,592,000 seconds older go, open ones included, and one exactly that old stays.
    drop.bind(1, entry.time - std::int64_t{retentionDays} * kSecondsPerDay);
    if (drop.step() != SQLITE_DONE) return false;
    Statement insert(impl_->db,
                     "INSERT INTO entries(time, message_id, subject, host, decision, sentence, open, outcome, "
                     "message, raw) VALUES(?,?,?,?,?,?,?,?,?,?)");
    insert.bind(1, entry.time);
    insert.bind(2, std::string_view(entry.messageId));
    insert.bind(3, std::string_view(entry.subject));
    insert.bind(4, std::string_view(entry.host));
    insert.bind(5, name(entry.decision));
    insert.bind(6, std::string_view(entry.sentence));
    insert.bind(7, std::int64_t{entry.open ? 1 : 0});
    insert.bind(8, std::string_view(outcomeJson(entry)));
    // A closed entry is stored without its mail, even if the caller filled it in; only an open one
    // needs it for filing again.
    insert.bindText(9, entry.open ? entry.message : std::nullopt);
    insert.bindBlob(10, entry.open ? entry.rawMail : std::nullopt);
    if (insert.step() != SQLITE_DONE) return false;
    id = sqlite3_last_insert_rowid(impl_->db);
    return true;
  });
  // The id is set before COMMIT, so it counts only if the transaction went through.
  return stored ? id : std::nullopt;
}

// Rewrites only what a new filing attempt changes; time, subject, host and Message-ID stay. An
// unknown id changes no row and gives false.
bool Journal::update(const Entry& entry) {
  return impl_->write([&] {
    // The stored message is written only when given; it is dropped once the
    // entry is no longer open.
    Statement change(impl_->db,
                     "UPDATE entries SET sentence = ?1, open = ?2, outcome = ?3, decision = ?7,"
                     " message = CASE WHEN ?2 = 0 THEN NULL ELSE coalesce(?4, message) END,"
                     " raw = CASE WHEN ?2 = 0 THEN NULL ELSE coalesce(?5, raw) END WHERE id = ?6");
    change.bind(1, std::string_view(entry.sentence));
    change.bind(2, std::int64_t{entry.open ? 1 : 0});
    change.bind(3, std::string_view(outcomeJson(entry)));
    change.bindText(4, entry.message);
    change.bindBlob(5, entry.rawMail);
    change.bind(6, entry.id);
    change.bind(7, name(entry.decision));
    return change.step() == SQLITE_DONE && sqlite3_changes(impl_->db) == 1;
  });
}

// The only reader that loads the stored mail too; the listings leave it out so as not to carry
// every raw message along.
std::optional<Entry> Journal::entry(std::int64_t id) const {
  std::lock_guard lock(impl_->mutex);
  Statement query(impl_->db, (std::string("SELECT ") + kColumns + ", message, raw FROM entries WHERE id = ?").c_str());
  query.bind(1, id);
  if (query.step() != SQLITE_ROW) return std::nullopt;
  Entry entry = readEntry(query);
  entry.message = query.bytes(9);
  entry.rawMail = query.bytes(10);
  return entry;
}

std::vector<Entry> Journal::entries(bool openOnly, std::size_t limit) const {
  std::lock_guard lock(impl_->mutex);
  // Times are whole seconds, so the id settles the order of entries made within the same one,
  // newest first.
  const std::string sql = std::string("SELECT ") + kColumns + " FROM entries" + (openOnly ? " WHERE open = 1" : "") +
                          " ORDER BY time DESC, id DESC LIMIT ?";
  Statement query(impl_->db, sql.c_str());
  // A limit of 0 means all entries: SQLite takes a negative LIMIT as none.
  query.bind(1, limit == 0 ? std::int64_t{-1} : static_cast<std::int64_t>(limit));
  std::vector<Entry> found;
  while (query.step() == SQLITE_ROW) found.push_back(readEntry(query));
  return found;
}

// Several entries may share a Message-ID, as the column is not unique; the newest comes first.
std::vector<Entry> Journal::entriesWithMessageId(const std::string& messageId) const {
  std::lock_guard lock(impl_->mutex);
  Statement query(impl_->db, (std::string("SELECT ") + kColumns +
                              " FROM entries WHERE message_id = ? ORDER BY time DESC, id DESC")
                                 .c_str());
  query.bind(1, std::string_view(withBrackets(messageId)));
  std::vector<Entry> found;
  while (query.step() == SQLITE_ROW) found.push_back(readEntry(query));
  return found;
}

// Reserves an open entry for `seconds`. Test and change are one UPDATE, so of two processes only
// one gets it. Claimed at 1000 for 60 seconds, the entry is refused to others at 1059 and free
// again at 1060, so a process that dies blocks it only for a while.
bool Journal::claim(std::int64_t id, std::int64_t now, std::int64_t seconds) {
  bool claimed = false;
  (void)impl_->write([&] {
    Statement take(impl_->db,
                   "UPDATE entries SET claimed_until = ?1 WHERE id = ?2 AND open = 1 AND"
                   " (claimed_until IS NULL OR claimed_until <= ?3)");
    take.bind(1, now + seconds);
    take.bind(2, id);
    take.bind(3, now);
    if (take.step() != SQLITE_DONE) return false;
    // No row changed means that the entry is unknown, closed or still claimed.
    claimed = sqlite3_changes(impl_->db) == 1;
    return true;
  });
  return claimed;
}

// Ends a claim before its time runs out. It succeeds as well when the entry was not claimed or
// does not exist.
bool Journal::release(std::int64_t id) {
  return impl_->write([&] {
    Statement drop(impl_->db, "UPDATE entries SET claimed_until = NULL WHERE id = ?");
    drop.bind(1, id);
    return drop.step() == SQLITE_DONE;
  });
}

// Gives 0 also when the query fails, so 0 alone does not prove that nothing is open.
std::size_t Journal::openCount() const {
  std::lock_guard lock(impl_->mutex);
  Statement query(impl_->db, "SELECT count(*) FROM entries WHERE open = 1");
  return query.step() == SQLITE_ROW ? static_cast<std::size_t>(query.integer(0)) : 0;
}

}  // namespace velkor::journal
