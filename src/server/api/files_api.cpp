/*
 * Decodes an attachment sent as base64, stores it through upload_attachment and answers with the
 * stored file's particulars.
 */
#include "server/api/files_api.h"

#include "backend/attachment_files.h"

namespace kelvarin::server {

// {filename, data (base64)} -> {filename, file_path, size}
ApiResult handle_upload_attachment(ApiContext&, const ApiArgs& args) {
  KELVARIN_READ(filename, args.string("filename"));
  KELVARIN_READ(data, args.base64("data"));
  auto stored = upload_attachment(*filename, *data);
  if (!stored) return api_fail(stored.error());
  Json out = Json::object();
  // Taken from the stored file, not from the request.
  out["filename"] = stored->filename;
  out["file_path"] = stored->file_path;
  out["size"] = stored->size;
  return out;
}

}  // namespace kelvarin::server
