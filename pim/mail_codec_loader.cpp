// The mail codec module located and opened on first use.
#include "pim/mail_codec_loader.h"

#include "pim/modules.h"
#include "pim/outlook_model.h"

namespace quillora::pim {

MailCodecLoad LoadMailCodec(const std::vector<std::string>& folders) {
  ModuleTable load = LoadModuleTable(folders, kMailCodecFile, "QuilloraMailCodec", "mail codec",
                                     kMailCodecVersion);
  // The cast checks nothing at run time, so it relies on the version number passed above matching
  // this MailCodecApi layout.
  return {static_cast<const MailCodecApi*>(load.table), load.error};
}

namespace {

const MailCodecLoad& LoadOnce() {
  // A failed load is kept as well, so later calls report the same error without searching the
  // folders again.
  static const MailCodecLoad load = LoadMailCodec(ModuleFolders());
  return load;
}

}  // namespace

const MailCodecApi& MailCodec() {
  const MailCodecLoad& load = LoadOnce();
  if (!load.api) throw Error(load.error);
  return *load.api;
}

// Shares MailCodec's single load attempt, whichever is called first.
const MailCodecApi* MailCodecIfAvailable() { return LoadOnce().api; }

}  // namespace quillora::pim
