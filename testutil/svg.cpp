// XML documents parsed with libxml2 and searched by XPath.
#include "testutil/svg.hpp"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdarg>
#include <cstdio>

namespace testutil {

namespace {

const xmlChar* chars(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// The copy leaves the caller's buffer alone, so whoever got it from libxml2 still has to free it;
// null becomes an empty string.
std::string text_of(const xmlChar* s) {
  return s != nullptr ? std::string(reinterpret_cast<const char*>(s)) : std::string();
}

// libxml2's messages go to the document's error text rather than to standard error.
void keep_message(void* context, const char* format, ...) {
  // libxml2 may pass one message in several calls, so each piece is appended; a piece longer than
  // 511 bytes is cut.
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  *static_cast<std::string*>(context) += buf;
}

}  // namespace

struct Xml::Doc {
  xmlDocPtr doc = nullptr;
  // xmlFreeDoc takes null, so a Doc that never got a tree can go too.
  ~Doc() { xmlFreeDoc(doc); }
};

std::string Element::operator[](const std::string& name) const {
  const auto it = attributes.find(name);
  return it != attributes.end() ? it->second : std::string();
}

Xml::Xml(std::string_view text) {
  xmlSetGenericErrorFunc(&error_, keep_message);
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "document.xml", nullptr,
                                XML_PARSE_NONET);
  // The handler holds a pointer to this object's error_, so it is taken out before the constructor
  // ends and cannot outlive the string.
  xmlSetGenericErrorFunc(nullptr, nullptr);
  // Warnings can leave text in error_ although a tree was built, so success is judged by the tree
  // alone.
  if (doc == nullptr) {
    if (error_.empty()) error_ = "not well-formed";
    return;
  }
  doc_ = std::make_unique<Doc>();
  doc_->doc = doc;
}

// Defined here, where Doc is complete, because unique_ptr needs the full type to delete it.
Xml::~Xml() = default;

std::vector<Element> Xml::find(const std::string& xpath) const {
  std::vector<Element> found;
  if (!doc_) return found;
  xmlXPathContextPtr context = xmlXPathNewContext(doc_->doc);
  // XPath 1.0 has no default namespace: a plain "//rect" matches only elements in no namespace,
  // hence the prefix.
  xmlXPathRegisterNs(context, chars("s"), chars("http://www.w3.org/2000/svg"));
  xmlXPathObjectPtr result = xmlXPathEvalExpression(chars(xpath.c_str()), context);
  EXPECT_NE(result, nullptr) << "the XPath expression " << xpath << " does not evaluate";
  // An expression such as count(//s:rect) evaluates to a number and has no node set, so it yields
  // no elements and no test failure.
  if (result != nullptr && result->nodesetval != nullptr) {
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNodePtr node = result->nodesetval->nodeTab[i];
      // Attribute and text nodes are passed over: "//s:rect/@x" gives nothing.
      if (node->type != XML_ELEMENT_NODE) continue;
      Element e;
      e.name = text_of(node->name);
      for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(a));
        // The key is the local name without its prefix, so xlink:href is found under "href".
        e.attributes[text_of(a->name)] = text_of(value);
        xmlFree(value);
      }
      xmlChar* content = xmlNodeGetContent(node);
      // Text of descendants is joined: <text>a<tspan>b</tspan></text> gives "ab".
      e.text = text_of(content);
      xmlFree(content);
      found.push_back(std::move(e));
    }
  }
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  return found;
}

int Xml::count(const std::string& xpath) const { return static_cast<int>(find(xpath).size()); }

std::vector<std::string> Xml::texts(const std::string& xpath) const {
  std::vector<std::string> out;
  for (const Element& e : find(xpath)) out.push_back(e.text);
  return out;
}

bool Xml::has_text(const std::string& content) const {
  for (const Element& e : find("//s:text")) {
    if (e.text == content) return true;
  }
  return false;
}

}  // namespace testutil
