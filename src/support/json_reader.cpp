/*
 * Turns JSON text, or an already parsed `Json`, into a `JsonValue` tree and reads typed values and
 * records out of it. For text, the library's SAX parser pulls bytes through a `TrackingIterator`,
 * which moves a shared cursor; `TreeBuilder` receives the events and works out from that cursor
 * where each value stands. A `Json` goes through `convert` instead and gets no offsets. The
 * readers then walk the tree and build errors through `JsonSource::error_at`, which turns an
 * offset into line and column. Offsets only make sense with a source over the same text that was
 * parsed.
 */
#include "support/json_reader.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>

#include "support/json.h"

namespace kelvarin {

namespace {

// Bounds the open containers in `TreeBuilder::open` and the recursion in `convert`, so that deep
// input ends in an error and not in an exhausted stack.
constexpr size_t kMaxDepth = 128;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A whole number at or above zero is Unsigned however it was read, so that readers see one kind.
void set_integer(JsonValue& v, int64_t n) {
  // Zero counts as Unsigned, so `-0`, which the library reports as a signed integer, ends up the
  // same as `0`.
  if (n >= 0) {
    v.kind = JsonKind::Unsigned;
    v.unsigned_integer = static_cast<uint64_t>(n);
  } else {
    v.kind = JsonKind::Integer;
    v.integer = n;
  }
}

// An iterator over the text that publishes how far the parser has read, so that the SAX events
// (which carry no position) can note where each value ended.
class TrackingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackingIterator() = default;
  // Copies share the same `cursor`, so whichever copy the library advances, the position is
  // published in one place.
  TrackingIterator(const char* p, const char** cursor) : p_(p), cursor_(cursor) {}
  reference operator*() const { return *p_; }
  TrackingIterator& operator++() {
    // Step first, publish after: the cursor then stands one past the last byte handed out, and its
    // distance from the start of the text is the number of bytes read.
    ++p_;
    if (cursor_) *cursor_ = p_;
    return *this;
  }
  // Goes through the prefix form so that this way of advancing publishes the position too.
  TrackingIterator operator++(int) {
    TrackingIterator old = *this;
    ++*this;
    return old;
  }
  // Compares positions alone; the end iterator has a null cursor and must still equal the reading
  // one when the text runs out.
  bool operator==(const TrackingIterator& other) const { return p_ == other.p_; }
  bool operator!=(const TrackingIterator& other) const { return p_ != other.p_; }

 private:
  const char* p_ = nullptr;
  const char** cursor_ = nullptr;
};

// Builds a JsonValue tree from the parser's events; unlike the library's own DOM it keeps
// repeated keys, so that record readers can refuse them.
class TreeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // `cursor` must point into the buffer of `text` and outlive the builder, as offsets are the
  // difference between the two.
  TreeBuilder(std::string_view text, const char** cursor) : text_(text), cursor_(cursor) {}

  // Literals and strings have a fixed last byte, so when their event fires the lexer has read
  // exactly up to it and `last_byte()` is their end.
  bool null() { return scalar(JsonValue{}, last_byte()); }
  bool boolean(bool b) {
    JsonValue v;
    v.kind = JsonKind::Boolean;
    v.boolean = b;
    return scalar(std::move(v), last_byte());
  }
  bool number_integer(number_integer_t n) {
    JsonValue v;
    set_integer(v, n);
    return scalar(std::move(v), number_end());
  }
  bool number_unsigned(number_unsigned_t n) {
    JsonValue v;
    v.kind = JsonKind::Unsigned;
    v.unsigned_integer = n;
    return scalar(std::move(v), number_end());
  }
  // A whole number too large for 64 bits arrives here as well, since the library falls back to a
  // double; it becomes Float, and `read_i64` then refuses it by type.
  bool number_float(number_float_t d, const string_t&) {
    JsonValue v;
    v.kind = JsonKind::Float;
    v.number = d;
    return scalar(std::move(v), number_end());
  }
  bool string(string_t& s) {
    JsonValue v;
    v.kind = JsonKind::String;
    v.text = std::move(s);
    return scalar(std::move(v), last_byte());
  }
  // JSON text has no binary values; the event belongs to the library's binary formats, and
  // returning false would stop the parse.
  bool binary(binary_t&) { return false; }

