#include "server/api/files_api.h"

#include "backend/attachment_files.h"

namespace kelvarin::server {

// {filename, data (base64)} -> {filename, file_path, size}
ApiResult handle_upload_attachment(ApiContext&, const ApiArgs& args) {
  auto filename = args.string("filename");
  if (!filename) return tl::unexpected(filename.error());
  auto data = args.base64("data");
  if (!data) return tl::unexpected(data.error());
  auto stored = upload_attachment(*filename, *data);
  if (!stored) return api_fail(stored.error());
  Json out = Json::object();
  out["filename"] = stored->filename;
  out["file_path"] = stored->file_path;
  out["size"] = stored->size;
  return out;
}

}  // namespace kelvarin::server
