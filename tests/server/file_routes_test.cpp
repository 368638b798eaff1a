// The file routes and uploads on the real server: a record's file is served only from the
// program's own folders (kelvarin_files, the runtime artifacts folder), as an inert document with
// the right type; everything else is a 404, a request without the cookie a 401. An upload of
// more than 25 MB arrives whole under a safe, unique name. A reply's HTML charts come from the
// chart route, each a document with its own strict policy and nonce.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>

#include "backend/attachment_files.h"
#include "db/seed_db_fixture.h"
#include "db/sqlite.h"
#include "server/api_test_fixture.h"
#include "server/chart_frames.h"
#include "server/file_routes.h"
#include "server/http_server.h"
#include "server/raw_client.h"
#include "server/sign_in.h"
#include "server/static_ui.h"
#include "support/base64.h"
#include "support_lib/temp_dir.h"

namespace kelvarin::server {
namespace {

namespace fs = std::filesystem;

// Fixture that puts a real HTTP server over a seeded database and a temporary folder. The tests
// work at two levels: they write files and rows directly, then ask for them over HTTP by row id.
// Many of them use paths such as kelvarin_files/shot.png, so they rely on the working directory
// being dir_.
class FileRoutesTest : public testing::ApiTestOn<testing::SeedDbTest> {
 protected:
  // The order matters: the environment and folders come first, then the program, then the server,
  // then the sign-in that needs the server's port, and last the rows that the helpers below refer
  // to.
  void SetUp() override {
    SeedDbTest::SetUp();
    // Set before the program starts, so that the runtime artifacts folder lies under dir_ and not
    // in the session of whoever runs the tests.
    runtime_env_.emplace("XDG_RUNTIME_DIR", (dir_ / "xdg").string());
    fs::create_directories(dir_ / "xdg" / "kelvarin_runtime" / "artifacts");
    fs::create_directories(dir_ / "kelvarin_files");
    DbHandle db = start();
    // A fatal failure inside start_program returns from that helper alone. The macro makes SetUp
    // stop as well, before ctx_ is dereferenced below.
    ASSERT_NO_FATAL_FAILURE(start_program([db] { return Result<DbHandle>(db); }));
    server_.emplace(*ctx_, token_);
    ASSERT_TRUE(server_->start());
    cookie_ = testing::sign_in(server_->port(), token_);
    // The conversation goes in before the message that names it. message_ has the role 'user',
    // which the chart tests later use as a message whose charts must be refused.
    conversation_ = next_id(db);
    EXPECT_TRUE(exec("INSERT INTO conversations (id, title) VALUES (?, 'c')", {conversation_}));
    message_ = next_id(db);
    EXPECT_TRUE(exec("INSERT INTO messages (id, conversation_id, role, content) VALUES (?, ?, 'user', 'm')",
                     {message_, conversation_}));
  }
  // Undoes SetUp backwards. The server was built on *ctx_, so it has to be gone before the program
  // is stopped; the environment is put back only after both.
  void TearDown() override {
    server_.reset();
    stop_program();
    runtime_env_.reset();
    SeedDbTest::TearDown();
  }

  // Binary mode keeps the bytes exact. The temporary stream closes at the end of the statement, so
  // the file is complete before a request can ask for it. Parent folders must already exist.
  static void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
  // Adds a row only; the file itself is up to the caller, which is how a missing file is tested.
  // The name 'f' and size 1 are fixed and need not agree with the file, so expectations on type
  // and length have to come from the path, the stored type and the bytes on disk.
  int64_t attachment(const std::string& path, const std::string& type) {
    const int64_t id = next_id(*db_);
    EXPECT_TRUE(
        exec("INSERT INTO attachments (id, message_id, filename, file_path, content_type, size) "
             "VALUES (?, ?, 'f', ?, ?, 1)",
             {id, message_, path, type}));
    return id;
  }
  // Like attachment(), but tied to the conversation instead of a message. std::nullopt is stored
  // as SQL NULL, for an artifact that has no file at all.
  int64_t artifact(std::optional<std::string> path, const std::string& type) {
    const int64_t id = next_id(*db_);
    EXPECT_TRUE(
        exec("INSERT INTO artifacts (id, conversation_id, kind, label, file_path, content_type) "
             "VALUES (?, ?, 'image', 'a', ?, ?)",
             {id, conversation_, path ? db::Value(*path) : db::Value(db::Null{}), type}));
    return id;
  }
  // Each call uses a new client. The result is empty when the exchange itself fails, so check it
  // before reading a status from it.
  httplib::Result get(const std::string& path, bool with_cookie = true) {
    httplib::Client c("127.0.0.1", server_->port());
    c.set_read_timeout(std::chrono::seconds(120));  // the 26 MB download on a busy machine
    httplib::Headers headers;
    if (with_cookie) headers.emplace("Cookie", cookie_);
    return c.Get(path.c_str(), headers);
  }

