// A WebDAV multistatus answer read into plain data (through the WebDAV codec module).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace quillora::pim {

struct DavResponse {
  std::string href;
  int status = 0;  // of the response itself (404: removed), 0 when it has none
  /// Properties by local name ("getetag", "calendar-data", "displayname", ...): their text.
  std::map<std::string, std::string> properties;
  /// Elements inside properties, by the property's name: (element name, text or name attribute).
  std::multimap<std::string, std::pair<std::string, std::string>> children;
  bool Has(const std::string& property, const std::string& child) const;
};

struct DavAnswer {
  std::vector<DavResponse> responses;
  std::string sync_token;
};

/// Reads a multistatus body; Error naming why when it is none.
DavAnswer ReadDavAnswer(const std::string& body);

}  // namespace quillora::pim
