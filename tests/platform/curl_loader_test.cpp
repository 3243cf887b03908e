// libcurl loaded on first use: the functions resolve and work, and a library that is missing or
// is not libcurl gives a one-line reason instead of a crash.
#include "platform/curl_loader.h"

#include <gtest/gtest.h>

namespace quillora::platform {
namespace {

TEST(CurlLoader, LoadsLibcurlOnceAndItsFunctionsWork) {
  const CurlApi* api = Curl();
  ASSERT_NE(api, nullptr) << CurlLoadError();
  EXPECT_EQ(CurlLoadError(), "");
  EXPECT_EQ(Curl(), api);  // the same table every time

  CURL* curl = api->easy_init();
  ASSERT_NE(curl, nullptr);
  EXPECT_EQ(api->easy_setopt(curl, CURLOPT_TIMEOUT, 5L), CURLE_OK);
  long code = -1;
  EXPECT_EQ(api->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code), CURLE_OK);
  EXPECT_EQ(code, 0);  // nothing transferred yet
  api->easy_cleanup(curl);

  curl_slist* list = api->slist_append(nullptr, "<a@example.com>");
  list = api->slist_append(list, "<b@example.com>");
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->next->data, "<b@example.com>");
  api->slist_free_all(list);
  EXPECT_STRNE(api->easy_strerror(CURLE_COULDNT_CONNECT), "");
}

TEST(CurlLoader, ALibraryThatIsMissingOrNotLibcurlFailsWithOneLine) {
  struct Case {
    const char* file;
    const char* want;  // the start of the error
  };
  const Case cases[] = {
      {"libquillora-absent.so.0", "cannot load libquillora-absent.so.0: "},
      {"libc.so.6", "libc.so.6 lacks curl_global_init"},
  };
  for (const auto& c : cases) {
    CurlApi api{};
    std::string error;
    EXPECT_FALSE(LoadCurlApi(c.file, api, error)) << c.file;
    EXPECT_EQ(error.rfind(c.want, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(api.easy_init, nullptr) << c.file;  // nothing half-resolved is left behind
  }
}

}  // namespace
}  // namespace quillora::platform
