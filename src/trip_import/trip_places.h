#pragma once
// Where a file's trips start, against the cities' boxes: a file of a layout
// that several cities publish is refused under a city whose box does not
// hold its trips, rather than stored as that city's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "cities/cities.h"

namespace cycledock {

// Trip starts judged one by one at the head of a file; after them, one line
// in kJudgedStride. The head alone decides a file no longer than it.
inline constexpr long kJudgedHead = 1000;
inline constexpr long kJudgedStride = 64;

class TripPlaces {
 public:
  // Judges the lines of `file` (its label) for `city` when `header` names a
  // start latitude and longitude; files without them are not judged.
  TripPlaces(const std::string& file, const City& city,
             std::string_view header);

  // The per-line cost: a test and a countdown, and on judged lines a split.
  // Throws, naming the other city, once the head is judged and lies there.
  void look(std::string_view line) {
    if (latitude_ < 0 || --until_next_ > 0) return;
    judge_line(line);
  }

  // Throws when most judged starts lie in one other city's box.
  void refuse_if_elsewhere() const;

 private:
  void judge_line(std::string_view line);

  std::string file_;
  const City& city_;
  int latitude_ = -1;  // field numbers; -1: the file is not judged
  int longitude_ = -1;
  long until_next_ = 1;
  std::int64_t judged_ = 0;  // lines with a readable start position
  std::array<std::int64_t, kCityCount> inside_{};  // by city, judged lines only
  std::string buffer_;
};

}  // namespace cycledock
