// The mail codec module located and opened on first use, through platform's module loader.
#include "pim/mail_codec_loader.h"

#include <cstdlib>

#include "pim/outlook_model.h"
#include "platform/files.h"
#include "platform/module_loader.h"

namespace quillora::pim {

MailCodecLoad LoadMailCodec(const std::vector<std::string>& folders) {
  MailCodecLoad load;
  std::string path;
  for (const auto& folder : folders) {
    std::string candidate = folder + "/" + kMailCodecFile;
    if (path.empty()) path = candidate;
    if (platform::FileExists(candidate)) {
      path = candidate;
      break;
    }
  }
  if (path.empty()) path = kMailCodecFile;
  std::string prefix = "cannot load the mail codec " + path + ": ";
  std::string why;
  void* module = platform::OpenModule(path, why);
  if (!module) {
    load.error = prefix + (why.empty() ? "it does not load" : why);
    return load;
  }
  using Entry = const MailCodecApi* (*)();
  auto entry = reinterpret_cast<Entry>(platform::ModuleSymbol(module, "QuilloraMailCodec"));
  const MailCodecApi* api = entry ? entry() : nullptr;
  if (!api || api->version != kMailCodecVersion) {
    platform::CloseModule(module);
    load.error = prefix + (!entry ? "it lacks QuilloraMailCodec"
                                  : "it was built for another version of Quillora");
    return load;
  }
  load.api = api;
  return load;
}

std::vector<std::string> MailCodecFolders() {
  std::vector<std::string> folders;
  if (const char* dir = std::getenv("QUILLORA_MODULE_DIR"); dir && *dir) folders.push_back(dir);
  std::string program = platform::ProgramFolder();
  folders.push_back(program);
  folders.push_back(program + "/../lib/quillora");
  folders.push_back(program + "/../modules");
#ifdef QUILLORA_MODULE_BUILD_DIR
  folders.push_back(QUILLORA_MODULE_BUILD_DIR);
#endif
  return folders;
}

namespace {

const MailCodecLoad& LoadOnce() {
  static const MailCodecLoad load = LoadMailCodec(MailCodecFolders());
  return load;
}

}  // namespace

const MailCodecApi& MailCodec() {
  const MailCodecLoad& load = LoadOnce();
  if (!load.api) throw Error(load.error);
  return *load.api;
}

const MailCodecApi* MailCodecIfAvailable() { return LoadOnce().api; }

}  // namespace quillora::pim