  // Stores an assistant message, the role whose charts the chart route serves. The returned id is
  // the first number in a /charts/ path, and the chart's place in the content is the second.
  int64_t reply(const std::string& content) {
    const int64_t id = next_id(*db_);
    EXPECT_TRUE(exec("INSERT INTO messages (id, conversation_id, role, content) VALUES (?, ?, 'assistant', ?)",
                     {id, conversation_, content}));
    return id;
  }
  // Takes the text between 'nonce- and the next quote; 7 is the length of that opening part. In
  // script-src 'nonce-ab12' the match is at 11 and the closing quote at 22, so 22 - 11 - 7 = 4
  // characters, ab12, are returned. Without a nonce the result is empty.
  static std::string nonce_of(const std::string& policy) {
    const size_t at = policy.find("'nonce-");
    return at == std::string::npos ? "" : policy.substr(at + 7, policy.find('\'', at + 7) - at - 7);
  }

  // Optional, so that TearDown can restore the variable at a chosen point, ahead of the base
  // class's own clean-up.
  std::optional<testing::ScopedEnv> runtime_env_;
  std::string token_ = std::string(64, 'c');
  // Optional because the server can be built only once the program is running, and must be
  // destroyed before the program stops.
  std::optional<HttpServer> server_;
  std::string cookie_;
  int64_t conversation_ = 0, message_ = 0;
};

// Lays out files inside and outside the two served folders, gives each a row, and compares every
// answer with a table. The stored path is the input under test: a row may name any file, and the
// route has to decide whether to serve it.
TEST_F(FileRoutesTest, ServesOnlyOwnFilesAsInertDocuments) {
  const std::string png = "\x89PNG\r\n\x1a\nbytes";
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>)";
  write(dir_ / "kelvarin_files" / "shot.png", png);
  write(dir_ / "kelvarin_files" / "page.html", "<script>alert(1)</script>");
  write(dir_ / "kelvarin_files" / "notes", "plain words");
  write(dir_ / "kelvarin_files" / "empty.png", "");
  write(dir_ / "xdg" / "kelvarin_runtime" / "artifacts" / "chart.svg", svg);
  write(dir_ / "secret.txt", "the database's neighbour");
  fs::create_directories(dir_ / "kelvarin_files" / "folder.png");
  // The link's own name is inside the served folder while its target is not, so a check of the
  // name alone would let it through.
  fs::create_symlink(dir_ / "secret.txt", dir_ / "kelvarin_files" / "link.png");
  // A hard link has no target to resolve: its path really is inside kelvarin_files. A check of the
  // resolved path is therefore not enough for this case, which must still be a 404.
  fs::create_hard_link(dir_ / "secret.txt", dir_ / "kelvarin_files" / "hard.png");
  const std::string runtime_svg = (dir_ / "xdg" / "kelvarin_runtime" / "artifacts" / "chart.svg").string();

