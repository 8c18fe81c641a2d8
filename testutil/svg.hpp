// svg: SVG and other XML documents parsed for the tests (libxml2), their elements found by
// XPath, so that a test asks "is this element there with these attributes" of the document
// itself rather than of its text.  Link the `testutil_svg` library.
#ifndef FILE8B_TESTUTIL_SVG_HPP_
#define FILE8B_TESTUTIL_SVG_HPP_

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace testutil {

// One element of a parsed document: its name, its attributes and the text it holds (its own
// and its children's, in document order).
struct Element {
  std::string name;
  std::map<std::string, std::string> attributes;
  std::string text;

  // The attribute `name`, empty when the element has none.
  std::string operator[](const std::string& name) const;
};

// A parsed XML document.  In XPath expressions the SVG namespace has the prefix "s":
// "//s:rect[@class='cell']".
class Xml {
 public:
  // Parses `text`; ok() tells whether it is well-formed, error() says why not.
  explicit Xml(std::string_view text);
  ~Xml();
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;

  bool ok() const { return doc_ != nullptr; }
  const std::string& error() const { return error_; }

  // The elements `xpath` selects, in document order; none for an expression that does not
  // evaluate (the test then fails with its message) or on a document that did not parse.
  std::vector<Element> find(const std::string& xpath) const;
  // How many elements `xpath` selects.
  int count(const std::string& xpath) const;
  // The texts of the elements `xpath` selects, in document order.
  std::vector<std::string> texts(const std::string& xpath) const;
  // Whether a <text> element of the SVG holds exactly `content`.
  bool has_text(const std::string& content) const;

 private:
  struct Doc;
  std::unique_ptr<Doc> doc_;
  std::string error_;
};

}  // namespace testutil

#endif  // FILE8B_TESTUTIL_SVG_HPP_
