// Context references: both records' JSON forms, the marker lines that carry them, and the
// excerpt taken from an artifact's content.
#include "records/context_refs.h"

#include <gtest/gtest.h>

#include "records/read_case.h"
#include "records/rows.h"

namespace kelvarin {
namespace {

// Sets only the three required fields and leaves the four optional ones without a value. Tests
// compare against it and also use it as a base to fill in.
ArtifactReference bare_artifact() {
  ArtifactReference r;
  r.id = 5;
  r.label = "Report";
  r.kind = "text";
  return r;
}

// Sets all seven fields, including the optional brief and assigned_domain, so tests can take
// values away from it.
WorkItemReference full_work_item() {
  WorkItemReference w;
  w.id = 9;
  w.title = "Plan";
  w.brief = "b";
  w.status = "queued";
  w.surface_kind = "chat";
  w.assigned_domain = "web";
  w.prompt = "do it";
  return w;
}

TEST(ArtifactReference, WritesAbsentFieldsAsNullAndReadsThemBack) {
  // The writer keeps the keys of absent fields and gives them null, and the reader turns null back
  // into no value, so the record that returns equals the one written.
  const std::string json = write_artifact_reference(bare_artifact());
  EXPECT_EQ(json, R"({"id":5,"label":"Report","kind":"text","domain":null,"file_path":null,"content_type":null,)"
                  R"("content_excerpt":null})");
  auto back = read_artifact_reference(json);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, bare_artifact());
}

TEST(ArtifactReference, Reading) {
  // Fills the optional fields in the order the array form lists them: domain, file_path,
  // content_type, content_excerpt.
  ArtifactReference full = bare_artifact();
  full.domain = "web";
  full.file_path = "/tmp/a.png";
  full.content_type = "image/png";
  full.content_excerpt = "hello";
  // Keys of optional fields may be left out or null with the same result, but the array form needs
  // all seven places, so an absent value must be written there as null; six elements are refused.
  // A repeated key is reported at the end of its second name: 8 characters for the id, 12 for the
  // first label and 7 for the second name give column 27.
  struct Case {
    std::string text;
    std::optional<ArtifactReference> expected;
    std::string error;
  } cases[] = {
      {R"({"id":5,"label":"Report","kind":"text"})", bare_artifact(), ""},
      {R"({"kind":"text","extra":[1,{"x":2}],"label":"Report","id":5,"domain":null})", bare_artifact(), ""},
      {R"([5,"Report","text","web","/tmp/a.png","image/png","hello"])", full, ""},
      {R"([5,"Report","text",null,null,null,null])", bare_artifact(), ""},
      {R"({"id":5,"label":"Report"})", std::nullopt, "missing field `kind` at line 1 column 25"},
      {R"({"id":5,"kind":"text"})", std::nullopt, "missing field `label` at line 1 column 22"},
      {R"({"id":"5","label":"Report","kind":"text"})", std::nullopt,
       "invalid type: string \"5\", expected i64 at line 1 column 9"},
      {R"({"id":5,"label":null,"kind":"text"})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 20"},
      {R"({"id":5,"label":"a","label":"a","kind":"text"})", std::nullopt,
       "duplicate field `label` at line 1 column 27"},
      {R"([5,"Report","text",null,null,null])", std::nullopt,
       "invalid length 6, expected struct ArtifactReference with 7 elements at line 1 column 34"},
      {R"([5,"Report","text",null,null,null,null,null])", std::nullopt, "trailing characters at line 1 column 39"},
      {R"("x")", std::nullopt, "invalid type: string \"x\", expected struct ArtifactReference at line 1 column 3"},
  };
  for (const Case& c : cases) {
    testing::expect_read(read_artifact_reference(c.text), c.text, c.expected ? &*c.expected : nullptr, c.error);
  }
}

TEST(WorkItemReference, Reading) {
  // brief and assigned_domain are the two fields a work item may lack. Leaving out status or
  // prompt is an error, as the rows below show.
  WorkItemReference no_optionals = full_work_item();
  no_optionals.brief.reset();
  no_optionals.assigned_domain.reset();
  // The first row reads what the writer produced, tying the two together; the others use fixed
  // text, so a matching mistake in both reader and writer would still show.
  struct Case {
    std::string text;
    std::optional<WorkItemReference> expected;
    std::string error;
  } cases[] = {
      {write_work_item_reference(full_work_item()), full_work_item(), ""},
      {R"({"id":9,"title":"Plan","status":"queued","surface_kind":"chat","prompt":"do it","created_at":"x"})",
       no_optionals, ""},
      {R"([9,"Plan","b","queued","chat","web","do it"])", full_work_item(), ""},
      {R"({"id":9,"title":"Plan","status":"queued","surface_kind":"chat"})", std::nullopt,
       "missing field `prompt` at line 1 column 63"},
      {R"({"id":9,"title":"Plan","surface_kind":"chat","prompt":"p"})", std::nullopt,
       "missing field `status` at line 1 column 58"},
      {R"([9,"Plan","b","queued","chat","web"])", std::nullopt,
       "invalid length 6, expected struct WorkItemReference with 7 elements at line 1 column 36"},
      {R"(7)", std::nullopt, "invalid type: integer `7`, expected struct WorkItemReference at line 1 column 1"},
  };
  for (const Case& c : cases) {
    testing::expect_read(read_work_item_reference(c.text), c.text, c.expected ? &*c.expected : nullptr, c.error);
  }
}

TEST(ContextMarkerLines, StayOnOneLineAndCarryTheWholeRecord) {
  ArtifactReference a = bare_artifact();
  // A real newline in the label must leave the writer as a backslash and an n. Otherwise the
  // marker would spread over two lines, and code that reads the text line by line would find only
  // part of the record.
  a.label = "two\nlines";
  const std::string line = artifact_reference_line(a);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_EQ(line, R"([[ARTIFACT_REF:{"id":5,"label":"two\nlines","kind":"text","domain":null,"file_path":null,)"
                  R"("content_type":null,"content_excerpt":null}]])");

  WorkItemReference w = full_work_item();
  // The title contains the same two brackets that close the marker. JSON does not escape them, so
  // the end of the record has to be found from the end of the line, not at the first pair of
  // brackets.
  w.title = "a ]] b";
  const std::string wline = work_item_reference_line(w);
  // Must hold before the record is cut out, since the cut subtracts both lengths from the size of
  // the line and would take the wrong range from anything else.
  ASSERT_TRUE(wline.starts_with(kWorkItemRefPrefix) && wline.ends_with(kMarkerSuffix)) << wline;
  // Skips the prefix and takes what is left after removing both lengths, which is exactly the JSON
  // object. The view points into wline, so that string has to stay alive during the read.
  auto back = read_work_item_reference(std::string_view(wline).substr(
      kWorkItemRefPrefix.size(), wline.size() - kWorkItemRefPrefix.size() - kMarkerSuffix.size()));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, w);
}

