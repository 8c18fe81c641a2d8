// SVG and HTML documents parsed with libxml2 for the tests' queries.
#include "testutil/xml.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstdarg>
#include <cstdio>

namespace testutil::xml {

// Copies of a Document share one Doc through shared_ptr; the tree is freed when the last of them
// goes.
struct Document::Doc {
  xmlDocPtr doc = nullptr;
  ~Doc() {
    if (doc != nullptr) xmlFreeDoc(doc);
  }
};

namespace {

// libxml2's messages, gathered instead of printed.
void gather(void* context, const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  // A piece longer than 511 bytes is cut; the pieces of one message are joined by appending.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  *static_cast<std::string*>(context) += buffer;
}

// Serves elements and attributes alike: libxml2 returns a fresh copy of the node's whole text,
// which is freed here once copied.
std::string text_of(xmlNodePtr node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string out = content == nullptr ? "" : reinterpret_cast<const char*>(content);
  xmlFree(content);
  return out;
}

}  // namespace

std::string Element::operator[](const std::string& key) const {
  const auto found = attributes.find(key);
  return found == attributes.end() ? "" : found->second;
}

Document Document::xml(const std::string& text) {
  Document d;
  d.doc_ = std::make_shared<Doc>();
  xmlSetGenericErrorFunc(&d.error_, gather);
  d.doc_->doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "document.xml", nullptr,
                              XML_PARSE_NONET);
  // The handler points into the local `d`, so it is removed before `d` is returned.
  xmlSetGenericErrorFunc(nullptr, nullptr);
  // Any message counts, even a warning: ok() can be false although a tree exists, and select()
  // still searches that tree.
  d.ok_ = d.doc_->doc != nullptr && d.error_.empty();
  return d;
}

Document Document::html(const std::string& text) {
  Document d;
  d.doc_ = std::make_shared<Doc>();
  // The HTML parser repairs faulty markup and its messages are switched off, so only a missing
  // tree counts as failure. The text is read as UTF-8.
  d.doc_->doc = htmlReadMemory(text.data(), static_cast<int>(text.size()), "page.html", "UTF-8",
                               HTML_PARSE_NONET | HTML_PARSE_NOWARNING | HTML_PARSE_NOERROR);
  d.ok_ = d.doc_->doc != nullptr;
  if (!d.ok_) d.error_ = "libxml2 could not parse the page";
  return d;
}

std::vector<Element> Document::select(const std::string& query) {
  std::vector<Element> out;
  if (doc_ == nullptr || doc_->doc == nullptr) return out;
  xmlXPathContextPtr context = xmlXPathNewContext(doc_->doc);
  // Needed for XML only: the HTML parser puts elements in no namespace, so their queries go
  // without the prefix.
  xmlXPathRegisterNs(context, BAD_CAST "svg", BAD_CAST "http://www.w3.org/2000/svg");
  xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST query.c_str(), context);
  if (found == nullptr) {
    // An empty result alone does not tell a bad query from one without matches; this text does.
    // ok() is unchanged.
    error_ = "the query " + query + " does not compile";
  } else if (found->nodesetval != nullptr) {
    for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
      xmlNodePtr node = found->nodesetval->nodeTab[i];
      // A query for attributes or text nodes gives no elements, as only elements are turned into
      // results.
      if (node->type != XML_ELEMENT_NODE) continue;
      Element e;
      e.name = reinterpret_cast<const char*>(node->name);
      for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
        // Stored under the local name, without a namespace prefix.
        e.attributes[reinterpret_cast<const char*>(a->name)] =
            text_of(reinterpret_cast<xmlNodePtr>(a));
      }
      e.text = text_of(node);
      out.push_back(std::move(e));
    }
  }
  // `found` is null after a bad query, which libxml2 accepts here, so both paths share this
  // cleanup.
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  return out;
}

}  // namespace testutil::xml
