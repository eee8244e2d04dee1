#pragma once
// Stations: the map readers fill during a trip import, its writer, and the
// import of station lists handed over from R.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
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

// The order of two times of the stored form, 19 bytes each, as plain bytes
// (std::string_view::compare's sign), a word at a time.
[[gnu::always_inline]] inline int compare19(const char* a, const char* b) {
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
  // Bytes 11 to 18 overlap the second word; those equal by then.
  for (size_t at : {0, 8, 11}) {
    const uint64_t x = __builtin_bswap64(word_at(a + at));
    const uint64_t y = __builtin_bswap64(word_at(b + at));
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The order of `a` and `b` as plain bytes (std::string_view::compare's
// sign).
[[gnu::always_inline]] inline int compare(std::string_view a,
                                          std::string_view b) {
  if (a.size() != 19 || b.size() != 19) return a.compare(b);
  return compare19(a.data(), b.data());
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

// Appends `text` as an SQL string literal, single quotes doubled.
void append_sql_literal(std::string& out, std::string_view text);

// A sighting of the entry's name `at` at `seen`: the name's times widen,
// and its latest sighting that places it gives its position. A name's
// first time is never after its last, so a sighting not before the last
// cannot be before the first.
inline void note_sighting(StationEntry* entry, size_t at,
                          std::string_view latitude, std::string_view longitude,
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

// Station key (city code + source id) to what the import saw of it. Keys
// order as plain bytes (the order the writer lists them in).
//
// Readers note a sighting on both stations of every line, and most are of
// a known key under the name it was seen under last. Those are answered
// from an open-addressing table whose slot holds, beside the key, a copy of
// what such a sighting reads and writes (the name, its first and last
// time, its coordinates), so that it touches the slot alone rather than
// the tree's node, the names and their texts in other heap blocks. The
// copy is the newer word: every read of the entries (begin(), at(),
// find_entry(), a copy) writes the changed slots back first. Entries are
// never removed, so the table's pointers to them stay valid.
class StationValueMap {
 public:
  using Map = std::map<std::string, StationEntry, std::less<>>;
  using const_iterator = Map::const_iterator;
  using value_type = Map::value_type;

  StationValueMap() = default;
  StationValueMap(const StationValueMap& other)
      : map_((other.sync(), other.map_)) {}
  StationValueMap(StationValueMap&& other) noexcept
      : map_(std::move(other.map_)),
        slots_(std::move(other.slots_)),
        used_(other.used_),
        dirty_(other.dirty_) {
    other.forget();
  }
  StationValueMap& operator=(const StationValueMap& other) {
    if (this != &other) {
      other.sync();
      map_ = other.map_;
      forget();
    }
    return *this;
  }
  StationValueMap& operator=(StationValueMap&& other) noexcept {
    if (this != &other) {
      map_ = std::move(other.map_);
      slots_ = std::move(other.slots_);
      used_ = other.used_;
      dirty_ = other.dirty_;
      other.forget();
    }
    return *this;
  }

  size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  const_iterator begin() const {
    sync();
    return map_.begin();
  }
  const_iterator end() const { return map_.end(); }
  const StationEntry& at(const std::string& key) const {
    sync();
    return map_.at(key);
  }
  bool contains(std::string_view key) const {
    return find_slot(key) != nullptr || map_.find(key) != map_.end();
  }
  // The entry of `key`, current; nullptr for none.
  const StationEntry* find_entry(std::string_view key) const;
  // Adds `key` with `entry` unless the key is known; returns whether added.
  bool emplace(std::string key, StationEntry entry) {
    return map_.emplace(std::move(key), std::move(entry)).second;
  }

  // add_station's work (see there).
  [[gnu::always_inline]] bool sight(std::string_view key, std::string_view city,
                                    std::string_view name,
                                    std::string_view latitude,
                                    std::string_view longitude,
                                    std::string_view seen) {
    Slot* slot = find_slot(key);
    if (slot == nullptr || !(slot->state & kMirrored) || seen.size() != 19 ||
        slot->name_size != name.size() ||
        !station_text::same({slot->text, name.size()}, name)) {
      return sight_slowly(slot, key, city, name, latitude, longitude, seen);
    }
    const int later = station_text::compare19(seen.data(), slot->last_seen);
    if (later >= 0) {
      const std::string_view had_latitude(slot->text + slot->name_size,
                                          slot->latitude_size);
      const std::string_view had_longitude(
          slot->text + slot->name_size + slot->latitude_size,
          slot->longitude_size);
      // The same coordinates as before are known to be numbers.
      if ((!station_text::same(latitude, had_latitude) ||
           !station_text::same(longitude, had_longitude)) &&
          is_plain_decimal(latitude) && is_plain_decimal(longitude)) {
        if (slot->name_size + latitude.size() + longitude.size() > kText) {
          return sight_slowly(slot, key, city, name, latitude, longitude, seen);
        }
        char* at = slot->text + slot->name_size;
        std::memcpy(at, latitude.data(), latitude.size());
        std::memcpy(at + latitude.size(), longitude.data(), longitude.size());
        slot->latitude_size = static_cast<uint8_t>(latitude.size());
        slot->longitude_size = static_cast<uint8_t>(longitude.size());
        changed(slot);
      }
      if (later > 0) {
        std::memcpy(slot->last_seen, seen.data(), 19);
        changed(slot);
      }
    } else if (!(slot->state & kFirstSeen)) {
      return sight_slowly(slot, key, city, name, latitude, longitude, seen);
    } else if (station_text::compare19(seen.data(), slot->first_seen) < 0) {
      std::memcpy(slot->first_seen, seen.data(), 19);
      changed(slot);
    }
    return false;
  }

 private:
  // Bytes of a slot's text: the current name, then its latitude and
  // longitude. A name and position that do not fit, a last time not of the
  // stored form, or a current name that is not the latest in time leave
  // the slot unmirrored: its sightings take the entry's path.
  static constexpr size_t kText = 82;
  // kFirstSeen: the slot holds the name's first time (one of the stored
  // form); without, a sighting before the last takes the entry's path.
  enum : uint8_t { kUsed = 1, kMirrored = 2, kChanged = 4, kFirstSeen = 8 };

  // The first two lines are what a sighting in time order reads and
  // writes; the third what one out of order, a long key or the table's
  // growth reads.
  struct alignas(64) Slot {
    // A key of up to 16 bytes is told by these two words and its length
    // alone; a longer one by the map's copy too.
    uint64_t head = 0;  // short_word of the key
    uint64_t tail = 0;  // its last eight bytes, where it has more
    uint32_t key_size = 0;
    uint32_t name_size = 0;
    uint8_t state = 0;  // 0: an empty slot
    uint8_t latitude_size = 0, longitude_size = 0;
    char last_seen[19];
    char text[kText];
    char first_seen[19];
    StationEntry* entry = nullptr;
    const std::string* key_text = nullptr;  // the map's own key
  };
  static_assert(offsetof(Slot, text) + kText == 128);
  static_assert(sizeof(Slot) == 192);

  void changed(Slot* slot) {
    slot->state |= kChanged;
    dirty_ = true;
  }

  static uint64_t tail_of(std::string_view key) {
    return key.size() > 8 ? station_text::word_at(key.data() + key.size() - 8)
                          : 0;
  }

  [[gnu::always_inline]] Slot* find_slot(std::string_view key) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    const size_t n = key.size();
    const uint64_t head = station_text::short_word(key.data(), n);
    for (size_t i = hash(key, head) & mask; slots_[i].state != 0;
         i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.head == head && slot.key_size == n &&
          (n <= 8 || (slot.tail == tail_of(key) &&
                      (n <= 16 || station_text::same(*slot.key_text, key))))) {
        return &slot;
      }
    }
    return nullptr;
  }

  // Keys are short ("ny" and an id): their length and words (the last one
  // overlapping, all of a key up to eight bytes in the first), multiplied
  // in.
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

  // Every sighting but the common one: a key not in the table, one whose
  // slot mirrors nothing, another name, a time out of the stored form, a
  // position that does not fit.
  [[gnu::noinline]] bool sight_slowly(Slot* slot, std::string_view key,
                                      std::string_view city,
                                      std::string_view name,
                                      std::string_view latitude,
                                      std::string_view longitude,
                                      std::string_view seen);
  static void write_back(Slot* slot);
  static void mirror(Slot* slot);
  void remember(const std::string& key, StationEntry* entry) const;
  void sync() const;
  void forget() {
    slots_.clear();
    used_ = 0;
    dirty_ = false;
  }

  Map map_;
  mutable std::vector<Slot> slots_;
  mutable size_t used_ = 0;
  mutable bool dirty_ = false;  // some slot is newer than its entry
};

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
  return stations->sight(key, city, name, latitude, longitude, seen);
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
