// Reader of the template source format: a small, strict subset of HTML that the text control reads
// (headings, paragraphs, bold/italic/underline, line breaks, lists, simple tables, alignment).
//
//   <!DOCTYPE html>
//   <html lang="it"><head><meta charset="utf-8"><title>NAME</title></head>
//   <body> h1 h2 h3 p ul ol table ... </body></html>
//
// Elements and their content:
//   p h1 h2 h3 li       inline content: text, b, i, u, br
//   b i u               inline content
//   ul ol               li only (ol: type="1", "a" or "A")
//   table               tr only (border, cellpadding, cellspacing, width="N%")
//   tr                  td and th only
//   td th               inline content, p, ul, ol (align, valign, width="N%", colspan)
// p, h1, h2, h3 take align="left|center|right|justify". Attribute values stand in double quotes;
// any other element, attribute or value is an error. Text may use the entities &amp; &lt; &gt;
// &quot; &nbsp; and nothing else; comments <!-- ... --> are allowed between elements and text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace template_check {

struct Problem {
  int line;  // 1-based line of the source
  std::string message;
};

// The text of one paragraph-like element (p, h1 to h3, li, td, th, title) with the entities
// decoded; a line break (br) reads as '\n'. Text of nested paragraphs belongs to their own block.
struct TextBlock {
  std::string text;
  int line;  // where the element starts
};

struct SourceDocument {
  std::string title;
  std::vector<TextBlock> blocks;  // in document order of their closing tags
};

struct ParseResult {
  std::optional<Problem> error;  // the first violation of the subset; the document is then partial
  SourceDocument document;
};

ParseResult ParseTemplateSource(std::string_view source);

}  // namespace template_check
