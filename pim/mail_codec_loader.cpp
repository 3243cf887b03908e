// The mail codec module located and opened on first use.
#include "pim/mail_codec_loader.h"

#include "pim/outlook_model.h"
#include "platform/module_loader.h"

namespace quillora::pim {

// Loads the codec's function table and keeps the outcome, good or bad, in one static for the rest
// of the process. Both accessors read that one result, so a failed load is not tried again: one
// throws its error, the other returns null.
MailCodecLoad LoadMailCodec(const std::vector<std::string>& folders) {
  platform::ModuleTable load = platform::LoadModuleTable(
      folders, kMailCodecFile, "QuilloraMailCodec", "mail codec", kMailCodecVersion);
  return {static_cast<const MailCodecApi*>(load.table), load.error};
}

namespace {

const MailCodecLoad& LoadOnce() {
  static const MailCodecLoad load = LoadMailCodec(platform::ModuleFolders());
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
