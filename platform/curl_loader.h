// libcurl loaded on its first use, so that a run that never goes on the network never maps it.
//
// <curl/curl.h> gives the types and constants; the functions are called through CurlApi.
#pragma once

#include <curl/curl.h>

#include <string>

namespace quillora::platform {

/// The libcurl functions Quillora calls, resolved from the shared library.
struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* curl, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* curl);
  CURLcode (*easy_getinfo)(CURL* curl, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* curl);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
};

/// libcurl's functions, from libcurl.so.4 loaded and globally initialised on the first call (once
/// per process, safe from any thread; the library then stays loaded). Null when the library, one
/// of its functions or its initialisation fails: CurlLoadError then says why, and a caller acts as
/// with no connection.
const CurlApi* Curl();

/// One line saying why Curl() gave null, naming the library; "" when it did not.
std::string CurlLoadError();

/// Fills api from the shared library file (opened with dlopen, names resolved with dlsym), without
/// initialising it. False, with error a line naming the file and what failed, when the file does
/// not load or lacks a function; the library is then unloaded again.
bool LoadCurlApi(const char* file, CurlApi& api, std::string& error);

}  // namespace quillora::platform
