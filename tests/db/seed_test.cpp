// The seeded configuration of a fresh database: agents, supervisors, planners, tools and their
// links with the ids, routing values and texts that the engine looks up, and the line ends of the
// stored prompts and scripts.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "backend/tools.h"
#include "seed_db_fixture.h"

using namespace kelvarin;
using kelvarin::testing::SeedDbTest;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// The text starts with a blank line and has no break after its last sentence, because it is
// matched with ends_with against whole prompts; one extra line break at the end of a stored prompt
// would fail the match. Two blank lines follow @DELETE@.
const std::string kAgentEnding =
    "\r\n\r\n@DELETE@\r\n\r\n\r\n- NEVER use <iframe>, raw HTML, SVG, or JSON wrappers for evidence or diagrams.";
// Built on kAgentEnding, so it must stay defined after it: both are initialised in the order they
// stand in this file. The bytes E2 95 90 are the UTF-8 form of the box character ═ that later
// cases write directly. The space after the last escape matters, since a hex escape takes in every
// hex digit that follows and would otherwise swallow the F of FORMATTING.
const std::string kSupervisorEnding =
    kAgentEnding +
    "\r\n- Use [IMAGE: URL] markers from your research to provide rich visual evidence.\r\n\r\n"
    "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90 RESPONSE FORMAT \xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\r\n"
    "Return ONLY this JSON:\r\n"
    R"({"status":"completed","summary":"Brief summary","evidence":[{"title":"...","url":"...","snippet":"..."}],"artifacts":[],"verified":true})"
    "\r\n\r\n"
    "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90 FORMATTING RULES \xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\r\n"
    "ALL links: [Title](URL). ALL images: ![Alt](URL). NEVER use <iframe> or raw HTML.\r\n"
    "NEVER fabricate URLs. Only use URLs from tool results.";

