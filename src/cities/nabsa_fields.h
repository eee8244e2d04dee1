#pragma once
// Field scan of NABSA lines. These files have always been read by turning
// every ",,," into ", , ," and then every ",," into ", ," and splitting at
// runs of commas, so an empty field reads as the marker " ". That cleaning
// misses one empty field in a run of five, eight, eleven ... commas (the
// second pass leaves one ",," behind), a leading empty field vanishes, and a
// trailing one too. This scanner gives the same fields from a view of the
// line without rewriting it (the reader blanks \N values first).

#include <cstddef>
#include <optional>
#include <string_view>

namespace cycledock {

inline constexpr std::string_view kNabsaEmptyField = " ";

class NabsaFieldScanner {
 public:
  explicit NabsaFieldScanner(std::string_view text) : text_(text) {}

  // The next field (a view into the text, or kNabsaEmptyField); nothing once
  // the text is used up.
  std::optional<std::string_view> next() {
    if (pending_empty_ > 0) {
      --pending_empty_;
      return kNabsaEmptyField;
    }
    if (at_ < text_.size() && text_[at_] == ',') {
      size_t end = text_.find_first_not_of(',', at_);
      if (end == std::string_view::npos) end = text_.size();
      size_t empty = empty_fields_in_run(end - at_);
      at_ = end;
      if (empty > 0) {
        pending_empty_ = empty - 1;
        return kNabsaEmptyField;
      }
    }
    if (at_ >= text_.size()) return std::nullopt;
    size_t comma = text_.find(',', at_);
    if (comma == std::string_view::npos) comma = text_.size();
    std::string_view field = text_.substr(at_, comma - at_);
    at_ = comma;
    return field;
  }

 private:
  // Markers the cleaning leaves in a run of `commas` commas.
  static size_t empty_fields_in_run(size_t commas) {
    size_t lost = commas >= 5 && commas % 3 == 2 ? 1 : 0;
    return commas - 1 - lost;
  }

  std::string_view text_;
  size_t at_ = 0;
  size_t pending_empty_ = 0;
};

}  // namespace cycledock
