// Fuzzes the filter language of Restrict and Find: a filter is either refused with an error or
// becomes a query that the store runs without complaint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "pim/objects.h"
#include "pim/outlook_model.h"

namespace {

quillora::pim::ItemsPtr& Calendar() {
  static quillora::pim::ItemsPtr items = [] {
    std::string home = (std::filesystem::temp_directory_path() / "restrict-fuzz-home").string();
    std::filesystem::create_directories(home);
    setenv("QUILLORA_HOME", home.c_str(), 1);
    auto app = quillora::pim::OpenApplication("Fuzz");
    auto folder = app->GetNamespace("MAPI")->GetDefaultFolder(quillora::pim::olFolderCalendar);
    if (folder->Items()->Count() == 0) {
      auto item = folder->Items()->Add();
      item->SetSubject("Lunch");
      item->UserProperties()->Add("Amount", quillora::pim::olCurrency);
      item->Save();
    }
    static auto keep = app;
    return folder->Items();
  }();
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string filter(reinterpret_cast<const char*>(data), size);
  quillora::pim::ItemsPtr restricted;
  try {
    restricted = Calendar()->Restrict(filter);
  } catch (const quillora::pim::Error&) {
    return 0;  // refused: fine
  }
  try {
    restricted->Count();
    restricted->GetFirst();
  } catch (const quillora::pim::Error&) {
    __builtin_trap();  // a filter that was read must give a query the store can run
  }
  return 0;
}
