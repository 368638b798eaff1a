// Page text extraction: entities, tag stripping, titles and character-safe truncation, on small
// fragments and on real saved pages.
#include <gtest/gtest.h>

#include "engine/tools/page_text.h"
#include "engine/tools/web_client.h"
#include "support/text.h"
#include "web_test_server.h"

using namespace kelvarin;

// Matching is exact and case-sensitive, so "&AMP;" stays as written, and "&#39;" is decoded while
// "&#60;" is not.
TEST(DecodeHtmlEntities, SixEntitiesInOrder) {
  const std::pair<const char*, const char*> cases[] = {
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&lt;b&gt; &quot;q&quot; it&#39;s a&nbsp;b", "<b> \"q\" it's a b"},
      {"&AMP; &apos; &#60; &copy;", "&AMP; &apos; &#60; &copy;"},
      {"&amp;quot; &amp;lt; &amp;nbsp;", "\" <  "},  // decoded twice: "&amp;" goes first
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_html_entities(in), out) << in;
}

// Tags are stripped before entities are decoded; the other order would turn "&lt;b&gt;" into a tag
// and lose it. A removed tag leaves a space, which keeps "a" and "b" of neighbouring paragraphs
// apart, and runs of whitespace then shrink to one. A script with no closing tag loses only its
// opening tag, and a "<" with no ">" after it stays as text.
TEST(HtmlToText, Steps) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"<p>a</p><p>b</p>", "a b"},
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"x<SCRIPT type=\"a\">\nvar s = '<p>hidden</p>';\n</Script>y", "x y"},
      {"a<style>p{color:red}</style>b", "a b"},
      {"a<script>never closed", "a never closed"},
      {"a<!-- x > y -->b", "a b"},
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},
      {"1 < 2 and more", "1 < 2 and more"},
      {"  \n\t lead\r\n\n  and\u00a0trail \u3000", "lead and trail"},
      {"<div>\n  <span>multi</span>\n\n  <em>line</em>\n</div>", "multi line"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(html_to_text(in), out) << in;
}

// A blank title counts as none: "<title>   </title>" gives nullopt, just like a page with no title
// element. Tags inside the title are stripped and its entities decoded.
TEST(ExtractHtmlTitle, FirstTitleCleaned) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"<TITLE lang=\"en\">\nA &amp; B\n</TITLE>", "A & B"},
      {"<title><b>X</b></title>", "X"},
      {"<title></title>", std::nullopt},
      {"<title>   </title>", std::nullopt},
      {"<p>no title</p>", std::nullopt},
      {"<title>one</title><title>two</title>", "one"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(extract_html_title(in), out) << in;
}

// The limit covers the kept characters and not the dots, so a cut result can be three longer than
// the limit. Five "é" take ten bytes and still fit a limit of 5; a sixth brings the cut.
TEST(TruncateChars, CountsCharactersNotBytes) {
  EXPECT_EQ(truncate_chars("abcde", 5), "abcde");
  EXPECT_EQ(truncate_chars("abcdef", 5), "abcde...");
  EXPECT_EQ(truncate_chars("ééééé", 5), "ééééé");
  EXPECT_EQ(truncate_chars("éééééé", 5), "ééééé...");
  EXPECT_EQ(truncate_chars("", 0), "");
}

// Runs each saved page through the whole chain: raw bytes are decoded by content type, then the
// decoded page feeds both the text and the title extraction.
TEST(PageTextOnRealPages, TitlesAndCleanText) {
  struct Case {
    const char* file;
    const char* content_type;
    // Null means that the title of this page is not checked.
    const char* title;
    const char* phrase;
  };
  const Case cases[] = {
      {"html/readability-ars-1.html", "text/html",
       "Just-released Minecraft exploit makes it easy to crash game servers | Ars Technica", "Minecraft"},
      {"html/readability-mercurial.html", "text/html",
       "Evolve: Shared Mutable History — evolve extension for Mercurial", "changeset"},
      {"html/readability-lazy-image-1.html", "text/html",
       "Node.js and CPU profiling on production (in real-time without downtime)", "profil"},
      // Declares gb2312 in its meta tag, but the bytes are UTF-8 and the server says so.
      {"html/readability-qq.html", "text/html; charset=utf-8",
       "DeepMind新电脑已可利用记忆自学 人工智能迈上新台阶_科技_腾讯网", "DeepMind"},
      {"html/wpull-videogame_top.htm", "text/html; charset=Shift_JIS", "VIDEO GAME TOP", "VIDEO GAME"},
      {"html/wpull-webtv.net_tvfoutreach_cocountdownto666.html", "text/html; charset=windows-1252", nullptr, "©"},
      // UTF-16 with a byte-order mark, while the header names another charset: the mark wins.
      {"html/wpull-kcna.html", "text/html; charset=x-sjis", "Korea News Service Korean News 조선통신 朝鮮通信",
       "조선통신"},
  };
  for (const auto& c : cases) {
    const std::string raw = webtest::real_page(c.file);
    // ASSERT leaves the whole test at the first page that cannot be read, so the pages after it
    // are not run.
    ASSERT_FALSE(raw.empty()) << c.file;
    const std::string page = decode_body_text(raw, std::string(c.content_type));
    const std::string text = html_to_text(page);
    // Text that sanitizing leaves unchanged was already valid UTF-8.
    EXPECT_EQ(text::sanitize_utf8(text), text) << c.file;
    // These three bytes encode U+FFFD, which is itself valid UTF-8, so the check above would not
    // notice a page decoded with the wrong charset.
    EXPECT_FALSE(text::contains(text, "\xEF\xBF\xBD")) << c.file << ": replacement characters after decoding";
    EXPECT_FALSE(text::contains(text, "\n")) << c.file;
    EXPECT_FALSE(text::contains(text, "  ")) << c.file;
    EXPECT_FALSE(text::contains(text, "<script")) << c.file;
    EXPECT_TRUE(text::contains(text, c.phrase)) << c.file;
    // The guard is needed because a std::string must not be built from a null pointer.
    if (c.title) {
      EXPECT_EQ(extract_html_title(page), std::string(c.title)) << c.file;
    }
  }
}
