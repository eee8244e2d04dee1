/*
 * Weighs where a file's trips start against the cities' boxes, to refuse a file that belongs to
 * another city. The constructor finds the start columns in the folded header, and judge_line
 * tallies each readable start under the cities whose boxes hold it. The tally is weighed once when
 * the head is complete; shorter files and later samples count only if the caller runs
 * refuse_if_elsewhere after the last line.
 */
#include "trip_import/trip_places.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "cities/layouts.h"
#include "text_utils.h"

namespace cycledock {
namespace {

// The start position's columns of each layout several cities share, as
// folded headers name them: New York and Boston's, ride_id's and NABSA's.
constexpr std::string_view kLatitudeNames[] = {"start station latitude",
                                               "start_lat"};
constexpr std::string_view kLongitudeNames[] = {"start station longitude",
                                                "start_lng", "start_lon"};

template <size_t N>
int column_named(const std::vector<std::string_view>& names,
                 const std::string_view (&wanted)[N]) {
  for (size_t i = 0; i < names.size(); ++i) {
    for (std::string_view name : wanted) {
      if (names[i] == name) return static_cast<int>(i);
    }
  }
  return -1;
}

bool read_degrees(std::string_view text, double* value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && !text.empty();
}

std::string base_name(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace

TripPlaces::TripPlaces(const std::string& file, const City& city,
                       std::string_view header)
    : file_(file), city_(city) {
  const std::string folded = fold_header(header);
  std::vector<std::string_view> names;
  for (size_t at = 0;;) {
    const size_t comma = folded.find(',', at);
    // At the last name `comma` is npos, and substr cuts the huge length to what is left.
    names.push_back(std::string_view(folded).substr(at, comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  latitude_ = column_named(names, kLatitudeNames);
  longitude_ = column_named(names, kLongitudeNames);
  // look() tests latitude_ alone, so a lone longitude must not leave the pair half set.
  if (latitude_ < 0 || longitude_ < 0) latitude_ = longitude_ = -1;
}

void TripPlaces::judge_line(std::string_view line) {
  const bool head = judged_ < kJudgedHead;
  // Set before the early returns: an unreadable line in the head moves on to the next line, a
  // later one waits another 64.
  until_next_ = head ? 1 : kJudgedStride;
  // Splits no further than needed: columns 5 and 6 take 7 fields.
  const size_t wanted =
      static_cast<size_t>(std::max(latitude_, longitude_)) + 1;
  std::string_view fields[64];
  if (wanted > std::size(fields)) return;
  if (split_csv(line, &buffer_, fields, wanted) < wanted) return;
  double latitude, longitude;
  // "\N", an empty field or text: no position to judge.
  if (!read_degrees(fields[latitude_], &latitude) ||
      !read_degrees(fields[longitude_], &longitude)) {
    return;
  }
  ++judged_;
  for (size_t i = 0; i < kCityCount; ++i) {
    if (kCities[i].box.holds(latitude, longitude)) ++inside_[i];
  }
  if (judged_ == kJudgedHead) refuse_if_elsewhere();
}

void TripPlaces::refuse_if_elsewhere() const {
  size_t most = 0;
  for (size_t i = 1; i < kCityCount; ++i) {
    if (inside_[i] > inside_[most]) most = i;
  }
  // The test below compares addresses, so city_ must be an element of kCities, not a copy. Of 1000
  // judged starts, 500 elsewhere pass and 501 throw; with none judged, 0 <= 0 returns.
  const City& other = kCities[most];
  // Trips at (0, 0) or far afield count against no city.
  if (&other == &city_ || 2 * inside_[most] <= judged_) return;
  throw std::runtime_error(
      "File " + base_name(file_) + " is a " + std::string(other.name) +
      " trip file, not a " + std::string(city_.name) + " one (" +
      std::to_string(inside_[most]) + " of the " + std::to_string(judged_) +
      " trip starts checked lie in " + std::string(other.name) + ")");
}

}  // namespace cycledock
