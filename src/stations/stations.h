#pragma once
// Stations: the map readers fill during a trip import, its writer, and the
// import of station lists handed over from R.

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "text_utils.h"

namespace cycledock {

// Text comparisons of the per-line station path, inline: they run several
// times for both stations of every line, on short texts.
namespace station_text {

inline uint64_t word_at(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline uint32_t half_at(const char* p) {
  uint32_t half;
  std::memcpy(&half, p, sizeof half);
  return half;
}

// The bytes of a text of at most eight bytes, in one word that differs for
// any two texts of its length: two overlapping half-words from four bytes
// on, three bytes (the first, middle and last) below.
[[gnu::always_inline]] inline uint64_t short_word(const char* p, size_t n) {
  if (n >= 8) return word_at(p);
  if (n >= 4) {
    return half_at(p) | static_cast<uint64_t>(half_at(p + n - 4)) << 32;
  }
  if (n == 0) return 0;
  return static_cast<unsigned char>(p[0]) |
         static_cast<uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8 |
         static_cast<uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
}

// Whether `a` and `b` hold the same bytes.
[[gnu::always_inline]] inline bool same(std::string_view a,
                                        std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n > 16) {
    for (size_t i = 0; i + 8 < n; i += 8) {
      if (word_at(p + i) != word_at(q + i)) return false;
    }
  } else if (n >= 8) {
    if (word_at(p) != word_at(q)) return false;
  } else {
    return short_word(p, n) == short_word(q, n);
  }
  return word_at(p + n - 8) == word_at(q + n - 8);  // may overlap
}

// The order of `a` and `b` as plain bytes (std::string_view::compare's
// sign); a time of the stored form, 19 bytes, a word at a time.
[[gnu::always_inline]] inline int compare(std::string_view a,
                                          std::string_view b) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  if (a.size() != 19 || b.size() != 19) return a.compare(b);
  // Bytes 11 to 18 overlap the second word; those equal by then.
  for (size_t at : {0, 8, 11}) {
    const uint64_t x = __builtin_bswap64(word_at(a.data() + at));
    const uint64_t y = __builtin_bswap64(word_at(b.data() + at));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// `*text` becomes `value`; in place when the length is the same (a time of
// the stored form, 19 bytes, in a copy of known size).
[[gnu::always_inline]] inline void assign(std::string* text,
                                          std::string_view value) {
  if (text->size() == 19 && value.size() == 19) {
    std::memcpy(text->data(), value.data(), 19);
  } else if (text->size() == value.size()) {
    std::memcpy(text->data(), value.data(), value.size());
  } else {
    text->assign(value.data(), value.size());
  }
}

}  // namespace station_text

// One name a station key was published under, and when: the first and
// last time of a trip that gave it (the trips' start times, as stored),
// or the time of the station list that gave it; and the position of its
// latest sighting that placed it.
struct StationName {
  std::string name;
  std::string first_seen, last_seen;
  std::string latitude, longitude;  // plain decimals, or empty: no position
};

// What an import saw of one station key: every name, in the order first
// seen.
struct StationEntry {
  std::string city;
  std::vector<StationName> names;
  size_t current = 0;  // the name of the last sighting: the common case
  size_t latest = 0;   // the name seen last in time (ties: the later line)

