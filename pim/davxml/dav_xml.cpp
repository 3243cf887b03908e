// The WebDAV codec module: multistatus answers read with libxml2, and the function table that
// is its entry point.
#include "pim/dav_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quillora::pim::davxml {
namespace {

// An element in no namespace gives "", which keeps the sink's promise that texts are never null.
// The pointer belongs to the document and ends with it.
const char* Ns(xmlNode* node) {
  return node->ns && node->ns->href ? reinterpret_cast<const char*>(node->ns->href) : "";
}

// Compares the namespace URI, not the prefix, so <d:href> and <href xmlns="DAV:"> both match. A
// null node is simply no match.
bool Is(xmlNode* node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && std::strcmp(Ns(node), "DAV:") == 0 &&
         std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

std::string Text(xmlNode* node) {
  // libxml2 hands back an allocated copy, which must be released with xmlFree.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  if (content) xmlFree(content);
  return text;
}

std::string Trimmed(const std::string& text) {
  size_t from = text.find_first_not_of(" \t\r\n");
  if (from == std::string::npos) return "";
  return text.substr(from, text.find_last_not_of(" \t\r\n") - from + 1);
}

// "HTTP/1.1 404 Not Found" → 404; 0 when it names none.
int StatusCode(const std::string& line) {
  size_t blank = line.find(' ');
  if (blank == std::string::npos) return 0;
  // For "HTTP/1.1 404 Not Found" the first blank is at 8, so atoi starts at 9 and stops after 404.
  return std::atoi(line.c_str() + blank + 1);
}

void Response(xmlNode* response, const DavXmlSink* sink) {
  std::string href;
  int status = 0;
  // Href and status are gathered before anything is reported, so the sink hears of the response
  // ahead of its properties whatever the order of the children.
  for (xmlNode* n = response->children; n; n = n->next) {
    if (Is(n, "href") && href.empty()) href = Trimmed(Text(n));
    if (Is(n, "status")) status = StatusCode(Trimmed(Text(n)));
  }
  sink->response(sink->context, href.c_str(), status);
  for (xmlNode* propstat = response->children; propstat; propstat = propstat->next) {
    if (!Is(propstat, "propstat")) continue;
    // A propstat without a status counts as successful; one whose status holds no number gives 0
    // and is passed over.
    int code = 200;
    for (xmlNode* n = propstat->children; n; n = n->next) {
      if (Is(n, "status")) code = StatusCode(Trimmed(Text(n)));
    }
    if (code < 200 || code > 299) continue;
    for (xmlNode* prop = propstat->children; prop; prop = prop->next) {
      if (!Is(prop, "prop")) continue;
      for (xmlNode* p = prop->children; p; p = p->next) {
        if (p->type != XML_ELEMENT_NODE) continue;
        // Passed on untrimmed, unlike the children's texts below.
        std::string text = Text(p);
        sink->property(sink->context, Ns(p), reinterpret_cast<const char*>(p->name), text.c_str(),
                       text.size());
        // Only direct children are reported; anything nested deeper shows up just as part of their
        // text.
        for (xmlNode* c = p->children; c; c = c->next) {
          if (c->type != XML_ELEMENT_NODE) continue;
          xmlChar* name = xmlGetProp(c, reinterpret_cast<const xmlChar*>("name"));
          std::string child_text = Trimmed(Text(c));
          sink->child(sink->context, Ns(c), reinterpret_cast<const char*>(c->name),
                      child_text.c_str(), name ? reinterpret_cast<const char*>(name) : "");
          if (name) xmlFree(name);
        }
      }
    }
  }
}

bool ReadMultistatus(const char* xml, size_t size, const DavXmlSink* sink, char* error,
                     size_t error_size) noexcept {
  auto fail = [&](const char* why) {
    if (error && error_size) std::snprintf(error, error_size, "%s", why);
    return false;
  };
  try {
    // xmlReadMemory takes its size as an int, so a larger one would not survive the cast.
    if (size > static_cast<size_t>(INT32_MAX)) return fail("the answer is too large");
    // No network, no entities expanded, no DTD loaded: the answer is data, never instructions.
    xmlDoc* doc = xmlReadMemory(xml, static_cast<int>(size), "answer.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return fail("the answer is not XML");
    xmlNode* root = xmlDocGetRootElement(doc);
    // Also covers a document without a root element, since Is accepts null.
    if (!Is(root, "multistatus")) {
      xmlFreeDoc(doc);
      return fail("the answer is not a WebDAV multistatus");
    }
    for (xmlNode* n = root->children; n; n = n->next) {
      if (Is(n, "response")) Response(n, sink);
      if (Is(n, "sync-token")) sink->sync_token(sink->context, Trimmed(Text(n)).c_str());
    }
    xmlFreeDoc(doc);
    // An exception leaving a noexcept function would end the process, so it becomes a false here.
    // The sink may by then have received part of the answer.
    return true;
  } catch (...) {
    return fail("out of memory reading the answer");
  }
}

constexpr DavXmlApi kApi = {kDavXmlVersion, ReadMultistatus};

}  // namespace
}  // namespace quillora::pim::davxml

// C linkage and default visibility keep the plain name findable by the loader, which looks up
// "QuilloraDavXml".
extern "C" __attribute__((visibility("default"))) const quillora::pim::DavXmlApi* QuilloraDavXml() {
  return &quillora::pim::davxml::kApi;
}