  struct Case {
    const char* what;
    std::string path;
    int status;
    std::string content_type, body;
  };
  // The helper calls in the table insert their rows while the array is built, so every record
  // exists before the first request. For a 404 the type and body stay empty and are not compared.
  // The last case also needs that no servable artifact shares the attachment's id.
  const Case cases[] = {
      {"an attachment in kelvarin_files",
       "/files/attachments/" + std::to_string(attachment("kelvarin_files/shot.png", "image/png")), 200, "image/png",
       png},
      {"an absolute path inside kelvarin_files",
       "/files/attachments/" + std::to_string(attachment((dir_ / "kelvarin_files" / "shot.png").string(), "image/png")),
       200, "image/png", png},
      {"an artifact in the runtime artifacts folder",
       "/files/artifacts/" + std::to_string(artifact(runtime_svg, "image/svg+xml")), 200,
       "image/svg+xml; charset=utf-8", svg},
      {"an HTML file is shown as text, never run",
       "/files/attachments/" + std::to_string(attachment("kelvarin_files/page.html", "text/html")), 200,
       "text/plain; charset=utf-8", "<script>alert(1)</script>"},
      {"no stored type: by extension, else bytes",
       "/files/attachments/" + std::to_string(attachment("kelvarin_files/notes", "")), 200, "application/octet-stream",
       "plain words"},
      {"a path outside the folders",
       "/files/attachments/" + std::to_string(attachment((dir_ / "secret.txt").string(), "text/plain")), 404, "", ""},
      {"a relative path out of kelvarin_files",
       "/files/artifacts/" + std::to_string(artifact("kelvarin_files/../secret.txt", "text/plain")), 404, "", ""},
      {"a link inside kelvarin_files to a file outside",
       "/files/attachments/" + std::to_string(attachment("kelvarin_files/link.png", "image/png")), 404, "", ""},
      {"a hard link inside kelvarin_files to a file outside",
       "/files/attachments/" + std::to_string(attachment("kelvarin_files/hard.png", "image/png")), 404, "", ""},
      {"a system file", "/files/attachments/" + std::to_string(attachment("/etc/passwd", "text/plain")), 404, "", ""},
      {"an empty file", "/files/attachments/" + std::to_string(attachment("kelvarin_files/empty.png", "image/png")),
       404, "", ""},
      {"a folder", "/files/attachments/" + std::to_string(attachment("kelvarin_files/folder.png", "image/png")), 404,
       "", ""},
      {"a missing file", "/files/attachments/" + std::to_string(attachment("kelvarin_files/gone.png", "image/png")),
       404, "", ""},
      {"an artifact without a file", "/files/artifacts/" + std::to_string(artifact(std::nullopt, "image/png")), 404, "",
       ""},
      {"no such record", "/files/artifacts/424242", 404, "", ""},
      {"not an id", "/files/attachments/abc", 404, "", ""},
      {"an attachment id asked as an artifact",
       "/files/artifacts/" + std::to_string(attachment("kelvarin_files/shot.png", "image/png")), 404, "", ""},
  };
  for (const Case& c : cases) {
    auto r = get(c.path);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    // Checked ahead of the status branch, because error answers must carry the header too.
    EXPECT_EQ(r->get_header_value("X-Content-Type-Options"), "nosniff") << c.what;
    if (c.status != 200) {
      // A refused path, a missing file and an unknown record all give the same error type, so the
      // answer does not tell a caller which of them it was.
      EXPECT_EQ(Json::parse(r->body)["error"]["type"], "not_found") << c.what;
      continue;
    }
    EXPECT_EQ(r->get_header_value("Content-Type"), c.content_type) << c.what;
    EXPECT_EQ(r->body, c.body) << c.what;
    // One policy only, and it lets no script run, not even in an SVG opened as a page.
    EXPECT_EQ(r->get_header_value_count("Content-Security-Policy"), 1u) << c.what;
    EXPECT_EQ(r->get_header_value("Content-Security-Policy"), kFileContentSecurityPolicy) << c.what;
  }
}

// Asks for the same path twice. The second request, with the cookie, shows that the 401 came from
// the missing cookie and not from a bad record or file.
TEST_F(FileRoutesTest, RefusedWithoutTheCookie) {
  write(dir_ / "kelvarin_files" / "shot.png", "\x89PNG");
  const std::string path = "/files/attachments/" + std::to_string(attachment("kelvarin_files/shot.png", "image/png"));
  auto r = get(path, /*with_cookie=*/false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 401);
  EXPECT_EQ(Json::parse(r->body)["error"]["type"], "unauthorized");
  EXPECT_EQ(get(path)->status, 200);
}

// Calls the type choice directly. A stored type decides when there is one, after its case is
// folded and its parameters dropped; the extension counts only when the stored type is empty.
// Types a browser could run as a page or script become plain text, and types that are not on the
// list become plain bytes.
TEST_F(FileRoutesTest, ServedTypes) {
  struct Case {
    const char* stored;
    const char* name;
    const char* served;
  };
  // For example, "IMAGE/JPEG; q=1" is served as image/jpeg although the name has no extension, and
  // photo.JPG with no stored type reaches the same answer through its extension in any case.
  const Case cases[] = {
      {"image/png", "a.bin", "image/png"},
      {"IMAGE/JPEG; q=1", "a", "image/jpeg"},
      {"image/svg+xml", "a.svg", "image/svg+xml; charset=utf-8"},
      {"text/html", "a.html", "text/plain; charset=utf-8"},
      {"application/javascript", "a.js", "text/plain; charset=utf-8"},
      {"application/xhtml+xml", "a.xhtml", "text/plain; charset=utf-8"},
      {"text/csv", "a.csv", "text/csv; charset=utf-8"},
      {"application/pdf", "a.pdf", "application/pdf"},
      {"audio/mpeg", "a.mp3", "audio/mpeg"},
      {"", "chart.html", "text/plain; charset=utf-8"},
      {"", "photo.JPG", "image/jpeg"},
      {"", "run.sh", "application/octet-stream"},
      {"application/x-msdownload", "a.exe", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(served_content_type(c.stored, c.name), c.served) << c.stored << " " << c.name;
}

// A chat attachment of more than 25 MB goes through the upload operation whole into a folder only
// its owner can open, and reads back through the attachment route once a row names it.
TEST_F(FileRoutesTest, LargeUploadArrivesWhole) {
  fs::remove_all(dir_ / "kelvarin_files");  // the upload makes it, for its owner only
  // 27,262,983 bytes, over the 25 MB mark even before base64 adds a third. The odd 7 bytes keep
  // the size off a round block, so a lost tail shows.
  std::string bytes(26 * 1024 * 1024 + 7, '\0');
  // Gives every byte value, zero included, in a pattern that repeats after 2048 bytes: the first
  // four bytes are 0, 16, 32 and 49. Text handling or a stop at a zero byte would change the
  // result.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131) >> 3);
  const std::string body =
      to_compact(Json{{"filename", "../../big scan.pdf"}, {"data", kelvarin::base64_encode(bytes)}});
  // Guards the test itself: a smaller body would pass without touching the raised cap.
  ASSERT_GT(body.size(), 25u * 1024 * 1024);
  httplib::Client c("127.0.0.1", server_->port());
  // 26 MB through base64 and JSON: a busy machine can take longer than the client's usual 5 s.
  c.set_read_timeout(std::chrono::seconds(120));
  c.set_write_timeout(std::chrono::seconds(120));
  // A call to the API carries both the session cookie and the server's own origin, unlike the
  // plain GETs of get().
  auto r = c.Post("/api/upload_attachment", httplib::Headers{{"Cookie", cookie_}, {"Origin", server_->origin()}}, body,
                  "application/json");
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  const Json answer = Json::parse(r->body);
  EXPECT_EQ(answer["filename"], "big scan.pdf");
  // The mask leaves out special bits such as set-group-id, which a parent folder may pass on; what
  // remains must be exactly 0700.
  EXPECT_EQ(fs::status(dir_ / "kelvarin_files").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(answer["file_path"], "kelvarin_files/big scan.pdf");
  EXPECT_EQ(answer["size"], bytes.size());

  // The returned path goes into the row unchanged, which shows that what the upload answers is a
  // form the file route accepts.
  const int64_t id = attachment(answer["file_path"].get<std::string>(), "application/pdf");
  auto back = get("/files/attachments/" + std::to_string(id));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->status, 200);
  EXPECT_EQ(back->get_header_value("Content-Type"), "application/pdf");
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 26 MB strings on a mismatch.
  EXPECT_TRUE(back->body == bytes) << "the bytes differ";

  // An operation without the raised cap refuses a body that large.
  auto refused = c.Post("/api/get_all_settings", httplib::Headers{{"Cookie", cookie_}, {"Origin", server_->origin()}},
                        to_compact(Json{{"padding", std::string(kApiMaxBody, 'x')}}), "application/json");
  ASSERT_TRUE(refused);
  // The padding alone is kApiMaxBody characters long, so the JSON around it is what takes the body
  // over the limit.
  EXPECT_EQ(refused->status, 413);
  EXPECT_EQ(Json::parse(refused->body)["error"]["type"], "payload_too_large");
}

// Names given with an upload lose their folders and control characters; a taken name gets a
// number; nothing is overwritten and no link is followed.
TEST_F(FileRoutesTest, UploadNamesAreSafeAndUnique) {
  // The content "keep" is read again at the end: if an upload had been written through the link
  // trap.txt, it would have changed.
  write(dir_ / "secret.txt", "keep");
  fs::create_symlink(dir_ / "secret.txt", dir_ / "kelvarin_files" / "trap.txt");
  struct Case {
    std::string given, stored;
  };
  // The order of the cases is part of the test, since each upload leaves a file that the next ones
  // meet. The three names with nothing usable left become attachment, attachment-2 and
  // attachment-3. The long name is cut to 116 letters plus ".txt", 120 characters in all, so the
  // extension survives.
  const Case cases[] = {
      {"photo.png", "photo.png"},
      {"photo.png", "photo-2.png"},
      {"photo.png", "photo-3.png"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\me\\report.docx", "report.docx"},
      {"a/b/", "attachment"},
      {"", "attachment-2"},
      {"..", "attachment-3"},
      {".bashrc", "bashrc"},
      {"line\nbreak\t.txt", "linebreak.txt"},
      {"trap.txt", "trap-2.txt"},
      {std::string(300, 'n') + ".txt", std::string(116, 'n') + ".txt"},
  };
  for (const Case& c : cases) {
    // Called directly rather than over HTTP, so the naming rules are tested without the route.
    auto stored = upload_attachment(c.given, "new bytes");
    ASSERT_TRUE(stored) << c.given << ": " << stored.error().to_string();
    EXPECT_EQ(stored->file_path, "kelvarin_files/" + c.stored) << c.given;
    // "new bytes" is 9 bytes long.
    EXPECT_EQ(stored->size, 9);
    std::ifstream in(stored->file_path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new bytes") << c.given;
  }
  std::ifstream secret(dir_ / "secret.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "keep");
  // Files are readable and writable by their owner alone (0600), apart from the rule for the
  // folder, so they stay private even if the folder's mode is changed.
  EXPECT_EQ(fs::status(dir_ / "kelvarin_files" / "photo.png").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// One reply holds three charts: inline HTML, a file in kelvarin_files and a file outside it. Each
// is fetched by its place and must be a complete document whose body and policy header agree on
// the nonce.
TEST_F(FileRoutesTest, ChartRouteServesEachChartAsItsOwnStrictDocument) {
  std::ofstream("kelvarin_files/c.html") << "<html><body><script>draw()</script></body></html>";
  std::ofstream("outside.html") << "<p>secret</p>";
  // Places count from 0 across both kinds of marker, in the order of the text: 0 is the inline
  // chart, 1 is c.html and 2 is outside.html.
  const int64_t chart_reply = reply(
      "Here:\n---CHART_HTML---\n<p>a</p><script>go()</script><script src=\"https://cdn.example/e.js\">"
      "</script>\n---CHART_ASSET---\nkelvarin_files/c.html\n---CHART_ASSET---\noutside.html");
  const std::string base = "/charts/" + std::to_string(chart_reply) + "/";

  auto inline_chart = get(base + "0");
  ASSERT_TRUE(inline_chart);
  ASSERT_EQ(inline_chart->status, 200) << inline_chart->body;
  EXPECT_EQ(inline_chart->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // A stored copy would be shown again with its old nonce, so the answer must not be cached.
  EXPECT_EQ(inline_chart->get_header_value("Cache-Control"), "no-store");
  const std::string policy = inline_chart->get_header_value("Content-Security-Policy");
  const std::string nonce = nonce_of(policy);
  ASSERT_EQ(nonce.size(), 64u) << policy;
  // The whole policy is rebuilt from the extracted nonce. The next check spells out its beginning,
  // so a change inside chart_content_security_policy is noticed as well.
  EXPECT_EQ(policy, chart_content_security_policy(nonce));
  EXPECT_EQ(policy.rfind("sandbox allow-scripts; default-src 'none'; script-src 'nonce-", 0), 0u) << policy;
  // The inline script receives the nonce; the one with a src attribute is passed on unmarked. The
  // doctype is put in front of the stored fragment.
  EXPECT_EQ(inline_chart->body, "<!DOCTYPE html>\n<p>a</p><script nonce=\"" + nonce +
                                    "\">go()</script><script src=\"https://cdn.example/e.js\"></script>");

  // Each answer draws its own nonce.
  auto again = get(base + "0");
  ASSERT_TRUE(again);
  EXPECT_NE(nonce_of(again->get_header_value("Content-Security-Policy")), nonce);

  auto file_chart = get(base + "1");
  ASSERT_TRUE(file_chart);
  EXPECT_EQ(file_chart->status, 200);
  const std::string file_nonce = nonce_of(file_chart->get_header_value("Content-Security-Policy"));
  EXPECT_EQ(file_chart->body,
            "<!DOCTYPE html>\n<html><body><script nonce=\"" + file_nonce + "\">draw()</script></body></html>");

  auto outside = get(base + "2");
  ASSERT_TRUE(outside);
  // A chart that cannot be loaded is still a 200: its frame shows the reason in place of the
  // chart. The 404 is for a place or message that has no chart.
  EXPECT_EQ(outside->status, 200);
  EXPECT_EQ(outside->body.find("secret"), std::string::npos);
  // The apostrophe is expected in its escaped form, since the message is written into an HTML
  // page.
  EXPECT_NE(outside->body.find("Chart load error: the file is not inside the program&#39;s folders"), std::string::npos)
      << outside->body;
}

TEST_F(FileRoutesTest, ChartRouteRefusesWhatThePageWouldNotFrame) {
  const int64_t chart_reply = reply("---CHART_HTML---\n<p>a</p>");
  // Gives the user's message a valid chart, so that its 404 can come only from the role and not
  // from a lack of charts.
  EXPECT_TRUE(exec("UPDATE messages SET content = '---CHART_HTML---\n<p>mine</p>' WHERE id = ?", {message_}));
  const std::string known = "/charts/" + std::to_string(chart_reply) + "/0";
  struct Case {
    const char* what;
    std::string path;
    bool with_cookie;
    int status;
  };
  // The reply has a single chart at place 0, so place 1 is the first one past the end. Only the
  // first case leaves out the cookie, with a path that is otherwise good.
  const Case cases[] = {
      {"no cookie", known, false, 401},
      {"a user's message", "/charts/" + std::to_string(message_) + "/0", true, 404},
      {"past the reply's charts", "/charts/" + std::to_string(chart_reply) + "/1", true, 404},
      {"a negative place", "/charts/" + std::to_string(chart_reply) + "/-1", true, 404},
      {"no such message", "/charts/" + std::to_string(chart_reply + 1000) + "/0", true, 404},
      {"not an id", "/charts/12x/0", true, 404},
  };
  for (const Case& c : cases) {
    auto r = get(c.path, c.with_cookie);
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->status, c.status) << c.what;
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json") << c.what;
    // An error answer is never framed, nor given a nonce.
    EXPECT_NE(r->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"), std::string::npos)
        << c.what;
  }
}

// ---- byte ranges ----------------------------------------------------------------------------

// The value of header `name` in a raw answer ("" when absent).
std::string header_of(const std::string& answer, const std::string& name) {
  const size_t head_end = answer.find("\r\n\r\n");
  // The leading line break ties the match to the start of a header line, and a match after
  // head_end is dropped because it lies in the body. The name must match in case. The value starts
  // after the line break, the name and ": ", hence size + 4: for Content-Range that is 17
  // characters on.
  const size_t at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > head_end) return "";
  const size_t from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}

// A range is answered as HTTP says, on an attachment and on a file of the interface: 206 with the
// part (clipped to the end), 416 when it starts past the end, the whole body for what is no single
// byte range; the API ignores it. Each answer ends: a range past the end once wrote nothing at its
// end, for ever, and held its worker.
TEST_F(FileRoutesTest, RangesAreAnsweredAsHttpSays) {
  std::string bytes(100000, '\0');
  // Neighbouring bytes differ, so a part that starts one byte off is caught. The last ten bytes,
  // from 99990 on, are "uvwxyzabcd".
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
  write(dir_ / "kelvarin_files" / "clip.mp4", bytes);
  const std::string file = "/files/attachments/" + std::to_string(attachment("kelvarin_files/clip.mp4", "video/mp4"));
  const UiAsset* logo = find_ui_asset("/assets/kelvarin.png");
  ASSERT_NE(logo, nullptr);
  const std::string asset(logo->plain.data);
  // The asset cases need a logo of more than 10 and at most 100000 bytes, because bytes=10-100000
  // has to start inside it and end past it. A larger picture would need other numbers here.
  const std::string asset_size = std::to_string(asset.size());
  const std::string etag = logo->plain.etag;

  struct Case {
    const char* what;
    std::string target;  // a GET, or "api" for a call
    std::string fields;  // Range and If-Range lines
    int status;
    std::string content_range;
    std::string body;  // of a 200 or 206
  };
  const std::string api = "api";
  // Both ends of a range are included, so bytes=0-1 is two bytes. A suffix counts from the end:
  // -10 of 100000 starts at 99990 and ends at 99999. The first start that cannot be met is 100000.
  // A start too large for a 64-bit number must still give 416, not pass as unreadable. The
  // attachment ignores a range under If-Range, while the asset honours it when the etag matches.
  const Case cases[] = {
      {"no range", file, "", 200, "", bytes},
      {"the first two bytes", file, "Range: bytes=0-1\r\n", 206, "bytes 0-1/100000", bytes.substr(0, 2)},
      {"from the middle to the end", file, "Range: bytes=50000-\r\n", 206, "bytes 50000-99999/100000",
       bytes.substr(50000)},
      {"the last ten bytes", file, "Range: bytes=-10\r\n", 206, "bytes 99990-99999/100000", bytes.substr(99990)},
      {"an end past the body, clipped", file, "Range: bytes=99990-200000\r\n", 206, "bytes 99990-99999/100000",
       bytes.substr(99990)},
      {"a suffix longer than the body", file, "Range: bytes=-200000\r\n", 206, "bytes 0-99999/100000", bytes},
      {"the last byte", file, "range: BYTES=99999-99999\r\n", 206, "bytes 99999-99999/100000", bytes.substr(99999)},
      {"a start past the end", file, "Range: bytes=99999999-\r\n", 416, "bytes */100000", ""},
      {"a start at the end", file, "Range: bytes=100000-100001\r\n", 416, "bytes */100000", ""},
      {"a start past any size", file, "Range: bytes=99999999999999999999999-\r\n", 416, "bytes */100000", ""},
      {"an empty suffix", file, "Range: bytes=-0\r\n", 416, "bytes */100000", ""},
      {"an end before the start is ignored", file, "Range: bytes=5-2\r\n", 200, "", bytes},
      {"several ranges get the whole body", file, "Range: bytes=0-1,5-6\r\n", 200, "", bytes},
      {"another unit is ignored", file, "Range: items=0-1\r\n", 200, "", bytes},
      {"an unreadable range is ignored", file, "Range: bytes=abc\r\n", 200, "", bytes},
      {"two Range fields are ignored", file, "Range: bytes=0-1\r\nRange: bytes=2-3\r\n", 200, "", bytes},
      {"If-Range without a validator to match", file, "Range: bytes=0-1\r\nIf-Range: \"x\"\r\n", 200, "", bytes},
      {"an asset's end past its size", "/assets/kelvarin.png", "Range: bytes=10-100000\r\n", 206,
       "bytes 10-" + std::to_string(asset.size() - 1) + "/" + asset_size, asset.substr(10)},
      {"an asset's part of the version held", "/assets/kelvarin.png", "Range: bytes=0-9\r\nIf-Range: " + etag + "\r\n",
       206, "bytes 0-9/" + asset_size, asset.substr(0, 10)},
      {"an asset changed since the part held", "/assets/kelvarin.png", "Range: bytes=0-9\r\nIf-Range: \"other\"\r\n",
       200, "", asset},
      {"an asset's start past its end", "/assets/kelvarin.png", "Range: bytes=99999999-\r\n", 416,
       "bytes */" + asset_size, ""},
      {"the API ignores a range", api, "Range: bytes=0-9\r\n", 200, "", ""},
      {"the API ignores one past its answer", api, "Range: bytes=10-100000\r\n", 200, "", ""},
      {"the API ignores one it cannot satisfy", api, "Range: bytes=99999999-\r\n", 200, "", ""},
  };
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const std::string signed_in = "Cookie: " + cookie_ + "\r\n";
  for (const Case& c : cases) {
    // A raw client sends the header lines exactly as written, including doubled fields and odd
    // case. A new connection for each case keeps leftovers of one answer out of the next.
    testing::RawClient client(server_->port());
    // c.fields brings its own line endings, so the empty line after it closes the head even when
    // there are no fields. The body of the API call is the two bytes {}, to match its
    // Content-Length.
    const std::string request =
        c.target == api
            ? "POST /api/get_startup_state HTTP/1.1\r\n" + host + signed_in + "Origin: " + server_->origin() +
                  "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n" + c.fields + "\r\n{}"
            : "GET " + c.target + " HTTP/1.1\r\n" + host + signed_in + c.fields + "\r\n";
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.send(request)) << c.what;
    const std::string answer = client.receive_response();
    // The clock covers sending and reading, so an answer that stalls before it ends fails here
    // even if its content is right.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.what;
    ASSERT_EQ(answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u)
        << c.what << ": " << answer.substr(0, 300);
    EXPECT_EQ(header_of(answer, "Content-Range"), c.content_range) << c.what;
    const std::string body = answer.substr(answer.find("\r\n\r\n") + 4);
    // The length must be that of the bytes really sent: 2 for bytes=0-1, not the file's 100000.
    EXPECT_EQ(header_of(answer, "Content-Length"), std::to_string(body.size())) << c.what;
    if (c.target == api) {
      // The startup state is not fixed, so the table leaves its body empty and only the success
      // flag is checked. The API must not offer ranges either, hence no Accept-Ranges.
      EXPECT_EQ(Json::parse(body)["value"]["ok"], true) << c.what << ": " << body;
      EXPECT_EQ(header_of(answer, "Accept-Ranges"), "") << c.what;
    } else if (c.status == 416) {
      EXPECT_EQ(Json::parse(body)["error"]["code"], 416) << c.what;
    } else {
      // Reports sizes instead of content, so that a mismatch does not print 100000 bytes.
      EXPECT_TRUE(body == c.body) << c.what << ": " << body.size() << " bytes";
      EXPECT_EQ(header_of(answer, "Accept-Ranges"), "bytes") << c.what;
    }
  }
}

// Ranges past the end, as many as there are workers, whose clients leave at once: each answer
// ends with its client, and the next call is answered.
TEST_F(FileRoutesTest, RangesPastTheEndHoldNoWorker) {
  write(dir_ / "kelvarin_files" / "big.bin", std::string(100000, 'x'));
  const std::string file = "/files/attachments/" + std::to_string(attachment("kelvarin_files/big.bin", "video/mp4"));
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_->port()) + "\r\n";
  const std::string cookie = "Cookie: " + cookie_ + "\r\n";
  // One request for each way a body is served: an attachment, an asset of the interface and an API
  // call. Each range starts inside the body and ends past it.
  const std::string requests[] = {
      "GET " + file + " HTTP/1.1\r\n" + host + cookie + "Range: bytes=99990-200000\r\n\r\n",
      "GET /assets/kelvarin.png HTTP/1.1\r\n" + host + cookie + "Range: bytes=10-100000\r\n\r\n",
      "POST /api/get_startup_state HTTP/1.1\r\n" + host + cookie + "Origin: " + server_->origin() +
          "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nRange: bytes=10-100000\r\n\r\n{}",
  };
  // The count has to keep up with the number of workers: with fewer requests than workers, one
  // would stay free and the last call would succeed anyway. The three requests take turns, so the
  // first is sent six times and the others five.
  for (int i = 0; i < 16; ++i) {
    testing::RawClient gone(server_->port());
    ASSERT_TRUE(gone.send(requests[i % 3]));
  }
  httplib::Client c("127.0.0.1", server_->port());
  // If the workers were still held, this call would get no answer within 10 seconds and the result
  // would be empty, which the assertion below reports as a client error.
  c.set_read_timeout(std::chrono::seconds(10));
  auto agents = c.Post("/api/list_agents", httplib::Headers{{"Cookie", cookie_}, {"Origin", server_->origin()}}, "{}",
                       "application/json");
  ASSERT_TRUE(agents) << httplib::to_string(agents.error());
  EXPECT_EQ(agents->status, 200) << agents->body;
}

}  // namespace
}  // namespace kelvarin::server
