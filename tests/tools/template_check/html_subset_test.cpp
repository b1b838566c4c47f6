/*
 * Feeds small HTML sources to ParseTemplateSource and checks its two outcomes: a document with a
 * title and text blocks, or an error with a message and a line. Document() puts a body into a
 * fixed, valid shell, so that most cases differ only in the body and share its starting line.
 */
#include "tools/template_check/html_subset.h"

#include <gtest/gtest.h>

#include <string>

namespace template_check {
namespace {

std::string Document(const std::string& body) {
  return "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<title>Nome</title>\n</head>\n<body>\n" +
         body + "\n</body>\n</html>\n";
}

// The title is a block of its own and comes first. Inline tags vanish into the text around them, a
// line break with its indent shrinks to one space, and <br> becomes a newline. A paragraph inside
// a cell ends its block, so B and the C after it stay apart.
TEST(HtmlSubsetTest, ReadsTitleAndTextBlocksWithEntitiesDecoded) {
  const ParseResult result = ParseTemplateSource(Document(
      "<h1 align=\"center\">Titolo</h1>\n"
      "<p align=\"justify\">Il <b>Titolare</b>\n   &amp; il <i>Responsabile</i> &lt;BOLD&gt;<br>"
      "riga</p>\n<!-- nota -->\n"
      "<ul><li>uno</li><li>due</li></ul>\n"
      "<table border=\"1\" width=\"100%\"><tr><th width=\"30%\">A</th>"
      "<td valign=\"top\"><p>B</p>C</td></tr></table>"));
  ASSERT_FALSE(result.error) << result.error->line << ": " << result.error->message;
  EXPECT_EQ(result.document.title, "Nome");
  std::vector<std::string> texts;
  for (const TextBlock& block : result.document.blocks) texts.push_back(block.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Nome", "Titolo",
                                             "Il Titolare & il Responsabile <BOLD>\nriga", "uno",
                                             "due", "A", "B", "C"}));
  EXPECT_EQ(result.document.blocks[2].line, 9);
}

TEST(HtmlSubsetTest, RejectsWhatTheSubsetLeavesOut) {
  struct Case {
    std::string source;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {Document("<div>x</div>"), 8, "element <div> is not in the template subset"},
      {Document("<P>x</P>"), 8, "expected a lower-case name"},
      {Document("<p style=\"color:red\">x</p>"), 8, "<p> takes no attribute style"},
      {Document("<p align=\"middle\">x</p>"), 8, "value \"middle\" of align is not allowed"},
      {Document("<p align=center>x</p>"), 8, "attribute align needs a value in double quotes"},
      {Document("<p><b>x</p></b>"), 8, "</p> closes no open element"},
      {"<html lang=\"it\"><head><meta charset=\"utf-8\"><title>x</title></head><body><p>x", 1,
       "<p> is not closed"},
      {Document("<ul>x</ul>"), 8, "text may not stand in <ul>"},
      {Document("<ul><p>x</p></ul>"), 8, "<p> may not stand in <ul>"},
      {Document("<p><p>x</p></p>"), 8, "<p> may not stand in <p>"},
      {Document("x"), 8, "text may not stand in <body>"},
      {Document("<p>a &egrave; b</p>"), 8,
       "unknown entity; only &amp; &lt; &gt; &quot; &nbsp; are allowed"},
      {Document("<p>a > b</p>"), 8, "write \">\" in text as &gt;"},
      {Document("<p>a</p><!-- a -- b -->"), 8, "comment holds \"--\""},
      {Document("<br/>"), 8, "<br> may not stand in <body>"},
      {"<html lang=\"it\"><body></body></html>", 1, "<html> must hold <head> and then <body>"},
      {"<html lang=\"it\"><head><title>x</title></head><body></body></html>", 1,
       "<head> must hold one <meta charset=\"utf-8\"> and one <title>"},
      {"<p>x</p>", 1, "only one <html> element may stand at the top"},
      {"", 1, "the document has no <html> element"},
  };
  for (const Case& c : cases) {
    const ParseResult result = ParseTemplateSource(c.source);
    // Stops before the error is dereferenced when a source was accepted by mistake.
    ASSERT_TRUE(result.error) << c.source;
    EXPECT_EQ(result.error->message, c.message) << c.source;
    EXPECT_EQ(result.error->line, c.line) << c.source;
  }
}

}  // namespace
}  // namespace template_check