// Reads a file of the source tree byte for byte. The path is built from KELVARIN_SOURCE_DIR
// because SetUp has already moved the process into a temporary folder, where a path relative to
// the sources would not resolve. A file that can't be opened gives an empty string, not an error,
// so callers have to check for that where it matters.
std::string source_file(const std::string& relative) {
  // Binary mode keeps line ends as they are on disk on every platform; the comparisons below
  // depend on exact bytes.
  std::ifstream in(std::string(KELVARIN_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits at CR LF only and keeps empty pieces: "a\r\n\r\nb" gives "a", "" and "b". The result has
// at least one element, even for empty text. A lone LF does not split, so it stays inside its line
// and makes an exact line comparison fail.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The step of 2 skips both characters of the break just found.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    out.push_back(text.substr(start, end - start));
  // The rest after the last break is a line too. When the text ends in CR LF, start equals the
  // size, which substr accepts, and the last element is empty.
  out.push_back(text.substr(start));
  return out;
}

// True for an LF that has no CR directly before it: "a\nb" is bare, "a\r\nb" is not. A CR without
// an LF is not reported.
bool has_bare_lf(const std::string& text) {
  // An LF at index 0 counts as bare; testing i == 0 first also keeps text[i - 1] from reading
  // before the start.
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return true;
  return false;
}

}  // namespace

// Sorting by rowid checks the order in which the rows were inserted, which is not the order of the
// ids: Desktop Supervisor comes last although its id is smaller than that of Text Writer. Moving a
// seed row therefore fails this test even when its content is unchanged.
TEST_F(SeedDbTest, SeedsTheAgentsInTableOrder) {
  // Has to come before any query: rows, scalar and exec all go through the handle that start
  // stores. Each test gets a new fixture with its own folder, so no test sees rows added by
  // another.
  start();
  const Rows want = {
      {"7438474706661019648", "Stealth Agent", "stealth", "qwen2.5:7b-instruct", "1.0.0"},
      {"7438474706661019649", "Web Agent", "web_supervisor", "qwen2.5:7b-instruct", "1.2.4"},
      {"7438474706665213952", "Master Orchestrator", "orchestrator", "qwen2.5:7b-instruct", "1.0.0"},
      {"7438474706665213954", "Chat Assistant", "chat", "qwen3:latest", "1.0.0"},
      {"7438474706665213955", "Vision Assistant", "vision", "qwen3-vl:2b", "1.0.0"},
      {"7438649930757050370", "Text Writer", "text_writer", "qwen2.5:7b-instruct", "1.0.0"},
      {"7438649930757050371", "Kelvarin", "kelvarin", "qwen2.5:7b-instruct", "1.0.0"},
      {"7438900000000000001", "Quaverly Agent", "quaverly", "llama3:latest", "1.0.0"},
      {"7439134615694086144", "New Agent", "core", "qwen2.5:7b-instruct", "1.0.0"},
      {"7439135332081209344", "Synthesizer", "synthesizer", "qwen2.5:7b-instruct", "1.0.0"},
      {"7439380445306949632", "Grounding Agent", "grounding", "qwen2.5:7b-instruct", "1.0.0"},
      {"7438649930752856068", "Desktop Supervisor", "desktop", "qwen2.5:7b-instruct", "1.0.0"},
  };
  EXPECT_EQ(rows("SELECT id, name, domain, model, version FROM agents ORDER BY rowid"), want);
  // SQL quote() keeps apart values that read alike as plain text: an empty string gives '', a
  // missing value gives NULL and the integer 0 gives 0 without quotes. Just one agent may have
  // either column set.
  EXPECT_EQ(
      rows("SELECT name, quote(code), quote(creator_id) FROM agents WHERE code IS NOT NULL OR creator_id IS NOT NULL"),
      (Rows{{"New Agent", "''", "0"}}));
  EXPECT_EQ(scalar("SELECT description FROM agents WHERE name = 'Synthesizer'"),
            "Synthesizes research findings into clean user-friendly responses");
  // The routing agent lists every agent but the verifier and itself, in table order.
  EXPECT_EQ(rows("SELECT group_concat(domain, ',') FROM (SELECT domain FROM agents "
                 "WHERE domain NOT IN ('kelvarin', 'orchestrator') ORDER BY rowid)"),
            (Rows{{"stealth,web_supervisor,chat,vision,text_writer,quaverly,core,synthesizer,grounding,desktop"}}));
}

// In the last column, code, "NULL" and "" are different expectations: rows() prints a missing
// value as NULL, while an empty string stays empty. Stealth and chat hold the empty string, the
// other supervisors hold no value.
TEST_F(SeedDbTest, SeedsTheSupervisorsWithTheirRouting) {
  start();
  const Rows want = {
      {"7438818720128045056", "Web Supervisor", "web", "0", "10", "1",
       "chrome, browser, automate, website automation, click, type, website, internet, web", "NULL", "NULL"},
      {"7438818720132239361", "Desktop Supervisor", "desktop", "0", "15", "0",
       "app, application, desktop, window, file, directory, find file, locate file, resume", "NULL", "NULL"},
      {"7438818720144822272", "Stealth Supervisor", "stealth", "0", "20", "1",
       "research, search, browse, internet, query, latest, which is, who is", "NULL", ""},
      {"7438818720132239360", "Office Supervisor", "office", "0", "0", "0", "NULL", "NULL", "NULL"},
      {"7438818720132239362", "App Supervisor", "app", "0", "0", "0", "NULL", "NULL", "NULL"},
      {"7438818720132239363", "Quaverly Supervisor", "quaverly", "0", "0", "0",
       "music, play music, play song, audio, song, quaverly, volume, pause, next, music theory, chords, lyrics", "NULL",
       "NULL"},
      {"7438818720144822273", "Chat Supervisor", "chat", "1", "5", "1",
       "hello, hi, help, explain, what if, who are you, tell me about",
       "explain,summarize,analyze,read,describe,what is this,tell me about,review,interpret,break down,walk me through",
       ""},
  };
  EXPECT_EQ(rows("SELECT id, name, domain, bypass_synthesizer, routing_priority, skip_fast_path_if_artifacts, "
                 "fast_path_keywords, artifact_fast_path_keywords, code FROM supervisors ORDER BY rowid"),
            want);
  // DISTINCT folds equal rows, so a single row in the result proves that all supervisors share
  // these five values. One supervisor with another model would add a second row and fail the
  // comparison.
  EXPECT_EQ(rows("SELECT DISTINCT model, version, quote(verification_agent_id), hide_evidence, report_style "
                 "FROM supervisors"),
            (Rows{{"qwen2.5:7b-instruct", "1.0.0", "NULL", "0", "detailed"}}));
  EXPECT_EQ(scalar("SELECT description FROM supervisors WHERE domain = 'stealth'"),
            "Orchestrates all web research, search queries, and factual data retrieval");
  // The fast path reads supervisors with keywords by descending priority.
  EXPECT_EQ(scalar("SELECT group_concat(domain, ',') FROM (SELECT domain FROM supervisors "
                   "WHERE coalesce(fast_path_keywords, '') <> '' OR coalesce(artifact_fast_path_keywords, '') <> '' "
                   "ORDER BY routing_priority DESC)"),
            "stealth,desktop,web,chat,quaverly");
  // No supervisor may exist for these two domains, although an agent with the domain vision is
  // seeded.
  EXPECT_EQ(scalar("SELECT count(*) FROM supervisors WHERE domain IN ('computer', 'vision')"), "0");
}

TEST_F(SeedDbTest, SeedsThePlannersAndLinks) {
  start();
  EXPECT_EQ(rows("SELECT id, name, domain, model, quote(code) FROM planners ORDER BY rowid"),
            (Rows{{"7438474706665213953", "Web Planner", "web_planner", "llama3", "NULL"},
                  {"7438649930752856065", "Office Planner", "office_planner", "qwen2.5:7b-instruct", "NULL"},
                  {"7438649930752856067", "Desktop Planner", "desktop_planner", "llama3:latest", "NULL"},
                  {"7438649930757050368", "Quaverly Planner", "quaverly_planner", "llama3:latest", "NULL"},
                  {"7438900000000000002", "Quaverly Planner", "quaverly", "llama3:latest", "NULL"}}));
  // Two planners carry this name, under the domains quaverly_planner and quaverly, and they must
  // hold the same instructions. An edit to one text has to be made in the other as well.
  EXPECT_EQ(scalar("SELECT count(DISTINCT instructions) FROM planners WHERE name = 'Quaverly Planner'"), "1");
  // Links refer to rows by literal id, so changing an id in one table means changing it here too.
  // Text Writer, 7438649930757050370, serves both office and app; the web and desktop supervisors
  // have no agent at all.
  EXPECT_EQ(rows("SELECT id, supervisor_id, agent_id FROM supervisor_agents ORDER BY rowid"),
            (Rows{{"7438818720132239370", "7438818720144822272", "7438474706661019648"},
                  {"7438818720132239371", "7438818720132239360", "7438649930757050370"},
                  {"7438818720132239372", "7438818720132239362", "7438649930757050370"},
                  {"7438818720132239373", "7438818720132239363", "7438900000000000001"},
                  {"1742000000000001", "7438818720144822273", "7438474706665213954"}}));
  // The same planner and agent pair is expected twice, under ids 1 and 2. Dropping the second row,
  // or making the pair unique in the schema, changes this result and the sequence value checked
  // next.
  EXPECT_EQ(
      rows("SELECT id, planner_id, agent_id FROM agent_planners ORDER BY id"),
      (Rows{{"1", "7438900000000000002", "7438900000000000001"}, {"2", "7438900000000000002", "7438900000000000001"}}));
  // SQLite keeps one row here for each AUTOINCREMENT table that has had an insert. agent_planners
  // is the only one after start-up, and its counter of 2 makes 3 the next id it hands out.
  EXPECT_EQ(rows("SELECT name, seq FROM sqlite_sequence"), (Rows{{"agent_planners", "2"}}));
}

TEST_F(SeedDbTest, SeedsTheToolsAndAgentToolLinks) {
  start();
  const Rows want = {
      {"7438474706681991168", "browser_server", "python", "agents-scripts/web/browser_server.py"},
      {"7438474706690379776", "browser_automation", "python", "agents-scripts/web/browser_automation.py"},
      {"7438474706690379777", "stealth_search", "python", "agents-scripts/stealth/stealth_search.py"},
      {"7438474706690379778", "stealth_browse", "python", "agents-scripts/stealth/stealth_browse.py"},
      {"7438474706694574080", "calibrate", "python", "agents-scripts/desktop/calibrate.py"},
      {"7438474706694574081", "diagnose_ui", "python", "agents-scripts/desktop/diagnose_ui.py"},
      {"7438474706694574082", "configure_app", "python", "agents-scripts/desktop/configure_app.py"},
      {"7438474706694574083", "paddle_ui_automation", "python", "agents-scripts/desktop/paddle_ui_automation.py"},
      {"7438474706694574084", "verify_layout", "python", "agents-scripts/desktop/verify_layout.py"},
      {"7438474706694574085", "find_search_field", "python", "agents-scripts/desktop/find_search_field.py"},
      {"7438474706694574086", "verify_window_capture", "python", "agents-scripts/desktop/verify_window_capture.py"},
      {"7438474706694574087", "ocr_coordinates", "python", "agents-scripts/desktop/ocr_coordinates.py"},
      {"7438474706694574088", "vision_debug", "python", "agents-scripts/desktop/vision_debug.py"},
      {"7438474706694574089", "ui_automation", "python", "agents-scripts/desktop/ui_automation.py"},
      {"7438474706707156992", "get_mouse_position", "python", "agents-scripts/desktop/get_mouse_position.py"},
      {"7438474706707156993", "ocr_dump", "python", "agents-scripts/desktop/ocr_dump.py"},
      {"7438474706711351296", "os_tool", "native", "NULL"},
      {"9223372036854775807", "vision_analysis", "native", "NULL"},
      {"7438900000000000004", "http_request", "python", "http_request.py"},
      {"7770000000000000002", "app_launcher", "python", "app_launcher"},
      {"1742000000000000", "charting", "native", "NULL"},
  };
  // The native tools have no script path. For app_launcher the stored path has neither folder nor
  // extension, unlike the name of the seed file its code is compared with further down.
  EXPECT_EQ(rows("SELECT id, name, language, script_path FROM tools ORDER BY rowid"), want);
  EXPECT_EQ(rows("SELECT DISTINCT version, safety_level, quote(creator_id) FROM tools"),
            (Rows{{"1.0.0", "standard", "NULL"}}));
  EXPECT_EQ(rows("SELECT name, required_intent FROM tools WHERE required_intent IS NOT NULL"),
            (Rows{{"charting", "chart,graph,plot,visualize,visualization,draw,sketch,diagram,pie,bar,mapped"}}));
  // The three are os_tool, vision_analysis and charting. Their code column holds this placeholder
  // text, so an empty code is not the mark of a native tool.
  EXPECT_EQ(scalar("SELECT count(*) FROM tools WHERE language = 'native' AND code = '// Native Implementation'"), "3");
  // scalar returns strings, so + joins them: two counts of zero give "00", not 0. Rows in either
  // table would change the text.
  EXPECT_EQ(scalar("SELECT count(*) FROM tool_test_cases") + scalar("SELECT count(*) FROM versions"), "00");

  EXPECT_EQ(scalar("SELECT count(*) FROM agent_tools"), "26");
  // The inner joins drop a link whose agent or tool doesn't exist, so three rows back also show
  // that both ends of each link resolve. Sorting is by number: 1742000000000002 has 16 digits and
  // comes first, 999900000000000002 has 18 and 7438500000000000001 has 19.
  EXPECT_EQ(rows("SELECT a.name, t.name FROM agent_tools l JOIN agents a ON a.id = l.agent_id "
                 "JOIN tools t ON t.id = l.tool_id WHERE l.id IN (1742000000000002, 999900000000000002, "
                 "7438500000000000001) ORDER BY l.id"),
            (Rows{{"Chat Assistant", "charting"},
                  {"Grounding Agent", "paddle_ui_automation"},
                  {"Vision Assistant", "vision_analysis"}}));
  // This is the agent called Desktop Supervisor, not the row of that name in the supervisors
  // table. It holds 12 of the 26 links, yet no supervisor is linked to it, which is why the
  // desktop domain reaches no tool below.
  EXPECT_EQ(scalar("SELECT count(*) FROM agent_tools WHERE agent_id = 7438649930752856068"), "12");

  // What each supervisor reaches through its agents.
  EXPECT_EQ(rows("SELECT s.domain, group_concat(t.name, ',') FROM supervisors s "
                 "LEFT JOIN supervisor_agents sa ON sa.supervisor_id = s.id "
                 "LEFT JOIN agent_tools l ON l.agent_id = sa.agent_id LEFT JOIN tools t ON t.id = l.tool_id "
                 "GROUP BY s.domain ORDER BY s.domain"),
            (Rows{{"app", "ui_automation"},
                  {"chat", "charting"},
                  {"desktop", "NULL"},
                  {"office", "ui_automation"},
                  {"quaverly", "paddle_ui_automation,app_launcher"},
                  {"stealth", "stealth_search,stealth_browse,http_request"},
                  {"web", "NULL"}}));
}

// These ids come in two sizes: agents have 19 digits, while charting and its link have 16. The
// checks pin both after init_db, so a start-up step that renumbers small or missing ids must leave
// them alone.
TEST_F(SeedDbTest, StartUpKeepsTheSeededIds) {
  start();
  // The limit is 10^18, the smallest number with 19 digits.
  EXPECT_EQ(scalar("SELECT count(*) FROM agents WHERE id < 1000000000000000000"), "0");
  EXPECT_EQ(scalar("SELECT id FROM tools WHERE name = 'charting'"), "1742000000000000");
  EXPECT_EQ(scalar("SELECT id FROM agent_tools WHERE tool_id = 1742000000000000"), "1742000000000002");
  EXPECT_EQ(scalar("SELECT count(*) FROM agent_tools WHERE id IS NULL"), "0");

  // A tool the user adds gets a snowflake id below the hand-made largest one of vision_analysis,
  // and the blob script reads back as its text through the tool listing.
  auto created = create_tool(*db_, "my_tool", "mine", "python");
  // An assertion that ends the test is needed here, because the next line reads the id out of the
  // result.
  ASSERT_TRUE(created) << created.error().to_string();
  // INT64_MAX is 9223372036854775807, the id seeded for vision_analysis. A new id has to stay
  // below it, so that sorting by id in descending order still puts vision_analysis first after the
  // insert.
  EXPECT_LT(*created, INT64_MAX);
  EXPECT_EQ(scalar("SELECT name FROM tools ORDER BY id DESC LIMIT 1"), "vision_analysis");
  auto tools = list_tools(*db_);
  ASSERT_TRUE(tools) << tools.error().to_string();
  auto paddle =
      std::find_if(tools->begin(), tools->end(), [](const Tool& t) { return t.name == "paddle_ui_automation"; });
  // Stops before the iterator is dereferenced when the listing lacks the tool.
  ASSERT_NE(paddle, tools->end());
  // Compared with the raw file, without line end conversion, since this script is the one stored
  // as a blob.
  EXPECT_EQ(paddle->code, source_file("seed/scripts/desktop/paddle_ui_automation.py"));
}

// Scripts are stored as the files under seed/scripts with CR LF line ends (the file's last line
// break dropped); the one blob keeps the file's bytes.
TEST_F(SeedDbTest, StoresTheScriptsFromTheSeedFiles) {
  start();
  // Pairs of tool name and file under seed/scripts. These are the 17 Python tools stored as text;
  // paddle_ui_automation is left out because it follows the blob rule and is checked after the
  // loop. A new text script needs a line here to be covered.
  const std::pair<const char*, const char*> scripts[] = {
      {"browser_server", "web/browser_server.py"},
      {"browser_automation", "web/browser_automation.py"},
      {"stealth_search", "stealth/stealth_search.py"},
      {"stealth_browse", "stealth/stealth_browse.py"},
      {"calibrate", "desktop/calibrate.py"},
      {"diagnose_ui", "desktop/diagnose_ui.py"},
      {"configure_app", "desktop/configure_app.py"},
      {"verify_layout", "desktop/verify_layout.py"},
      {"find_search_field", "desktop/find_search_field.py"},
      {"verify_window_capture", "desktop/verify_window_capture.py"},
      {"ocr_coordinates", "desktop/ocr_coordinates.py"},
      {"vision_debug", "desktop/vision_debug.py"},
      {"ui_automation", "desktop/ui_automation.py"},
      {"get_mouse_position", "desktop/get_mouse_position.py"},
      {"ocr_dump", "desktop/ocr_dump.py"},
      {"http_request", "http_request.py"},
      {"app_launcher", "app_launcher.py"},
  };
  for (const auto& [tool, file] : scripts) {
    std::string want = source_file(std::string("seed/scripts/") + file);
    // A missing file reads as an empty string, and pop_back on an empty string is undefined, so
    // the test has to stop here.
    ASSERT_FALSE(want.empty()) << file;
    // Removes the final LF before the conversion, while it is still one character. The seed file
    // must end in a line break: without one, this would cut off the last character of the script
    // and the comparison would fail.
    want.pop_back();
    std::string crlf;
    // Turns each LF into CR LF: the file "a\nb\n" has become "a\nb" and now gives "a\r\nb". The
    // seed files must use plain LF, since an existing CR LF would turn into CR CR LF and no longer
    // match.
    for (char ch : want) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // The storage type is checked apart from the content, because SQLite can hold the same bytes
    // as text or as a blob.
    EXPECT_EQ(scalar("SELECT typeof(code) FROM tools WHERE name = ?", {std::string(tool)}), "text") << tool;
    EXPECT_EQ(scalar("SELECT code FROM tools WHERE name = ?", {std::string(tool)}), crlf) << tool;
  }
  EXPECT_EQ(scalar("SELECT typeof(code) FROM tools WHERE name = 'paddle_ui_automation'"), "blob");
  // The cast takes the blob's bytes as text without changing them, so the expected value is the
  // file as it stands, with its LF line ends and its last line break.
  EXPECT_EQ(scalar("SELECT CAST(code AS TEXT) FROM tools WHERE name = 'paddle_ui_automation'"),
            source_file("seed/scripts/desktop/paddle_ui_automation.py"));
  EXPECT_NE(scalar("SELECT code FROM tools WHERE name = 'stealth_browse'").find("--- VISUAL ASSETS ---"),
            std::string::npos);
}

// Every prompt's opening sentence, which names the role the engine gives the model.
TEST_F(SeedDbTest, PromptsOpenWithTheirRole) {
  start();
  // The first part is spliced in after FROM, since SQL can't bind a table name as a parameter. The
  // second part is the start of the prompt, not always its whole first line.
  const std::pair<const char*, const char*> openings[] = {
      {"agents WHERE name = 'Stealth Agent'",
       "You are the STEALTH SUPERVISOR, a Methodology-First Research Specialist."},
      {"agents WHERE name = 'Web Agent'",
       "You are the WEB SUPERVISOR. Your ONLY goal is to manage EXECUTION in a BROWSER environment."},
      {"agents WHERE name = 'Master Orchestrator'",
       "You are the MASTER ORCHESTRATOR. Breakdown the user request into a JSON array of MacroTasks."},
      {"agents WHERE name = 'Chat Assistant'",
       "You are a helpful, concise Chat Assistant. Provide direct answers to user questions."},
      {"agents WHERE name = 'Text Writer'",
       "You are the TextWriterSupervisor, an elite specialized AI that reads screen content and writes text files."},
      {"agents WHERE name = 'Kelvarin'",
       "You are the Kelvarin, a high-precision verification agent for UI automation."},
      {"agents WHERE name = 'Synthesizer'",
       "You are the SYNTHESIZER. You transform raw research findings into a polished, human-readable response."},
      {"agents WHERE name = 'Grounding Agent'", "You are the 'Additional Eye' for UI automation."},
      {"supervisors WHERE domain = 'web'",
       "You are the WEB SUPERVISOR. Your mission is interactive web browsing and UI-based automation."},
      {"supervisors WHERE domain = 'desktop'",
       "You are the DESKTOP SUPERVISOR. Your mission is to control native desktop applications and perform OS tasks."},
      {"supervisors WHERE domain = 'stealth'",
       "You are the STEALTH SUPERVISOR. Your role is to research, search, and retrieve factual information using your "
       "available tools."},
      {"supervisors WHERE domain = 'office'",
       "You are the OfficeSupervisor, an elite specialized AI that creates, formats, and opens LibreOffice documents."},
      {"supervisors WHERE domain = 'app'",
       "You are the APP SUPERVISOR. Your job is to manage EXECUTION in a DESKTOP environment."},
      {"supervisors WHERE domain = 'quaverly'", "You are a ROBOTIC AUTOMATOR for Quaverly."},
      {"supervisors WHERE domain = 'chat'",
       "You are the CHAT SUPERVISOR. You answer conversational questions directly without tools."},
      {"planners WHERE domain = 'web_planner'", "You are a Web Domain Planner."},
      {"planners WHERE domain = 'office_planner'", "You are the Office Domain Planner."},
      {"planners WHERE domain = 'desktop_planner'", "You are a Desktop App Domain Planner."},
      {"planners WHERE domain = 'quaverly_planner'", "You are a Music Assistant specialized in Quaverly."},
      {"planners WHERE domain = 'quaverly'", "You are a Music Assistant specialized in Quaverly."},
  };
  // starts_with pins the sentence to the first byte, so even a leading space or line break fails.
  // A condition that matches nothing makes scalar return "<no row>", which fails as well.
  for (const auto& [from, opening] : openings)
    EXPECT_TRUE(scalar(std::string("SELECT instructions FROM ") + from).starts_with(opening)) << from;

  // The Quaverly supervisor's tool calls, exactly as the dispatcher parses them.
  const std::string quaverly = scalar("SELECT instructions FROM supervisors WHERE domain = 'quaverly'");
  // Spaces and quotes have to match exactly. SONG_NAME and DURATION are literal words of the
  // prompt, not values filled in by this test.
  for (const char* call : {R"({"tool": "app_launcher", "input": "quaverly"})",
                           R"({"tool": "paddle_ui_automation", "input": "search SONG_NAME --app quaverly"})",
                           R"({"tool": "paddle_ui_automation", "input": "click last SONG_NAME --app quaverly"})",
                           R"({"tool": "paddle_ui_automation", "input": "get_state --app quaverly"})",
                           R"({"tool": "paddle_ui_automation", "input": "wait DURATION"})"})
    EXPECT_NE(quaverly.find(call), std::string::npos) << call;
  // Without data, the chat agent points to the research domain by its product name.
  EXPECT_NE(scalar("SELECT instructions FROM agents WHERE name = 'Chat Assistant'").find("Rodezir Ovozediv"),
            std::string::npos);
}

TEST_F(SeedDbTest, PromptsKeepTheirLinesAndEndings) {
  start();
  // Fetches one prompt. The conditions used with it should match a single row, because scalar
  // returns just the first one.
  auto text = [&](const std::string& table, const std::string& where) {
    return scalar("SELECT instructions FROM " + table + " WHERE " + where);
  };
  // A sample of exact lines that the engine's model sees.
  struct Case {
    const char* table;
    const char* where;
    // A whole line without its line end, including any spaces at the front.
    const char* line;
  };
  // Unlike the openings, these lines may stand anywhere in the prompt, but each must match
  // completely. The two spaces before "method" count, and the web supervisor must keep a line made
  // of a single space, which an editor that trims trailing spaces would remove.
  const Case cases[] = {
      {"agents", "name = 'Stealth Agent'", "You are the STEALTH SUPERVISOR, a Methodology-First Research Specialist."},
      {"agents", "name = 'Stealth Agent'", "═══ MISSION PROTOCOL: STRATEGY FIRST ═══"},
      {"agents", "name = 'Stealth Agent'", "  \"method\": \"GET | POST (for http_request)\","},
      {"agents", "name = 'Stealth Agent'", "═══ RESEARCH VERIFICATION ═══"},
      {"agents", "name = 'Web Agent'",
       "You are the WEB SUPERVISOR. Your ONLY goal is to manage EXECUTION in a BROWSER environment."},
      {"agents", "name = 'Web Agent'", "═══ SEARCH VS CLICK (CRITICAL) ═══"},
      {"agents", "name = 'Master Orchestrator'",
       "You are the MASTER ORCHESTRATOR. Breakdown the user request into a JSON array of MacroTasks."},
      {"agents", "name = 'Master Orchestrator'",
       "Output: [{\"domain\": \"chat\", \"task\": \"Answer the question: what is the capital of France.\"}]"},
      {"agents", "name = 'Chat Assistant'",
       "You are a helpful, concise Chat Assistant. Provide direct answers to user questions."},
      {"agents", "name = 'Vision Assistant'", "When asked about an image, ALWAYS use the `vision_analysis` tool."},
      {"agents", "name = 'Text Writer'",
       "You are the TextWriterSupervisor, an elite specialized AI that reads screen content and writes text files."},
      {"agents", "name = 'Kelvarin'", "You are the Kelvarin, a high-precision verification agent for UI automation."},
      {"agents", "name = 'Synthesizer'",
       "You are the SYNTHESIZER. You transform raw research findings into a polished, human-readable response."},
      {"agents", "name = 'Grounding Agent'", "You are the 'Additional Eye' for UI automation."},
      {"supervisors", "domain = 'web'",
       "You are the WEB SUPERVISOR. Your mission is interactive web browsing and UI-based automation."},
      {"supervisors", "domain = 'web'", "═══ IMAGE DISCOVERY — CRITICAL ═══"},
      {"supervisors", "domain = 'web'", " "},
      {"supervisors", "domain = 'desktop'", "═══ NO-CODE DIAGRAMS — CRITICAL ═══"},
      {"supervisors", "domain = 'stealth'", "Return ONLY this JSON structure (no prose, no markdown outside JSON):"},
      {"supervisors", "domain = 'stealth'",
       R"({"status":"completed","summary":"Brief summary of findings","evidence":[{"title":"...","url":"...","snippet":"..."}],"artifacts":[],"verified":true})"},
      {"supervisors", "domain = 'office'",
       "You are the OfficeSupervisor, an elite specialized AI that creates, formats, and opens LibreOffice documents."},
      {"supervisors", "domain = 'app'", "═══ AVAILABLE ACTIONS (CRITICAL: USE EXACTLY THESE NAMES) ═══"},
      {"supervisors", "domain = 'quaverly'",
       R"(- Click: {"tool": "paddle_ui_automation", "input": "click last SONG_NAME --app quaverly"})"},
      {"supervisors", "domain = 'chat'",
       "You are the CHAT SUPERVISOR. You answer conversational questions directly without tools."},
      {"supervisors", "domain = 'chat'",
       R"({"status":"completed","summary":"Your full response here","evidence":[],"artifacts":[],"verified":true})"},
      {"planners", "domain = 'web_planner'", "Output MUST be a valid JSON array of STRINGS."},
      {"planners", "domain = 'quaverly'", "Process ONLY the quaverly domain. NEVER output more than one step."},
  };
  for (const auto& c : cases) {
    // Splitting at CR LF makes this a check of line ends too: if a break next to the wanted line
    // were a plain LF, the two lines would stay joined and the search would miss.
    const auto lines = lines_of(text(c.table, c.where));
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(c.line)), lines.end())
        << c.table << " " << c.where << ": " << c.line;
  }

  for (const auto& r : rows("SELECT name, instructions FROM agents")) {
    EXPECT_FALSE(has_bare_lf(r[1])) << r[0];
    // The synthesizer is the one agent without the common ending, and the marker must not appear
    // anywhere in its text.
    if (r[0] == "Synthesizer")
      EXPECT_EQ(r[1].find("@DELETE@"), std::string::npos);
    else
      EXPECT_TRUE(r[1].ends_with(kAgentEnding)) << r[0];
  }
  // This agent has no instructions of its own, so its prompt equals the ending, leading blank line
  // included.
  EXPECT_EQ(text("agents", "name = 'New Agent'"), kAgentEnding);
  for (const auto& r :
       rows("SELECT domain, instructions FROM supervisors UNION ALL SELECT domain, instructions FROM planners")) {
    EXPECT_FALSE(has_bare_lf(r[1])) << r[0];
    // A prompt without any line break would pass the check for bare LFs trivially. Requiring a CR
    // LF rules that out, and also catches a NULL prompt, which rows() returns as the word NULL.
    EXPECT_NE(r[1].find("\r\n"), std::string::npos) << r[0];
  }
  for (const auto& r : rows("SELECT domain, instructions FROM supervisors")) {
    // Both of these prompts carry their own JSON reply format, with a different summary text from
    // the one in the common ending.
    const bool with_ending = r[0] != "stealth" && r[0] != "chat";
    // Comparing the two booleans tests both directions: the other supervisors must have the
    // ending, and stealth and chat must not. Adding it to all supervisors would therefore fail
    // here.
    EXPECT_EQ(r[1].ends_with(kSupervisorEnding), with_ending) << r[0];
  }
}
