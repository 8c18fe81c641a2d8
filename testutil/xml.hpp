// testutil/xml: SVG and HTML documents parsed for the tests that ask which elements a picture
// or a page holds and with which attributes, on libxml2.  Link the `testutil_xml` library.
#ifndef FILE8B_TESTUTIL_XML_HPP_
#define FILE8B_TESTUTIL_XML_HPP_

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testutil::xml {

// An element found by a query: its name, its attributes and its text (that of every
// descendant, joined).
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;
  // The attribute `name`, or "" when the element has none.
  std::string operator[](const std::string& name) const;
};

// A parsed document.  XML is parsed strictly; SVG's namespace is bound to the prefix "svg" for
// the queries ("//svg:circle[@class='stake']").  HTML is parsed as a browser would, its inline
// SVG elements taking no prefix ("//svg//circle").
class Document {
 public:
  // Parses `text` as XML; ok() is false, and error() says why, when it is not well-formed.
  static Document xml(const std::string& text);
  // Parses `text` as HTML; ok() is false when libxml2 reports an error.
  static Document html(const std::string& text);

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // The elements the XPath `query` selects, in document order; none when it selects none or
  // does not compile (error() then says why).
  std::vector<Element> select(const std::string& query);

 private:
  struct Doc;
  std::shared_ptr<Doc> doc_;
  bool ok_ = false;
  std::string error_;
};

}  // namespace testutil::xml

#endif  // FILE8B_TESTUTIL_XML_HPP_
