// HTTP for the calendar and address book servers (WebDAV, CalDAV, CardDAV): one connection kept
// open for the requests of a pass, through libcurl loaded on first use.
//
// The password goes only over TLS, or to a server on this computer (a loopback address): a
// server elsewhere reached by plain http is refused before anything is sent. Redirects are
// followed within http and https, and the login is never handed to another host. An answer is
// read up to kMostPimFileBytes; a larger one ends the request with an error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillora::pim {

struct HttpAnswer {
  long status = 0;
  std::string body;
  std::string etag;      // the ETag header, as the server wrote it (quotes kept)
  std::string location;  // the Location header
  std::string url;       // where the answer came from, after redirects
};

class DavHttp {
 public:
  /// Error when libcurl cannot be loaded.
  DavHttp(std::string user, std::string password);
  ~DavHttp();
  DavHttp(const DavHttp&) = delete;
  DavHttp& operator=(const DavHttp&) = delete;

  /// One request; headers are whole lines ("Depth: 1"). Error, naming the address, when the
  /// server cannot be reached, the answer is too large, or the address may not carry the
  /// password.
  HttpAnswer Send(const std::string& method, const std::string& url, const std::string& body,
                  const std::vector<std::string>& headers);
  /// How many requests were sent.
  long requests() const { return requests_; }

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
  std::string user_, password_;
  long requests_ = 0;
};

/// The address url names relative to base ("/cal/a.ics" against "http://h:1/x/" gives
/// "http://h:1/cal/a.ics"); an absolute url as it is.
std::string ResolveUrl(const std::string& base, const std::string& url);

/// The text with "&", "<", ">" and quotes written as XML entities.
std::string XmlEscape(const std::string& text);

}  // namespace quillora::pim