  bool start_object(size_t) { return open(JsonKind::Object); }
  bool start_array(size_t) { return open(JsonKind::Array); }
  // The key waits in the innermost open object until its value is complete. In `{"a":{"b":1}}`,
  // `a` stays with the outer entry while `b` is held by the inner one, so nesting can't overwrite
  // it.
  bool key(string_t& k) {
    stack_.back().pending_key = std::move(k);
    stack_.back().pending_key_end = last_byte();
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  // Returning false ends the parse; the reworded error stays in `error_` for `parse_json_value` to
  // pick up.
  bool parse_error(size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = describe_syntax_error(position, ex.what());
    return false;
  }

  bool done() const { return root_.has_value(); }
  // Call only once `done()` is true; the tree is moved out, so a second call would not get it
  // again.
  JsonValue take_root() { return std::move(*root_); }
  std::optional<Error>& error() { return error_; }

 private:
  // A container whose closing bracket has not been read yet. The key members matter only when
  // `value` is an object.
  struct Open {
    JsonValue value;
    std::string pending_key;
    size_t pending_key_end = JsonValue::npos;
  };

  size_t consumed() const { return static_cast<size_t>(*cursor_ - text_.data()); }
  // The cursor is one past the byte just read, hence the minus one; the zero case keeps the
  // unsigned subtraction from wrapping.
  size_t last_byte() const { return consumed() == 0 ? 0 : consumed() - 1; }
  // The lexer reads one byte past a number to see where it ends, unless the text ended.
  size_t number_end() const {
    size_t n = consumed();
    if (n == 0) return 0;
    return is_digit(text_[n - 1]) ? n - 1 : n - 2;
  }

  bool open(JsonKind kind) {
    // With 128 containers open, the next opening bracket is refused. The library doesn't call
    // `parse_error` when an event returns false, so the error must be stored here.
    if (stack_.size() >= kMaxDepth) {
      error_ = JsonSource(text_).error_at("recursion limit exceeded", last_byte());
      return false;
    }
    Open o;
    o.value.kind = kind;
    // The event fires as soon as the bracket is read, so the last byte read is the bracket itself.
    o.value.begin = last_byte();
    stack_.push_back(std::move(o));
    return true;
  }

  bool close() {
    // The value is moved out before the pop destroys its entry, and the pop comes before `place`,
    // which must find the parent on top of the stack.
    JsonValue v = std::move(stack_.back().value);
    stack_.pop_back();
    v.end = last_byte();
    return place(std::move(v));
  }

  bool scalar(JsonValue v, size_t end) {
    v.end = end;
    return place(std::move(v));
  }

  // Files a finished value where it belongs: as the root when nothing is open, otherwise as the
  // next item or member of the innermost container. Repeated keys are simply appended; refusing
  // them is left to `read_struct`.
  bool place(JsonValue v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Open& parent = stack_.back();
    if (parent.value.kind == JsonKind::Array) {
      parent.value.items.push_back(std::move(v));
    } else {
      parent.value.members.push_back(JsonMember{std::move(parent.pending_key), parent.pending_key_end, std::move(v)});
    }
    return true;
  }

  // Rewords the library's syntax errors in the reader's own terms.
  Error describe_syntax_error(size_t position, std::string_view what) {
    JsonSource source(text_);
    auto has = [&](std::string_view s) { return what.find(s) != std::string_view::npos; };
    // `position` counts the bytes read, the offending one included; past the end means the text ended.
    if (position > text_.size()) {
      // An unfinished string is tested first because its message can also name the object or array
      // around it.
      if (has("missing closing quote")) return source.error_at("EOF while parsing a string", text_.size());
      std::string_view inside = "a value";
      if (has("while parsing object")) inside = "an object";
      if (has("while parsing array")) inside = "a list";
      return source.error_at(fmt::format("EOF while parsing {}", inside), text_.size());
    }
    const size_t offset = position == 0 ? 0 : position - 1;
    const char c = text_[offset];
    // Must come before the message checks: in `{"a":1,}` the library complains about a missing
    // key, which would otherwise be reported as "key must be a string". Blanks between the comma
    // and the bracket are stepped over.
    if (c == ']' || c == '}') {
      size_t before = offset;
      while (before > 0 && is_json_space(text_[before - 1])) --before;
      if (before > 0 && text_[before - 1] == ',') return source.error_at("trailing comma", offset);
    }
    // Lexer causes are tested before parser contexts, because one message holds both: a bad escape
    // in a key also says "while parsing object key".
    if (has("number overflow")) return source.error_at("number out of range", offset);
    if (has("control character"))
      return source.error_at("control character (\\u0000-\\u001F) found while parsing a string", offset);
    if (has("invalid string: forbidden character after backslash") || has("invalid string: '\\u'"))
      return source.error_at("invalid escape", offset);
    if (has("surrogate")) return source.error_at("invalid unicode code point", offset);
    if (has("ill-formed UTF-8")) return source.error_at("invalid UTF-8", offset);
    if (has("invalid number")) return source.error_at("invalid number", offset);
    if (has("while parsing object key")) return source.error_at("key must be a string", offset);
    if (has("while parsing object separator")) return source.error_at("expected `:`", offset);
    // The dash tells the plain object context apart from "object key" and "object separator",
    // which are handled above.
    if (has("while parsing object -")) return source.error_at("expected `,` or `}`", offset);
    if (has("while parsing array")) return source.error_at("expected `,` or `]`", offset);
    return source.error_at("expected value", offset);
  }

  std::string_view text_;
  const char** cursor_;
  // Containers still open, outermost first; the last one receives the next finished value.
  std::vector<Open> stack_;
  // Set only when the outermost value is complete.
  std::optional<JsonValue> root_;
  std::optional<Error> error_;
};

std::string describe_float(double d) {
  // Whole values below 1e16 keep one decimal, so 3.0 is shown as `3.0` and can't be mistaken for
  // an integer; the rest use fmt's shortest form.
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return fmt::format("{:.1f}", d);
  return fmt::format("{}", d);
}

// What a value is, in the words of an invalid-type error.
std::string describe(const JsonValue& v) {
  switch (v.kind) {
    case JsonKind::Null:
      return "null";
    case JsonKind::Boolean:
      return fmt::format("boolean `{}`", v.boolean ? "true" : "false");
    case JsonKind::Integer:
      return fmt::format("integer `{}`", v.integer);
    case JsonKind::Unsigned:
      return fmt::format("integer `{}`", v.unsigned_integer);
    case JsonKind::Float:
      return fmt::format("floating point `{}`", describe_float(v.number));
    case JsonKind::String:
      return "string " + json_quote(v.text);
    case JsonKind::Array:
      return "sequence";
    case JsonKind::Object:
      return "map";
  }
  return "value";
}

// Where an error about a value points: containers at their opening byte, scalars at their end.
size_t anchor(const JsonValue& v) { return v.begin != JsonValue::npos ? v.begin : v.end; }

// The first non-blank byte after `offset` (for errors about what follows a value).
size_t next_token(std::string_view text, size_t offset) {
  // npos is the largest `size_t`; adding one would wrap to 0 and point at the start of the text.
  size_t i = offset == JsonValue::npos ? JsonValue::npos : offset + 1;
  if (i == JsonValue::npos) return i;
  while (i < text.size() && is_json_space(text[i])) ++i;
  return i;
}

// Copies the tree recursively, the root being depth 0. Offsets stay npos throughout, and the first
// failure is passed up unchanged.
Result<JsonValue> convert(const Json& json, size_t depth) {
  if (depth > kMaxDepth) return fail("recursion limit exceeded");
  JsonValue v;
  switch (json.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      break;
    case Json::value_t::boolean:
      v.kind = JsonKind::Boolean;
      v.boolean = json.get<bool>();
      break;
    case Json::value_t::number_integer:
      // A `Json` built in code from a signed integer may hold a positive number under this type;
      // `set_integer` makes it Unsigned as if read from text.
      set_integer(v, json.get<int64_t>());
      break;
    case Json::value_t::number_unsigned:
      v.kind = JsonKind::Unsigned;
      v.unsigned_integer = json.get<uint64_t>();
      break;
    case Json::value_t::number_float:
      v.kind = JsonKind::Float;
      v.number = json.get<double>();
      break;
    case Json::value_t::string:
      v.kind = JsonKind::String;
      v.text = json.get<std::string>();
      break;
    case Json::value_t::binary:
      // Bytes become a list of whole numbers, so a binary value can be read with `read_i64_list`.
      v.kind = JsonKind::Array;
      for (uint8_t b : json.get_binary()) {
        JsonValue item;
        item.kind = JsonKind::Unsigned;
        item.unsigned_integer = b;
        v.items.push_back(item);
      }
      break;
    case Json::value_t::array:
      v.kind = JsonKind::Array;
      for (const Json& item : json) {
        auto converted = convert(item, depth + 1);
        if (!converted) return converted;
        v.items.push_back(std::move(*converted));
      }
      break;
    case Json::value_t::object:
      v.kind = JsonKind::Object;
      for (auto it = json.begin(); it != json.end(); ++it) {
        auto converted = convert(it.value(), depth + 1);
        if (!converted) return converted;
        v.members.push_back(JsonMember{it.key(), JsonValue::npos, std::move(*converted)});
      }
      break;
  }
  return v;
}

}  // namespace

