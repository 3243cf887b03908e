// The calendar codec module located and opened on first use.
#include "pim/ical_codec_loader.h"

#include "pim/outlook_model.h"
#include "platform/module_loader.h"

// Defined only where the module's sources are linked into the program itself.
extern "C" __attribute__((weak)) const quillora::pim::IcalCodecApi* QuilloraIcalCodec();

namespace quillora::pim {

IcalCodecLoad LoadIcalCodec(const std::vector<std::string>& folders) {
  platform::ModuleTable load = platform::LoadModuleTable(
      folders, kIcalCodecFile, "QuilloraIcalCodec", "calendar codec", kIcalCodecVersion);
  return {static_cast<const IcalCodecApi*>(load.table), load.error};
}

const IcalCodecApi& IcalCodec() {
  static const IcalCodecLoad load = [] {
    if (&QuilloraIcalCodec != nullptr) return IcalCodecLoad{QuilloraIcalCodec(), ""};
    return LoadIcalCodec(platform::ModuleFolders());
  }();
  if (!load.api) throw Error(load.error);
  return *load.api;
}

}  // namespace quillora::pim