TEST(ContextMarkerLines, ListsAreArraysOfRecords) {
  // An empty list is still a valid JSON array, not an empty string.
  EXPECT_EQ(write_work_item_reference_list({}), "[]");
  EXPECT_EQ(
      write_work_item_reference_list({full_work_item(), full_work_item()}),
      "[" + write_work_item_reference(full_work_item()) + "," + write_work_item_reference(full_work_item()) + "]");
}

TEST(ContentExcerpt, FirstFortyEightWords) {
  std::string hundred;
  std::string first48;
  // Builds 100 words with a newline after every seventh and a space after the rest, and beside it
  // the first 48 joined by single spaces. The two texts therefore differ after w7, where the
  // excerpt must turn the newline into a space.
  for (int i = 1; i <= 100; ++i) {
    hundred += "w" + std::to_string(i) + (i % 7 ? " " : "\n");
    if (i <= 48) first48 += (i > 1 ? " w" : "w") + std::to_string(i);
  }
  // No content gives no excerpt, but empty or blank content gives an empty one, so callers can
  // tell the two apart. Runs of whitespace collapse into one plain space, also where the input
  // used a Unicode space.
  struct Case {
    std::optional<std::string> content;
    std::optional<std::string> excerpt;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {"   \n\t ", ""},
      {"alpha\n\n  beta", "alpha beta"},
      {"eins\u00a0zwei\u3000drei", "eins zwei drei"},  // Unicode spaces separate words too
      {hundred, first48},
  };
  for (const Case& c : cases) EXPECT_EQ(content_excerpt(c.content), c.excerpt) << c.content.value_or("<none>");
}

