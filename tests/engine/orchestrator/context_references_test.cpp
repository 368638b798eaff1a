// Context references inside a request: splitting them off and rendering them for the models.
#include <gtest/gtest.h>

#include "engine/orchestrator/context_references.h"

using namespace kelvarin;

namespace {
// Covers both directions of a context reference: extract_context_references takes marker lines out
// of a request and returns the remaining query with the parsed references, and the format
// functions turn references into lines for a model. The two sample markers are combined with other
// text in the table, so a row shows what its surroundings change.
const char* kArtifact = R"([[ARTIFACT_REF:{"id":5,"label":"Chart","kind":"image"}]])";
const char* kWorkItem =
    R"([[WORK_ITEM_REF:{"id":-2,"title":"T","status":"queued","surface_kind":"summary","prompt":"P"}]])";
}  // namespace

TEST(ContextReferences, Extract) {
  // A marker is taken when it fills its line apart from outer blanks; in the middle of a sentence
  // it stays in the query. One with empty or broken JSON is removed but not counted. Headers must
  // match exactly, including capitals. Line ends become \n, and blank lines and indentation inside
  // the text survive.
  const struct {
    std::string name;
    std::string text;
    std::string query;
    size_t artifacts, work_items;
  } cases[] = {
      {"plain text", "  line one\r\n\n    indented\r\n", "line one\n\n    indented", 0, 0},
      {"headers dropped", " ARTIFACT_CONTEXT: \nq", "q", 0, 0},
      {"lower-case header stays", "artifact_context:\nq", "artifact_context:\nq", 0, 0},
      {"header with more stays", "ARTIFACT_CONTEXT: x", "ARTIFACT_CONTEXT: x", 0, 0},
      {"indented reference read", std::string("q\n   ") + kArtifact + "  ", "q", 1, 0},
      {"reference mid-line stays", std::string("see ") + kArtifact, std::string("see ") + kArtifact, 0, 0},
      {"empty reference dropped", "[[ARTIFACT_REF:]]\nq", "q", 0, 0},
      {"broken JSON dropped", "[[ARTIFACT_REF:{nope}]]\nq", "q", 0, 0},
      {"text after brackets stays", std::string(kArtifact) + " x", std::string(kArtifact) + " x", 0, 0},
      {"trailing text inside brackets dropped", R"([[ARTIFACT_REF:{"id":1,"label":"","kind":"k"} x]])", "", 0, 0},
      {"only markers", std::string("ARTIFACT_CONTEXT:\n") + kArtifact + "\nWORK_ITEM_CONTEXT:\n" + kWorkItem, "", 1, 1},
      {"image marker stays", "[[ATTACH_IMAGE:/a.png]]\nq", "[[ATTACH_IMAGE:/a.png]]\nq", 0, 0},
      {"two artifacts one work item", std::string(kWorkItem) + "\n" + kArtifact + "\n" + kArtifact + "\nq", "q", 2, 1},
  };
  for (const auto& c : cases) {
    const auto e = extract_context_references(c.text);
    EXPECT_EQ(e.query, c.query) << c.name;
    EXPECT_EQ(e.artifacts.size(), c.artifacts) << c.name;
    EXPECT_EQ(e.work_items.size(), c.work_items) << c.name;
  }
}

TEST(ContextReferences, Format) {
  ArtifactReference a;
  a.id = -5;
  a.label = "";
  a.kind = "image";
  // A blank domain is left out of the entry, while the empty label above still prints as "label=".
  // The path keeps its blanks, which gives the double space before the next bar.
  a.domain = "  ";
  a.file_path = " /a.png ";
  a.content_excerpt = "line\nbreak";
  EXPECT_EQ(format_artifact_entry(a), "- Artifact #-5 | label= | kind=image | path= /a.png  | excerpt=line\nbreak");
  EXPECT_EQ(format_selected_artifacts({}), "");
  // The same artifact given twice is listed twice.
  EXPECT_EQ(format_selected_artifacts({a, a}),
            "SELECTED ARTIFACTS:\n" + format_artifact_entry(a) + "\n" + format_artifact_entry(a));

  WorkItemReference w;
  w.id = 3;
  w.title = "T";
  w.status = "queued";
  w.surface_kind = "summary";
  w.prompt = "P";
  w.brief = "B";
  EXPECT_EQ(format_work_item_entry(w),
            "- WorkItem #3 | title=T | status=queued | surface=summary | prompt=P | brief=B");
  // Now the field appears, between prompt and brief; while unset it left no gap.
  w.assigned_domain = "web";
  EXPECT_EQ(format_active_work_items({w}),
            "ACTIVE WORK ITEMS:\n- WorkItem #3 | title=T | status=queued | surface=summary | prompt=P | "
            "assigned_domain=web | brief=B");
  // An empty list gives no heading either.
  EXPECT_EQ(format_active_work_items({}), "");
}
