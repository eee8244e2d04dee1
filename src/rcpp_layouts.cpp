// R entry point of the layout table: the layout name of each trip file.
#include <Rcpp.h>

#include <string>
#include <vector>

#include "cities/layouts.h"
#include "trip_import/import_driver.h"

// `members` holds "" for a plain file, else the archive member of `files`
// to read in place, named in errors by `shown_members` (UTF-8).
// [[Rcpp::export]]
Rcpp::CharacterVector rcpp_file_layouts(Rcpp::CharacterVector files,
                                        Rcpp::CharacterVector members,
                                        Rcpp::CharacterVector shown_members,
                                        std::string city) {
  const cycledock::City& known = cycledock::city_of_code(city);
  if (members.size() != files.size() || shown_members.size() != files.size()) {
    throw std::runtime_error(
        "Unable to read trip files: files and members differ in length");
  }
  std::vector<cycledock::TripInput> inputs;
  for (R_xlen_t i = 0; i < files.size(); ++i) {
    if (STRING_ELT(files, i) == NA_STRING ||
        STRING_ELT(members, i) == NA_STRING ||
        STRING_ELT(shown_members, i) == NA_STRING) {
      throw std::runtime_error(
          "Unable to open trip file: NA (a missing file "
          "name)");
    }
    std::string path = Rcpp::as<std::string>(files[i]);
    std::string member = Rcpp::as<std::string>(members[i]);
    std::string shown = Rcpp::as<std::string>(shown_members[i]);
    inputs.push_back({path, member, "", shown});
  }
  Rcpp::CharacterVector names(inputs.size());
  const std::vector<cycledock::FileLayout> layouts =
      cycledock::file_layouts(inputs, known);
  for (size_t i = 0; i < layouts.size(); ++i) {
    names[i] = std::string(layouts[i].layout->name);
  }
  return names;
}
