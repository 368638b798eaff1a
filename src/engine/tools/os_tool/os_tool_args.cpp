/*
 * Reads arguments in two steps: explicit keys of the call come first, and only when they give
 * nothing is the request text under "input" searched for a verb, with the words after it as the
 * value. A missing argument comes back as nullopt, which leaves the caller to word the failure or
 * pick a default. Tests that ignore letter case go through LoweredText, so the words returned keep
 * the spelling of the request.
 */
#include "engine/tools/os_tool/os_tool_args.h"

#include <limits>

#include "engine/tools/os_tool/phrase.h"
#include "engine/tools/tool_error.h"
#include "support/text.h"

namespace kelvarin::os_tool {

namespace {

std::optional<int64_t> json_integer(const Json& v) {
  // The JSON library counts unsigned numbers as integers too, so they are kept out here and
  // checked against the signed maximum below; a larger one gives nullopt rather than turning
  // negative. A fraction such as 2.5 is no integer either.
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<int64_t>();
  if (v.is_number_unsigned()) {
    const uint64_t u = v.get<uint64_t>();
    if (u <= uint64_t(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(u);
  }
  return std::nullopt;
}

// The pointer refers into `input` and is valid only while that object lives unchanged.
const std::string* input_text(const Json& input) {
  if (!input.is_object()) return nullptr;
  auto it = input.find("input");
  if (it == input.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// The rest of `t` after `prefix`, trimmed; `any_case` tests on the lower-cased copy.
std::optional<std::string> after_prefix(const std::string& t, std::string_view prefix, bool any_case) {
  // `prefix` itself must be lower-case, since it is compared with the lowered copy. The cut is
  // made by mapping its length back to the original text.
  if (any_case) {
    LoweredText lowered(t);
    if (!text::starts_with(lowered.lower(), prefix)) return std::nullopt;
    return text::trim(lowered.from(prefix.size()));
  }
  if (!text::starts_with(t, prefix)) return std::nullopt;
  return text::trim(std::string_view(t).substr(prefix.size()));
}

std::optional<std::string> first_nonempty_after(const std::string& t, std::initializer_list<std::string_view> prefixes,
                                                bool any_case) {
  for (auto p : prefixes) {
    // A prefix with nothing after it does not end the search; the next one is tried.
    if (auto rest = after_prefix(t, p, any_case); rest && !rest->empty()) return rest;
  }
  return std::nullopt;
}

std::string strip_articles(std::string s) {
  // Goes through the articles once, in this order, dropping repeats of each: "an the editor"
  // becomes "editor", while "the a editor" keeps its "a".
  for (std::string_view article : {"a ", "an ", "the "}) {
    while (text::starts_with(s, article)) s = text::trim(std::string_view(s).substr(article.size()));
  }
  return s;
}

// launch (c) and (d): the text after the first "open " or "start " anywhere.
std::optional<std::string> launch_after_verb(const std::string& t, std::string_view verb, bool strip_place) {
  LoweredText lowered(t);
  const size_t at = lowered.lower().find(verb);
  if (at == std::string::npos) return std::nullopt;
  // With the verb "open ", "please open the Editor on my PC" leaves "Editor on my PC" here, and
  // the place test below cuts it to "Editor".
  std::string rest = strip_articles(text::trim(lowered.from(at + verb.size())));
  if (strip_place) {
    // The text has been cut and trimmed since, so positions in `lowered` no longer fit it and a
    // new copy is needed.
    LoweredText rest_lower(rest);
    for (std::string_view tail :
         {" on my pc", " on my computer", " on pc", " on computer", " on this pc", " on this computer"}) {
      if (text::ends_with(rest_lower.lower(), tail)) {
        rest = text::trim(rest_lower.slice(0, rest_lower.lower().size() - tail.size()));
        break;
      }
    }
  }
  rest = text::trim(rest);
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace

std::optional<int64_t> integer_arg(const Json& input, const std::vector<std::string>& keys) {
  if (!input.is_object()) return std::nullopt;
  for (const auto& key : keys) {
    auto it = input.find(key);
    if (it == input.end()) continue;
    // A value that is no integer does not stop the search: an "amount" of "many" beside a "lines"
    // of 4 gives 4. Texts are trimmed before they are parsed.
    if (auto n = json_integer(*it)) return n;
    if (it->is_string()) {
      if (auto n = text::parse_i64(text::trim(it->get_ref<const std::string&>()))) return n;
    }
  }
  return std::nullopt;
}

std::optional<std::string> text_arg(const Json& input) {
  if (auto t = first_string_arg(input, {"text", "value", "content"})) return t;
  const std::string* in = input_text(input);
  if (!in || text::is_blank(*in)) return std::nullopt;
  // The verb matches in any letter case and is removed: "Type Hello" gives "Hello". Request text
  // without one of these verbs gives nullopt, so it is not typed by mistake for text to enter.
  return first_nonempty_after(text::trim(*in), {"type ", "enter text ", "input text "}, true);
}

std::optional<std::pair<int32_t, int32_t>> coordinate_args(const Json& input) {
  auto x = integer_arg(input, {"x", "left"});
  auto y = integer_arg(input, {"y", "top"});
  // Half a pair is thrown away, so one position never mixes two sources: an x of 5 with "coords"
  // of [10, 20] gives 10, 20. Entries of "coords" must be JSON integers, while x and y may also be
  // texts of integers.
  if (!(x && y) && input.is_object()) {
    x.reset();
    y.reset();
    auto it = input.find("coords");
    if (it != input.end() && it->is_array() && it->size() >= 2) {
      x = json_integer((*it)[0]);
      y = json_integer((*it)[1]);
    }
  }
  if (!x || !y) return std::nullopt;
  // Keeps the low 32 bits of each value, so negative positions come through unchanged.
  return std::make_pair(static_cast<int32_t>(static_cast<uint32_t>(*x)),
                        static_cast<int32_t>(static_cast<uint32_t>(*y)));
}

std::optional<std::string> target_arg(const Json& input, const std::string& action) {
  // These keys are read for every action alike; the action matters only once the request text has
  // to be searched.
  if (auto t = first_string_arg(
          input, {"target", "title", "window", "app", "application", "url", "query", "filename", "name", "path"})) {
    return t;
  }
  const std::string* in = input_text(input);
  if (!in || text::is_blank(*in)) return std::nullopt;
  const std::string t = text::trim(*in);
  if (action == "focus") return first_nonempty_after(t, {"focus ", "activate "}, false);
  // The order goes from narrow to wide: "open app Notes" must be caught by "open app ", because
  // the plain "open " after it would return "app Notes".
  if (action == "launch") {
    if (auto r = first_nonempty_after(t, {"launch "}, false)) return r;
    if (auto r = first_nonempty_after(t, {"open app ", "start app "}, true)) return r;
    if (auto r = launch_after_verb(t, "open ", true)) return r;
    return launch_after_verb(t, "start ", false);
  }
  if (action == "open_url") {
    // A request that is itself a link is returned whole. Text after a verb is not checked here;
    // open_url_route tests its scheme.
    if (text::starts_with(t, "http://") || text::starts_with(t, "https://")) return t;
    return first_nonempty_after(t, {"open ", "browse ", "navigate "}, false);
  }
  if (action == "read_file" || action == "open_file")
    return first_nonempty_after(t, {"read ", "open ", "show "}, false);
  if (action == "find_files") return first_nonempty_after(t, {"find ", "search for ", "locate "}, false);
  if (action == "focus_element") return first_nonempty_after(t, {"focus element ", "focus control "}, true);
  if (action == "invoke_element") return first_nonempty_after(t, {"invoke ", "click element ", "press button "}, true);
  // Other actions have no verb form, so only the keys above can name their target.
  return std::nullopt;
}

}  // namespace kelvarin::os_tool
