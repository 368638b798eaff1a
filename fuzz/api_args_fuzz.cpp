// The API's argument readers over any JSON body: each read gives a value or an invalid-request
// failure, and an id read back as text is the same id.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "server/api_args.h"

using namespace kelvarin;
using namespace kelvarin::server;

namespace {

template <typename R>
void check(const R& r) {
  if (!r) FUZZ_CHECK(r.error().type == ApiErrorType::kInvalidRequest && !r.error().message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto id = id_from_text(text)) FUZZ_CHECK(id_from_text(std::to_string(*id)) == id);

  Json body = Json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return 0;
  ApiArgs args(body);
  for (const char* key : {"id", "job_id", "name", "enabled", "value", ""}) {
    check(args.string(key));
    check(args.optional_string(key));
    check(args.boolean(key));
    auto id = args.id(key);
    check(id);
    if (id) FUZZ_CHECK(id_from_text(*id_to_json(*id).get_ptr<const std::string*>()) == *id);
    check(args.optional_id(key));
  }
  return 0;
}
