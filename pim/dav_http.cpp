// HTTP requests for the calendar and address book sync, over libcurl.
#include "pim/dav_http.h"

#include <cctype>

#include "common/text.h"
#include "pim/outlook_model.h"
#include "pim/pim_files.h"
#include "platform/curl_loader.h"

namespace quillora::pim {

// Sends one HTTP request at a time over a single libcurl handle, which the constructor opens and
// the destructor closes. Send checks the address, sets the options anew for each request, lets
// Header and Body fill an HttpAnswer while the transfer runs, and then adds the status and the
// final address. A failed transfer or an answer over the limit throws, while an HTTP error status
// is returned for the caller to judge. ResolveUrl and XmlEscape prepare addresses and text for the
// requests.
struct DavHttp::Handle {
  const platform::CurlApi* api = nullptr;
  CURL* curl = nullptr;
};

namespace {

struct Reading {
  HttpAnswer* answer;
  bool too_large = false;
};

size_t Body(char* data, size_t size, size_t count, void* context) {
  auto* reading = static_cast<Reading*>(context);
  size_t bytes = size * count;
  // The size is checked before the piece is appended, so the body never grows past the limit; an
  // answer of exactly kMostPimFileBytes is still taken.
  if (reading->answer->body.size() + bytes > kMostPimFileBytes) {
    reading->too_large = true;
    return 0;  // ends the transfer
  }
  reading->answer->body.append(data, bytes);
  return bytes;
}

// libcurl calls this once for each header line, the status line included. It must return the full
// byte count, as any other number ends the transfer.
size_t Header(char* data, size_t size, size_t count, void* context) {
  auto* answer = static_cast<HttpAnswer*>(context);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  size_t colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = LCase(Trim(line.substr(0, colon)));
    std::string value = Trim(line.substr(colon + 1));
    if (name == "etag") answer->etag = value;
    if (name == "location") answer->location = value;
  } else if (StartsWithNoCase(line, "HTTP/")) {
    // A new answer after a redirect or a 100 Continue: its headers replace the last ones.
    answer->etag.clear();
    answer->location.clear();
  }
  return size * count;
}

// The host of an address, without brackets or port, in lower case.
std::string HostOf(const std::string& url) {
  size_t scheme = url.find("://");
  std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // User information is cut at the last "@" before the port is looked for, since a password may
  // hold a colon. The authority "ann@H:81" gives "h" and "[::1]:80" gives "::1".
  if (size_t at = authority.rfind('@'); at != std::string::npos)
    authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[')
    return LCase(authority.substr(1, authority.find(']') - 1));
  return LCase(authority.substr(0, authority.find(':')));
}

bool Loopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace

DavHttp::DavHttp(std::string user, std::string password)
    : handle_(std::make_unique<Handle>()), user_(std::move(user)), password_(std::move(password)) {
  handle_->api = platform::Curl();
  // A throw from here on skips the destructor, but no curl handle exists yet at either throw, so
  // nothing is left open.
  if (!handle_->api) throw Error(platform::CurlLoadError());
  handle_->curl = handle_->api->easy_init();
  if (!handle_->curl) throw Error("cannot start the HTTP client");
}

DavHttp::~DavHttp() {
  if (handle_ && handle_->curl) handle_->api->easy_cleanup(handle_->curl);
}

HttpAnswer DavHttp::Send(const std::string& method, const std::string& url, const std::string& body,
                         const std::vector<std::string>& headers) {
  const platform::CurlApi* api = handle_->api;
  CURL* curl = handle_->curl;
  bool tls = StartsWithNoCase(url, "https://");
  if (!tls && !StartsWithNoCase(url, "http://"))
    throw Error("\"" + url + "\" is no http(s) address");
  // The test looks at the password alone, so one without a user name is refused here too, although
  // it would not be sent below.
  if (!tls && !password_.empty() && !Loopback(HostOf(url))) {
    throw Error(url +
                ": the password would go unencrypted; use https:// for a server on "
                "another computer");
  }
  HttpAnswer answer;
  Reading reading{&answer};
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = api->slist_append(list, h.c_str());
  bool typed = false;
  for (const auto& h : headers) typed = typed || StartsWithNoCase(h, "Content-Type:");
  if (!body.empty() && !typed)
    list = api->slist_append(list, "Content-Type: application/xml; charset=utf-8");
  api->easy_setopt(curl, CURLOPT_URL, url.c_str());
  api->easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  api->easy_setopt(curl, CURLOPT_NOBODY, method == "HEAD" ? 1L : 0L);
  api->easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // The length is given explicitly, so libcurl does not measure the body as a C string. It does
  // not copy the body either: the caller's string has to live until easy_perform returns.
  api->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  api->easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, Body);
  api->easy_setopt(curl, CURLOPT_WRITEDATA, &reading);
  api->easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header);
  api->easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // By default libcurl turns a redirected POST into a request without a body on 301, 302 and 303;
  // a REPORT would then arrive without its XML.
  api->easy_setopt(curl, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
  // A server that stops sending for a minute is given up.
  api->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  api->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  if (!user_.empty()) {
    api->easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
    api->easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
    api->easy_setopt(curl, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  char error[CURL_ERROR_SIZE] = "";
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Counted before the transfer, so a failed request counts as well; the redirects it follows add
  // nothing.
  ++requests_;
  CURLcode rc = api->easy_perform(curl);
  // The handle outlives this call, but the header list and the error buffer do not. Both are
  // detached before the list is freed, so the next request cannot reach them.
  api->easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  api->easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
  api->slist_free_all(list);
  // Checked before rc, because the transfer stopped by Body also comes back as a libcurl write
  // error, which would hide the real cause.
  if (reading.too_large) {
    throw Error(url + ": the server's answer is larger than " +
                std::to_string(kMostPimFileBytes >> 20) + " MB: not read");
  }
  if (rc != CURLE_OK) throw Error(url + ": " + (*error ? error : api->easy_strerror(rc)));
  api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  char* effective = nullptr;
  api->easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective);
  answer.url = effective ? effective : url;
  return answer;
}

std::string ResolveUrl(const std::string& base, const std::string& url) {
  if (StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://")) return url;
  size_t scheme = base.find("://");
  size_t path = base.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::string origin = path == std::string::npos ? base : base.substr(0, path);
  if (!url.empty() && url[0] == '/') return origin + url;
  std::string dir = path == std::string::npos ? origin + "/" : base.substr(0, base.rfind('/') + 1);
  return dir + url;
}

std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace quillora::pim
