// Washington DC station register: station name to id, from the DC rows of
// `stations` completed by names that older trip files use, and the set of
// ids `stations` holds for DC.

#include <string>
#include <string_view>

#include "cities/dc_register.h"
#include "sqlite_handles.h"
#include "text_utils.h"

namespace cycledock {
namespace {

struct DcNamedStation {
  std::string_view name;
  std::string_view id;
};

// Names of older trip files that the station list spells differently or no
// longer carries. Applied in this order, after the database rows, so they win.
// "00000" is no station id: trips from or to those names are never recorded.
constexpr DcNamedStation kFixedNames[] = {
    {"1st & N ST SE", "dc31209"},
    {"4th St & Rhode Island Ave NE", "dc31500"},
    {"4th & Adams St NE", "dc31500"},
    {"4th St & Massachusetts Ave NW", "dc31604"},
    {"5th St & K St NW", "dc31600"},
    {"5th & Kennedy St NW", "dc31403"},
    {"7th & Water St SW / SW Waterfront", "dc31609"},
    {"7th & F St NW / National Portrait Gallery", "dc31232"},
    {"8th & F St NW / National Portrait Gallery", "dc31232"},
    {"11th & K St NW", "dc31263"},
    {"12th & Hayes St", "dc31005"},
    {"12th & Hayes St /  Pentagon City Metro", "dc31005"},
    {"13th & U St NW", "dc31268"},
    {"16th & U St NW", "dc31229"},
    {"18th & Bell St", "dc31007"},
    {"18th & Hayes St", "dc31004"},
    {"18th & Wyoming Ave NW", "dc31114"},
    {"22nd & Eads St", "dc31013"},
    {"23rd & Eads", "dc31013"},
    {"26th & Crystal Dr", "dc31012"},
    {"Alta Tech Office", "dc31221"},
    {"Bethesda Ave & Arlington Blvd", "dc32002"},
    {"Central Library", "dc31025"},
    {"Connecticut Ave & Nebraska Ave NW", "dc31310"},
    {"Court House Metro / Wilson Blvd & N Uhle St", "dc31089"},
    {"Fallsgove Dr & W Montgomery Ave", "dc32016"},
    {"Idaho Ave & Newark St NW", "dc31302"},
    {"L'Enfant Plaza / 7th & C St SW", "dc31218"},
    {"McPherson Square - 14th & H St NW", "dc31216"},
    {"McPherson Square / 14th & H St NW", "dc31216"},
    {"MLK Library/9th & G St NW", "dc31274"},
    {"N Adams St & Lee Hwy", "dc31030"},
    {"N Fillmore St & Clarendon Blvd", "dc31021"},
    {"N Highland St & Wilson Blvd", "dc31022"},
    {"N Nelson St & Lee Hwy", "dc31092"},
    {"N Quincy St & Wilson Blvd", "dc31039"},
    {"Pentagon City Metro / 12th & Hayes St", "dc31005"},
    {"Randle Circle & Minnesota Ave NE", "dc31702"},
    {"Smithsonian / Jefferson Dr & 12th St SW", "dc31248"},
    {"Thomas Jefferson Cmty Ctr / 2nd St S & Ivy", "dc31074"},
    {"Virginia Square", "dc31024"},
    {"Wisconsin Ave & Macomb St NW", "dc31302"},
    {"20th & Bell St", "dc31007"},
    {"15th & Hayes St", "dc31004"},
    {"34th St & Minnesota Ave SE", "dc31702"},
    {"Fairfax Dr & Glebe Rd", "dc31038"},
    {"King St Metro", "dc31098"},
    {"S Abingdon St & 36th St S", "dc31064"},
    {"Alta Bicycle Share Demonstration Station", "00000"},
    {"Birthday Station", "00000"},
    {"19th & New Hampshire Ave NW", "00000"},
};

// The reader drops apostrophes from trip names before the lookup, so the
// register keys drop them too; otherwise such names could never be found.
std::string without_apostrophes(std::string_view name) {
  std::string key;
  remove_apostrophes(name, &key);
  return key;
}

}  // namespace

DcStationTable get_dc_stn_table(sqlite3* db) {
  DcStationTable table;
  {
    // Errors only end the reading early: the fixed names still apply. The
    // names a list replaced come first (older files use them), so that the
    // names `stations` holds now take over.
    Statement query(db,
                    "SELECT stn_id, name FROM station_names WHERE city = 'dc' "
                    "UNION ALL SELECT stn_id, name FROM stations WHERE city = "
                    "'dc'");
    if (!query) {
      query =
          Statement(db, "SELECT stn_id, name FROM stations WHERE city = 'dc'");
    }
    while (query && sqlite3_step(query.get()) == SQLITE_ROW) {
      // A later row with the same name takes over.
      table[without_apostrophes(column_text(query.get(), 1))] =
          column_text(query.get(), 0);
    }
  }
  for (const DcNamedStation& station : kFixedNames) {
    table[without_apostrophes(station.name)] = std::string(station.id);
  }
  return table;
}

DcStationIds get_dc_stn_ids(sqlite3* db) {
  DcStationIds ids;
  Statement query(db, "SELECT stn_id FROM stations WHERE city = 'dc'");
  while (query && sqlite3_step(query.get()) == SQLITE_ROW) {
    ids.insert(column_text(query.get(), 0));
  }
  return ids;
}

}  // namespace cycledock
