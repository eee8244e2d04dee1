// R entry point of the layout table: the layout name of each trip file.
#include <Rcpp.h>

#include <string>
#include <vector>

#include "trip_import/import_driver.h"

// [[Rcpp::export]]
Rcpp::CharacterVector rcpp_file_layouts(Rcpp::CharacterVector files,
                                        std::string city) {
  const cycledock::City& known = cycledock::city_of_code(city);
  std::vector<std::string> paths;
  for (R_xlen_t i = 0; i < files.size(); ++i) {
    if (STRING_ELT(files, i) == NA_STRING) {
      throw std::runtime_error(
          "Unable to open trip file: NA (a missing file "
          "name)");
    }
    paths.emplace_back(Rcpp::as<std::string>(files[i]));
  }
  Rcpp::CharacterVector names(paths.size());
  const std::vector<cycledock::FileLayout> layouts =
      cycledock::file_layouts(paths, known);
  for (size_t i = 0; i < layouts.size(); ++i) {
    names[i] = std::string(layouts[i].layout->name);
  }
  return names;
}