  const StationName& latest_name() const { return names[latest]; }
  // The position of the placed name seen last; nullptr for none.
  const StationName* position() const {
    const StationName* best = nullptr;
    for (const StationName& name : names) {
      if (!name.latitude.empty() &&
          (best == nullptr || name.last_seen >= best->last_seen)) {
        best = &name;
      }
    }
    return best;
  }
  bool placed() const { return position() != nullptr; }
};

// Station key (city code + source id) to what the import saw of it. Keys
// order as plain bytes (the order the writer lists them in); std::less<>
// lets readers look up a view without building a string.
//
// Readers look a station up on every line; find_entry() answers from a
// small open-addressing table of the entries found so far rather than
// walking the tree. The table holds views of the map's own keys and
// pointers to its entries, which stay in place while they live: entries
// are never removed (erase and clear are withheld), and a copy starts with
// an empty table.
class StationValueMap
    : public std::map<std::string, StationEntry, std::less<>> {
 public:
  using Map = std::map<std::string, StationEntry, std::less<>>;
  using Map::Map;
  StationValueMap() = default;
  StationValueMap(const StationValueMap& other) : Map(other) {}
  StationValueMap& operator=(const StationValueMap& other) {
    Map::operator=(other);
    slots_.clear();
    used_ = 0;
    return *this;
  }

  bool contains(std::string_view key) const { return find_entry(key); }

  [[gnu::always_inline]] StationEntry* find_entry(std::string_view key) const {
    const size_t mask = slots_.size() - 1;
    if (!slots_.empty()) {
      const uint64_t head = station_text::short_word(key.data(), key.size());
      for (size_t i = hash(key, head) & mask; slots_[i].entry != nullptr;
           i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        // A key of up to eight bytes is told by its length and head alone,
        // without reading the map's copy.
        if (slot.head == head && slot.key.size() == key.size() &&
            (key.size() <= 8 || station_text::same(slot.key, key))) {
          return slot.entry;
        }
      }
    }
    return find_in_map(key);
  }

 private:
  using Map::clear;
  using Map::erase;
  using Map::extract;
  using Map::swap;

  struct Slot {
    std::string_view key;
    StationEntry* entry = nullptr;  // null: an empty slot
    uint64_t head = 0;              // short_word of the key
  };

  // Keys are short ("ny" and an id): their length and words (the last one
  // overlapping, all of a key up to eight bytes in `head`), multiplied in.
  static size_t hash(std::string_view key, uint64_t head) {
    constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    const size_t n = key.size();
    const char* p = key.data();
    uint64_t hash = (n * kOdd ^ head) * kOdd;
    if (n > 8) {
      for (size_t i = 8; i + 8 < n; i += 8) {
        hash = (hash ^ station_text::word_at(p + i)) * kOdd;
      }
      hash = (hash ^ station_text::word_at(p + n - 8)) * kOdd;
    }
    // A product's low bits see only its factors' low bits: mix the high
    // ones down (MurmurHash3's finaliser).
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    return static_cast<size_t>(hash ^ (hash >> 33));
  }

  // A key not in the table yet: from the map, then remembered.
  [[gnu::noinline]] StationEntry* find_in_map(std::string_view key) const {
    auto at = Map::find(key);
    if (at == Map::end()) return nullptr;
    StationEntry* entry = const_cast<StationEntry*>(&at->second);
    remember(at->first, entry);
    return entry;
  }

  // Keeps the table at most half full; its size is a power of two.
  void remember(std::string_view key, StationEntry* entry) const {
    if (2 * (used_ + 1) > slots_.size()) {
      std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size());
      old.swap(slots_);
      used_ = 0;
      for (const Slot& kept : old) {
        if (kept.entry != nullptr) remember(kept.key, kept.entry);
      }
    }
    const size_t mask = slots_.size() - 1;
    const uint64_t head = station_text::short_word(key.data(), key.size());
    size_t i = hash(key, head) & mask;
    while (slots_[i].entry != nullptr) i = (i + 1) & mask;
    slots_[i] = Slot{key, entry, head};
    ++used_;
  }

