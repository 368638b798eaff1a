/*
 * Brings the date forms found in rows to one stored text form, or to Unix milliseconds, on top of
 * the datetime reader.
 */
#include "records/rows.h"

#include <cstdint>

#include "records/datetime_text.h"
#include "support/text.h"

namespace kelvarin {

std::optional<DateTime> parse_datetime_text(std::string_view t) {
  // CURRENT_TIMESTAMP's form reads back as itself.
  if (t.size() == 19 && t[10] == ' ' && datetime_text::read_stored_form(t)) return DateTime(t);
  auto parts = datetime_text::read(t);
  if (!parts) return std::nullopt;
  // The clock reading is kept and the offset ignored: "2024-01-02T03:04:05.6+02:00" becomes
  // "2024-01-02 03:04:05.6".
  std::string out = datetime_text::format(parts->unix_seconds);
  if (!parts->fraction.empty()) {
    out += '.';
    out += parts->fraction;
  }
  return out;
}

std::optional<int64_t> parse_rfc3339_ms(std::string_view t) {
  auto parts = datetime_text::read(t);
  if (!parts || !parts->offset_minutes) return std::nullopt;
  // Pads or cuts to three digits: "5" gives 500, "123456" gives 123, no fraction gives 0.
  const std::string millis = (parts->fraction + "000").substr(0, 3);
  return (parts->unix_seconds - *parts->offset_minutes * 60) * 1000 + *text::parse_i64(millis);
}

}  // namespace kelvarin