TEST(ContextReferencesFromRows, TakeTheRowFields) {
  // The row carries content while the reference carries an excerpt: "one  two" with two spaces
  // arrives as "one two". The file path is left unset to show that it stays absent.
  Artifact art;
  art.id = 3;
  art.label = "Chart";
  art.kind = "chart";
  art.domain = "web";
  art.content = "one  two";
  ArtifactReference r = artifact_reference_from(art);
  EXPECT_EQ(r.id, 3);
  EXPECT_EQ(r.label, "Chart");
  EXPECT_EQ(r.kind, "chart");
  EXPECT_EQ(r.domain, "web");
  EXPECT_EQ(r.file_path, std::nullopt);
  EXPECT_EQ(r.content_excerpt, "one two");

  // assigned_domain stays unset and must come out as null. Comparing the written JSON checks all
  // seven fields at once.
  WorkItem item;
  item.id = 4;
  item.title = "T";
  item.status = "open";
  item.surface_kind = "task";
  item.prompt = "p";
  item.brief = "b";
  WorkItemReference w = work_item_reference_from(item);
  EXPECT_EQ(
      write_work_item_reference(w),
      R"({"id":4,"title":"T","brief":"b","status":"open","surface_kind":"task","assigned_domain":null,"prompt":"p"})");
}

TEST(BuildWorkItemContext, TextAndBlocks) {
  // This id is beyond 2^53 and must appear digit for digit in the marker. With no content set, its
  // excerpt is null.
  Artifact a;
  a.id = 1234567890123456789;
  a.label = "A \"q\"\nx";
  a.kind = "note";
  // Starts as a copy and so keeps the kind "note". Its blank content gives an excerpt of "" where
  // the first artifact has null.
  Artifact b = a;
  b.id = 2;
  b.label = "B";
  b.file_path = "kelvarin_files/b.png";
  b.content = "  ";
  WorkItem item;
  item.id = 42;
  item.title = "T";
  item.status = "queued";
  item.surface_kind = "summary";
  item.prompt = "p";
  // In these raw strings \" and \n are two characters each, just as the JSON must contain them.
  const std::string a_line =
      R"([[ARTIFACT_REF:{"id":1234567890123456789,"label":"A \"q\"\nx","kind":"note","domain":null,"file_path":null,"content_type":null,"content_excerpt":null}]])";
  const std::string b_line =
      R"([[ARTIFACT_REF:{"id":2,"label":"B","kind":"note","domain":null,"file_path":"kelvarin_files/b.png","content_type":null,"content_excerpt":""}]])";
  const std::string item_line =
      R"([[WORK_ITEM_REF:{"id":42,"title":"T","brief":null,"status":"queued","surface_kind":"summary","assigned_domain":null,"prompt":"p"}]])";
  // A null item means that no work item was selected. With nothing selected at all the text comes
  // back untouched, outer whitespace included; once there is an artifact or an item it is trimmed,
  // so " look " becomes "look". A blank line precedes each block, artifacts come before the work
  // item, and they keep the order given, here b before a.
  struct Case {
    const char* name;
    std::string text;
    std::vector<Artifact> artifacts;
    const WorkItem* item;
    std::string request;
  };
  const Case cases[] = {
      {"nothing selected keeps the text as typed", "  hi \n", {}, nullptr, "  hi \n"},
      {"one artifact", " look ", {a}, nullptr, "look\n\nARTIFACT_CONTEXT:\n" + a_line},
      {"work item only", "\n\ndo it\n", {}, &item, "do it\n\nWORK_ITEM_CONTEXT:\n" + item_line},
      {"two artifacts in order and a work item",
       "x",
       {b, a},
       &item,
       "x\n\nARTIFACT_CONTEXT:\n" + b_line + "\n" + a_line + "\n\nWORK_ITEM_CONTEXT:\n" + item_line},
  };
  for (const Case& c : cases) EXPECT_EQ(build_work_item_context(c.text, c.artifacts, c.item), c.request) << c.name;
}

}  // namespace
}  // namespace kelvarin
