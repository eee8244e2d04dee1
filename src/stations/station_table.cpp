/*
 * Gathers sightings of stations in memory and writes them to the station tables of SQLite.
 * StationValueMap keeps the full entries in map_ and, beside them, a hash table of slots that
 * mirror an entry's current name, times and position; a changed slot is newer than its entry until
 * write_back copies it over. write_stations then readies the tables, passes entries through
 * StationWriter, which decides per key whether stored or new values win, and finally links the
 * stations of each city touched. Failed writes there surface as std::runtime_error.
 */
#include <cstring>
#include <set>
#include <stdexcept>

#include "sqlite_handles.h"
#include "stations/stations.h"
#include "text_encoding.h"
#include "text_utils.h"

namespace cycledock {
namespace {

// A coordinate is bound as text and read as the SQL number literal of the
// same text would be (a REAL with a point or an exponent, else an
// INTEGER), so that the text stored is the one a literal stored; NULL is
// no position.
#define CYCLEDOCK_NUMBER(p)                                              \
  "CASE WHEN " p " GLOB '*[.eE]*' THEN CAST(" p " AS REAL) ELSE CAST(" p \
  " AS INTEGER) END"

// For example, "40.70" matches the GLOB and is stored as the REAL 40.7, while "-74" becomes the
// INTEGER -74. A NULL makes the GLOB test NULL, so the ELSE branch casts it and NULL stays NULL.
constexpr const char* kInsertStation =
    "INSERT INTO stations (city, stn_id, name, latitude, longitude) VALUES "
    "(?1, ?2, ?3, " CYCLEDOCK_NUMBER("?4") ", " CYCLEDOCK_NUMBER("?5") ")";
// ?1 is the row id here, so name, latitude and longitude sit at 2, 3 and 4, not at 3, 4 and 5 as
// in the insert.
constexpr const char* kUpdateStation =
    "UPDATE stations SET name = ?2, latitude = " CYCLEDOCK_NUMBER(
        "?3") ", longitude = " CYCLEDOCK_NUMBER("?4") " WHERE id = ?1";
#undef CYCLEDOCK_NUMBER

// A key's rows, the one stations_clean shows first: its name seen last,
// then the row stored last.
constexpr const char* kRowsOfKey =
    "SELECT s.id, s.name, s.latitude, s.longitude FROM stations AS s LEFT "
    "JOIN station_names AS n ON n.city = s.city AND n.stn_id = s.stn_id AND "
    "n.name = s.name WHERE s.stn_id = ?1 ORDER BY n.last_seen DESC, s.id "
    "DESC";
// An aggregate without GROUP BY gives one row even for a key never stored, with NULL in it, so
// write() may treat a missing row as a failure. Names whose times are all unknown give NULL too.
constexpr const char* kStoredLast =
    "SELECT MAX(last_seen) FROM station_names WHERE city = ?1 AND stn_id = "
    "?2";
constexpr const char* kDeleteOtherRows =
    "DELETE FROM stations WHERE stn_id = ?1 AND id <> ?2";
// A name's times only widen; a time not known (NULL) changes nothing.
constexpr const char* kUpsertName =
    "INSERT INTO station_names (city, stn_id, name, first_seen, last_seen) "
    "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (city, stn_id, name) DO UPDATE "
    "SET first_seen = CASE WHEN first_seen IS NULL OR excluded.first_seen < "
    "first_seen THEN excluded.first_seen ELSE first_seen END, last_seen = "
    "CASE WHEN last_seen IS NULL OR excluded.last_seen > last_seen THEN "
    "excluded.last_seen ELSE last_seen END";

[[noreturn]] void write_failed() {
  throw std::runtime_error("Unable to insert stations into station table");
}

// SQLite takes its own copy, so the text may be a temporary that is gone before the statement is
// stepped, as the position texts in write() are when there is no position.
void bind_copy(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(),
                    static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// An empty text binds NULL: no time, no position.
void bind_or_null(sqlite3_stmt* statement, int index, std::string_view text) {
  if (text.empty()) {
    sqlite3_bind_null(statement, index);
  } else {
    bind_copy(statement, index, text);
  }
}

// Runs a statement that returns no rows and leaves it ready for the next key. The reset comes
// before the check so that the statement is reusable either way, and the cleared bindings keep one
// key's values from reaching the next.
void step_done(sqlite3_stmt* statement) {
  const int rc = sqlite3_step(statement);
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  if (rc != SQLITE_DONE) write_failed();
}

void run(sqlite3* db, const char* sql) {
  if (!exec_sql(db, sql).ok()) write_failed();
}

bool has_column(sqlite3* db, const char* table, const char* column) {
  Statement query(db, "SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2");
  if (!query) write_failed();
  sqlite3_bind_text(query.get(), 1, table, -1, SQLITE_STATIC);
  sqlite3_bind_text(query.get(), 2, column, -1, SQLITE_STATIC);
  return sqlite3_step(query.get()) == SQLITE_ROW;
}

// The latest name that is not empty, else the latest name.
const StationName& latest_named(const StationEntry& entry) {
  // Times are compared as text, so they must be in a form that sorts by time. On equal times the
  // name further on in the list wins.
  const StationName* best = nullptr;
  for (const StationName& name : entry.names) {
    if (name.name.empty()) continue;
    if (best == nullptr || name.last_seen >= best->last_seen) best = &name;
  }
  return best != nullptr ? *best : entry.latest_name();
}

// Prepares its six statements once and reuses them for each key. They name station_names and its
// time columns, so ensure_station_names has to run before one is built.
struct StationWriter {
  explicit StationWriter(sqlite3* db)
      : insert(db, kInsertStation),
        update(db, kUpdateStation),
        rows(db, kRowsOfKey),
        stored_last(db, kStoredLast),
        delete_others(db, kDeleteOtherRows),
        upsert_name(db, kUpsertName) {
    if (!insert || !update || !rows || !stored_last || !delete_others ||
        !upsert_name) {
      write_failed();
    }
  }

  // Returns whether the key is new to `stations`.
  bool write(const std::string& key, const StationEntry& entry) {
    // The stored time must be read before write_names runs, since that widens last_seen with this
    // very entry and the comparison below would lose its meaning.
    bind_copy(stored_last.get(), 1, entry.city);
    bind_copy(stored_last.get(), 2, key);
    if (sqlite3_step(stored_last.get()) != SQLITE_ROW) write_failed();
    const bool known_before =
        sqlite3_column_type(stored_last.get(), 0) != SQLITE_NULL;
    const std::string before = column_text(stored_last.get(), 0);
    sqlite3_reset(stored_last.get());
    // Ties go to the later store: a list stored again is the newer word.
    const bool newer = !known_before || entry.latest_name().last_seen >= before;
    // Recency is judged by the latest sighting even if that had no name, while the name written
    // comes from the latest sighting that had one.
    const StationName& named = latest_named(entry);

    bind_copy(rows.get(), 1, key);
    int rc = sqlite3_step(rows.get());
    // No row at all means a new key: it is inserted with whatever name and position the entry has,
    // and nothing stored needs weighing.
    if (rc == SQLITE_DONE) {
      sqlite3_reset(rows.get());
      bind_copy(insert.get(), 1, entry.city);
      bind_copy(insert.get(), 2, key);
      bind_copy(insert.get(), 3, named.name);
      const StationName* place = entry.position();
      bind_or_null(insert.get(), 4, place ? place->latitude : "");
      bind_or_null(insert.get(), 5, place ? place->longitude : "");
      step_done(insert.get());
      write_names(key, entry);
      return true;
    }
    if (rc != SQLITE_ROW) write_failed();
    // The first row is the one to keep. Its values are copied out now, because the next step,
    // which only asks whether a second row exists, invalidates the column texts.
    const sqlite3_int64 id = sqlite3_column_int64(rows.get(), 0);
    std::string name = column_text(rows.get(), 1);
    std::string latitude = column_text(rows.get(), 2);
    std::string longitude = column_text(rows.get(), 3);
    const bool several = sqlite3_step(rows.get()) == SQLITE_ROW;
    // Ends the read before rows of the same table are deleted or updated.
    sqlite3_reset(rows.get());
    // Name and position are settled separately. With "A" stored without a position, an older
    // sighting of "B" with a position leaves the name "A" but fills in the place.
    if (!named.name.empty() && (newer || name.empty())) name = named.name;
    const bool stored_placed =
        is_plain_decimal(latitude) && is_plain_decimal(longitude);
    const StationName* place = entry.position();
    if (place != nullptr && (newer || !stored_placed)) {
      // Both coordinates are replaced together, so a stored position never mixes two sightings.
      latitude = place->latitude;
      longitude = place->longitude;
    }
    if (several) {
      // A key stored under several names by an earlier version: one row
      // stays, its names are in station_names already.
      sqlite3_bind_text(delete_others.get(), 1, key.data(),
                        static_cast<int>(key.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(delete_others.get(), 2, id);
      step_done(delete_others.get());
    }
    sqlite3_bind_int64(update.get(), 1, id);
    bind_copy(update.get(), 2, name);
    bind_or_null(update.get(), 3, latitude);
    bind_or_null(update.get(), 4, longitude);
    step_done(update.get());
    write_names(key, entry);
    return false;
  }

  void write_names(const std::string& key, const StationEntry& entry) {
    // Empty names are written as well: a list row with neither name nor position has only such a
    // name, and its time is what later stores compare with.
    for (const StationName& name : entry.names) {
      bind_copy(upsert_name.get(), 1, entry.city);
      bind_copy(upsert_name.get(), 2, key);
      bind_copy(upsert_name.get(), 3, name.name);
      bind_or_null(upsert_name.get(), 4, name.first_seen);
      bind_or_null(upsert_name.get(), 5, name.last_seen);
      step_done(upsert_name.get());
    }
  }

  Statement insert, update, rows, stored_last, delete_others, upsert_name;
};

}  // namespace

// Gives 0 for an empty table and also when the table cannot be queried.
int get_stn_table_size(sqlite3* db) {
  Statement query(db, "SELECT COUNT(*) FROM stations");
  if (!query || sqlite3_step(query.get()) != SQLITE_ROW) return 0;
  return sqlite3_column_int(query.get(), 0);
}

// Inner quotes are doubled, so O'Hare is appended as 'O''Hare'.
void append_sql_literal(std::string& out, std::string_view text) {
  out.push_back('\'');
  for (char c : text) {
    if (c == '\'') out.push_back('\'');
    out.push_back(c);
  }
  out.push_back('\'');
}

void ensure_station_names(sqlite3* db) {
  run(db,
      "CREATE TABLE IF NOT EXISTS station_names (city text, stn_id text, "
      "name text, first_seen text, last_seen text, UNIQUE (city, stn_id, "
      "name))");
  // CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so one made without the time
  // columns gains them here. ALTER TABLE fails on a column already there, hence the check.
  for (const char* column : {"first_seen", "last_seen"}) {
    if (!has_column(db, "station_names", column)) {
      run(db, (std::string("ALTER TABLE station_names ADD COLUMN ") + column +
               " text")
                  .c_str());
    }
  }
  run(db,
      "CREATE TABLE IF NOT EXISTS station_link_pairs (city text, stn_id "
      "text, linked_stn_id text, distance_m real, same_name integer, UNIQUE "
      "(city, stn_id, linked_stn_id))");
  // Every name `stations` holds is one the key had; when is not known.
  run(db,
      "INSERT OR IGNORE INTO station_names (city, stn_id, name) SELECT city, "
      "stn_id, name FROM stations WHERE name IS NOT NULL ORDER BY id");
}

const StationEntry* StationValueMap::find_entry(std::string_view key) const {
  // The slot may hold newer values than the entry, so they are copied over before the entry is
  // handed out.
  if (Slot* slot = find_slot(key)) {
    write_back(slot);
    return slot->entry;
  }
  auto at = map_.find(key);
  return at == map_.end() ? nullptr : &at->second;
}

bool StationValueMap::sight_slowly(Slot* slot, std::string_view key,
                                   std::string_view city, std::string_view name,
                                   std::string_view latitude,
                                   std::string_view longitude,
                                   std::string_view seen) {
  StationEntry* entry = nullptr;
  const std::string* key_text = nullptr;
  // Pending slot values must reach the entry before it is compared or changed; the mirror at the
  // end would otherwise drop them.
  if (slot != nullptr) {
    write_back(slot);
    entry = slot->entry;
  } else if (auto at = map_.find(key); at != map_.end()) {
    entry = &at->second;
    key_text = &at->first;
  }
  bool added = false;
  if (entry != nullptr &&
      station_text::same(entry->names[entry->current].name, name)) {
    note_sighting(entry, entry->current, latitude, longitude, seen);
  } else {
    const bool placed =
        is_plain_decimal(latitude) && is_plain_decimal(longitude);
    // With neither a name nor a readable position there is nothing to record, and an unknown key
    // stays unknown.
    if (name.empty() && !placed) return false;
    added = entry == nullptr;
    if (added) {
      auto at = map_.emplace_hint(map_.lower_bound(key), std::string(key),
                                  StationEntry{});
      entry = &at->second;
      key_text = &at->first;
      entry->city = std::string(city);
    }
    // The older files are Windows-1252 where they are not UTF-8.
    const std::string text = as_utf8(name);
    // The search uses the converted text, since that is the form stored; a Windows-1252 name seen
    // again thus finds its earlier UTF-8 copy.
    size_t at = 0;
    while (at < entry->names.size() && entry->names[at].name != text) ++at;
    if (at == entry->names.size()) {
      entry->names.push_back(
          StationName{text, std::string(seen), std::string(seen), {}, {}});
    }
    note_sighting(entry, at, latitude, longitude, seen);
  }
  if (slot != nullptr) {
    mirror(slot);
  } else {
    remember(*key_text, entry);
  }
  return added;
}

void StationValueMap::write_back(Slot* slot) {
  // The slot's values belong to the entry's current name, so this must run before `current` moves.
  // The name itself is not copied, and a first_seen the slot could not hold stays as the entry has
  // it.
  if (!(slot->state & kChanged)) return;
  StationName& name = slot->entry->names[slot->entry->current];
  station_text::assign(&name.last_seen, {slot->last_seen, 19});
  if (slot->state & kFirstSeen) {
    station_text::assign(&name.first_seen, {slot->first_seen, 19});
  }
  // The texts lie end to end: with a name of 5 bytes and a latitude of 7, the latitude starts at 5
  // and the longitude at 12.
  const char* position = slot->text + slot->name_size;
  name.latitude.assign(position, slot->latitude_size);
  name.longitude.assign(position + slot->latitude_size, slot->longitude_size);
  slot->state &= ~kChanged;
}

void StationValueMap::mirror(Slot* slot) {
  const StationEntry& entry = *slot->entry;
  const StationName& name = entry.names[entry.current];
  // This also clears kChanged, so write_back must have run before. A slot left at kUsed alone
  // still leads to its entry but holds no copy; that happens when the current name is not the
  // latest, its time is not 19 bytes long or the texts do not fit.
  slot->state = kUsed;
  if (entry.current != entry.latest || name.last_seen.size() != 19 ||
      name.name.size() + name.latitude.size() + name.longitude.size() > kText) {
    return;
  }
  slot->name_size = static_cast<uint32_t>(name.name.size());
  slot->latitude_size = static_cast<uint8_t>(name.latitude.size());
  slot->longitude_size = static_cast<uint8_t>(name.longitude.size());
  char* text = slot->text;
  std::memcpy(text, name.name.data(), name.name.size());
  text += name.name.size();
  std::memcpy(text, name.latitude.data(), name.latitude.size());
  text += name.latitude.size();
  std::memcpy(text, name.longitude.data(), name.longitude.size());
  std::memcpy(slot->last_seen, name.last_seen.data(), 19);
  slot->state = kUsed | kMirrored;
  if (name.first_seen.size() == 19) {
    std::memcpy(slot->first_seen, name.first_seen.data(), 19);
    slot->state |= kFirstSeen;
  }
}

// Keeps the table at most half full; its size is a power of two.
void StationValueMap::remember(const std::string& key,
                               StationEntry* entry) const {
  // Probes onward to the first unused slot without comparing keys, so the key must not be in the
  // table yet. The loop ends because free slots always remain.
  auto place = [this](const std::string& text) -> Slot& {
    const size_t mask = slots_.size() - 1;
    size_t i =
        hash(text, station_text::short_word(text.data(), text.size())) & mask;
    while (slots_[i].state != 0) i = (i + 1) & mask;
    return slots_[i];
  };
  // The table starts at 64 slots and doubles at the 33rd key, as 2 * 33 exceeds 64. Slots are
  // moved whole, unsaved changes included, so pointers to slots do not survive this.
  if (2 * (used_ + 1) > slots_.size()) {
    std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
    old.swap(slots_);
    for (const Slot& kept : old) {
      if (kept.state != 0) place(*kept.key_text) = kept;
    }
  }
  Slot& slot = place(key);
  slot.key_size = static_cast<uint32_t>(key.size());
  slot.head = station_text::short_word(key.data(), key.size());
  slot.tail = tail_of(key);
  // Only addresses are kept, so `key` must be the map's own string, and the map must not move its
  // elements.
  slot.key_text = &key;
  slot.entry = entry;
  mirror(&slot);
  ++used_;
}

void StationValueMap::sync() const {
  if (!dirty_) return;
  for (Slot& slot : slots_) write_back(&slot);
  dirty_ = false;
}

// Returns the SQLite result code of the last UPDATE, not a count. Without MakePoint that code is
// non-zero although the stations are stored.
int import_to_station_table(sqlite3* db, const StationValueMap& stations) {
  if (stations.empty()) return 0;
  write_stations(db, stations);
  // Only meaningful where a spatial extension is loaded; failures are ignored.
  exec_sql(
      db, "SELECT AddGeometryColumn('stations', 'geom', 4326, 'POINT', 'XY');");
  return exec_sql(
             db,
             "UPDATE stations SET geom = MakePoint(longitude, latitude, 4326);")
      .code;
}

int write_stations(sqlite3* db, const StationValueMap& stations,
                   const std::vector<std::string>* order) {
  // No transaction is opened here; storing all or nothing is up to the caller, as in the
  // import_stn_df that takes a path.
  ensure_station_names(db);
  int added = 0;
  {
    StationWriter writer(db);
    if (order == nullptr) {
      for (const auto& entry : stations) {
        added += writer.write(entry.first, entry.second) ? 1 : 0;
      }
    } else {
      // Only the keys listed are written, and in that order, which settles the order of new row
      // ids.
      for (const std::string& key : *order) {
        added += writer.write(key, stations.at(key)) ? 1 : 0;
      }
    }
  }
  std::set<std::string> cities;
  // Linking waits until all keys are written, because it reads names and positions back from the
  // database; the set makes it run once per city.
  for (const auto& entry : stations) cities.insert(entry.second.city);
  for (const std::string& city : cities) link_stations(db, city);
  return added;
}

}  // namespace cycledock