Error JsonSource::error_at(std::string message, size_t offset) const {
  if (!positioned_ || offset == JsonValue::npos) return Error(std::move(message));
  size_t line = 1;
  size_t line_start = 0;
  const size_t stop = std::min(offset, text_.size());
  for (size_t i = 0; i < stop; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Past the end (end of input) points at the last byte read.
  const size_t column = offset >= text_.size() ? text_.size() - line_start : offset - line_start + 1;
  return Error(fmt::format("{} at line {} column {}", message, line, column));
}

Result<JsonValue> parse_json_value(std::string_view text) {
  // The library skips a byte-order mark; only JSON whitespace may stand before a record.
  if (text.starts_with("\xEF\xBB\xBF")) return tl::unexpected(JsonSource(text).error_at("expected value", 0));
  // Shared by the builder and the reading iterator; starting at the first byte makes the count of
  // bytes read zero.
  const char* cursor = text.data();
  TreeBuilder builder(text, &cursor);
  TrackingIterator first(text.data(), &cursor);
  TrackingIterator last(text.data() + text.size(), nullptr);
  // The result is ignored because the builder holds the outcome. Non-strict mode stops after the
  // first value, leaving the rest of the text to `expect_end`.
  Json::sax_parse(first, last, &builder, Json::input_format_t::json, /*strict=*/false);
  if (builder.error()) return tl::unexpected(std::move(*builder.error()));
  if (!builder.done()) return tl::unexpected(JsonSource(text).error_at("EOF while parsing a value", text.size()));
  return builder.take_root();
}

Result<JsonValue> json_value_from(const Json& json) { return convert(json, 0); }

Result<void> expect_end(const JsonSource& source, const JsonValue& value) {
  // An already parsed value has no text that could follow it.
  if (!source.positioned()) return {};
  // `value` must be the outermost value of this text. For `{} x` it ends at offset 1, the blank is
  // skipped, and the error points at offset 3, column 4.
  const size_t next = next_token(source.text(), value.end);
  if (next < source.text().size()) return tl::unexpected(source.error_at("trailing characters", next));
  return {};
}

Error invalid_type(const JsonSource& source, const JsonValue& value, std::string_view expected) {
  return source.error_at(fmt::format("invalid type: {}, expected {}", describe(value), expected), anchor(value));
}

// Accepts whole-number literals only: 1.0 is Float and is refused as an invalid type.
Result<int64_t> read_i64(const JsonSource& source, const JsonValue& value) {
  if (value.kind == JsonKind::Integer) return value.integer;
  if (value.kind == JsonKind::Unsigned) {
    // Compared as unsigned before the cast, since 9223372036854775808 would otherwise turn
    // negative.
    if (value.unsigned_integer > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return tl::unexpected(
          source.error_at(fmt::format("invalid value: integer `{}`, expected i64", value.unsigned_integer), value.end));
    return static_cast<int64_t>(value.unsigned_integer);
  }
  return tl::unexpected(invalid_type(source, value, "i64"));
}

// Whole numbers are accepted too; beyond 2^53 the conversion may round them.
Result<double> read_f64(const JsonSource& source, const JsonValue& value) {
  switch (value.kind) {
    case JsonKind::Integer:
      return static_cast<double>(value.integer);
    case JsonKind::Unsigned:
      return static_cast<double>(value.unsigned_integer);
    case JsonKind::Float:
      return value.number;
    default:
      return tl::unexpected(invalid_type(source, value, "f64"));
  }
}

Result<std::string> read_string(const JsonSource& source, const JsonValue& value) {
  if (value.kind != JsonKind::String) return tl::unexpected(invalid_type(source, value, "a string"));
  return value.text;
}

// Null gives an empty optional; a value of another wrong kind still fails in `read_string`, so the
// error says "a string" was expected.
Result<std::optional<std::string>> read_optional_string(const JsonSource& source, const JsonValue& value) {
  if (value.kind == JsonKind::Null) return std::optional<std::string>{};
  auto s = read_string(source, value);
  if (!s) return tl::unexpected(std::move(s.error()));
  return std::optional<std::string>(std::move(*s));
}

Result<std::optional<int64_t>> read_optional_i64(const JsonSource& source, const JsonValue& value) {
  if (value.kind == JsonKind::Null) return std::optional<int64_t>{};
  auto n = read_i64(source, value);
  if (!n) return tl::unexpected(std::move(n.error()));
  return std::optional<int64_t>(*n);
}

Result<std::vector<std::string>> read_string_list(const JsonSource& source, const JsonValue& value) {
  return read_list<std::string>(source, value, [&](const JsonValue& item) { return read_string(source, item); });
}

Result<std::vector<int64_t>> read_i64_list(const JsonSource& source, const JsonValue& value) {
  return read_list<int64_t>(source, value, [&](const JsonValue& item) { return read_i64(source, item); });
}

Result<std::vector<double>> read_f64_list(const JsonSource& source, const JsonValue& value) {
  return read_list<double>(source, value, [&](const JsonValue& item) { return read_f64(source, item); });
}

// Fills the record through the fields' `read` callbacks, which run one by one; on failure the
// fields already read keep their new values, so the caller should drop the record.
Result<void> read_struct(const JsonSource& source, const JsonValue& value, std::string_view name,
                         std::span<const JsonField> fields) {
  if (value.kind == JsonKind::Object) {
    std::vector<bool> seen(fields.size(), false);
    for (const JsonMember& member : value.members) {
      size_t index = 0;
      while (index < fields.size() && fields[index].key != member.key) ++index;
      if (index == fields.size()) continue;  // unknown keys are skipped
      // Checked before the second value is read. Only known keys are tracked, so a repeated
      // unknown key is skipped like any other.
      if (seen[index])
        return tl::unexpected(source.error_at(fmt::format("duplicate field `{}`", member.key), member.key_end));
      seen[index] = true;
      if (auto r = fields[index].read(member.value); !r) return r;
    }
    // Runs after all members are read, so a bad value is reported ahead of a missing field; the
    // first gap in field order is the one named.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!seen[i] && fields[i].required)
        return tl::unexpected(source.error_at(fmt::format("missing field `{}`", fields[i].key), value.end));
    }
    return {};
  }
  if (value.kind == JsonKind::Array) {
    // The shared part is read before lengths are compared, so a bad element is reported ahead of a
    // wrong count.
    const size_t count = std::min(value.items.size(), fields.size());
    for (size_t i = 0; i < count; ++i) {
      if (auto r = fields[i].read(value.items[i]); !r) return r;
    }
    // `required` plays no part in the array form: values are matched by place alone, so optional
    // fields need an entry too, such as null.
    if (value.items.size() < fields.size())
      return tl::unexpected(source.error_at(fmt::format("invalid length {}, expected struct {} with {} elements",
                                                        value.items.size(), name, fields.size()),
                                            value.end));
    if (value.items.size() > fields.size()) {
      // The empty case must leave here, as `fields.size() - 1` below would wrap around.
      if (!source.positioned() || fields.empty())
        return tl::unexpected(
            Error(fmt::format("invalid length {}, expected fewer elements in array", value.items.size())));
      // Points at what follows the last expected element: with two fields, `[1,2,3]` fails at the
      // second comma, column 5.
      return tl::unexpected(
          source.error_at("trailing characters", next_token(source.text(), value.items[fields.size() - 1].end)));
    }
    return {};
  }
  return tl::unexpected(invalid_type(source, value, fmt::format("struct {}", name)));
}

std::string json_quote(std::string_view text) {
  // Indent -1 gives compact output and `false` leaves non-ASCII characters unescaped. The
  // `replace` handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kelvarin