  mutable std::vector<Slot> slots_;
  mutable size_t used_ = 0;
};

// Appends `text` as an SQL string literal, single quotes doubled.
void append_sql_literal(std::string& out, std::string_view text);

// A sighting of the entry's name `at` at `seen`: the name's times widen,
// and its latest sighting that places it gives its position. A name's
// first time is never after its last, so a sighting not before the last
// cannot be before the first.
[[gnu::always_inline]] inline void note_sighting(StationEntry* entry, size_t at,
                                                 std::string_view latitude,
                                                 std::string_view longitude,
                                                 std::string_view seen) {
  entry->current = at;
  StationName& sighted = entry->names[at];
  const int later = station_text::compare(seen, sighted.last_seen);
  if (later >= 0) {
    if (later > 0) station_text::assign(&sighted.last_seen, seen);
    // The same coordinates as before are known to be numbers.
    if ((!station_text::same(latitude, sighted.latitude) ||
         !station_text::same(longitude, sighted.longitude)) &&
        is_plain_decimal(latitude) && is_plain_decimal(longitude)) {
      sighted.latitude.assign(latitude);
      sighted.longitude.assign(longitude);
    }
  } else if (station_text::compare(seen, sighted.first_seen) < 0) {
    sighted.first_seen.assign(seen);
  }
  if (at != entry->latest &&
      station_text::compare(seen, entry->latest_name().last_seen) >= 0) {
    entry->latest = at;
  }
}

// add_station's path for a key not seen yet or seen under another name;
// `entry` is the key's, or nullptr.
bool add_station_name(StationValueMap* stations, StationEntry* entry,
                      std::string_view key, std::string_view city,
                      std::string_view name, std::string_view latitude,
                      std::string_view longitude, std::string_view seen);

// Notes a sighting of the station `key` under `name` at `seen` (a time
// text that orders as it reads, "YYYY-MM-DD HH:MM:SS"): a new name is
// added, the name's first and last time widened, and the position taken
// when the sighting is the latest that places the station. A coordinate
// pair that is not two plain decimal numbers places nothing; a sighting
// without name or position records nothing. Returns whether the key is new.
// Inline: the common case, a known station under its last name, runs for
// both stations of every line.
[[gnu::always_inline]] inline bool add_station(
    StationValueMap* stations, std::string_view key, std::string_view city,
    std::string_view name, std::string_view latitude,
    std::string_view longitude, std::string_view seen = {}) {
  StationEntry* entry = stations->find_entry(key);
  if (entry != nullptr &&
      station_text::same(entry->names[entry->current].name, name)) {
    note_sighting(entry, entry->current, latitude, longitude, seen);
    return false;
  }
  return add_station_name(stations, entry, key, city, name, latitude, longitude,
                          seen);
}

// Renews the links of the city's keys of one physical station in
// `station_link_pairs`: keys whose positions lie within a few metres, or
// that share a name and lie near (or have no position). Reads
// stations_clean; does nothing where the database has no such view.
void link_stations(sqlite3* db, const std::string& city);

// Creates `station_names` (every name a key had and when) where it is
// missing, and the time columns where an older table lacks them; fills it
// with the names `stations` holds that it lacks.
void ensure_station_names(sqlite3* db);

// Writes the stations of the map, one row per key in `stations`: a key
// stored before takes the map's latest name and position when the map saw
// it last (its stored names' last time is not later), a new key is added;
// every name goes to `station_names` with its times. Runs inside the
// caller's transaction if any. Then asks for the spatial column; returns
// the code of the geometry update (0 for an empty map, which executes
// nothing).
int import_to_station_table(sqlite3* db, const StationValueMap& stations);
// The same without the spatial column, the keys in the order of `order`
// when given (each key of the map once); returns the number of keys added.
int write_stations(sqlite3* db, const StationValueMap& stations,
                   const std::vector<std::string>* order = nullptr);

// The rows of `stations`; 0 when it cannot be counted.
int get_stn_table_size(sqlite3* db);

// Station columns as texts, one element per row. An empty `lon` and `lat`
// is a station without a position.
struct StationColumns {
  std::vector<std::string> id, name, lon, lat;
};

// Merges the station list into `stations` as a sighting of every row at
// `seen` (a later row of a key takes over from an earlier one). Returns the
// number of keys added. The path form is one transaction.
int import_stn_df(const char* path, const StationColumns& columns,
                  const std::string& city, const std::string& seen);
// The same on an open connection, inside the caller's transaction if any.
int import_stn_df(sqlite3* db, const StationColumns& columns,
                  const std::string& city, const std::string& seen);

}  // namespace cycledock
