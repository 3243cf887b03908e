// The calendar codec module found in the module folders and loaded on first use.
#pragma once

#include <string>
#include <vector>

#include "pim/ical_codec.h"

namespace quillora::pim {

/// The module's file name in each folder searched.
constexpr const char* kIcalCodecFile = "libquillora_icalcodec.so";

struct IcalCodecLoad {
  const IcalCodecApi* api = nullptr;  // null when the module did not load
  std::string error;                  // then one line naming the file and why
};

/// Loads the module from the first of the folders that holds it. Fails, with "cannot load the
/// calendar codec <path>: <why>", as LoadModuleTable does.
IcalCodecLoad LoadIcalCodec(const std::vector<std::string>& folders);

/// The module's functions, loaded from ModuleFolders() on the first call (once per process,
/// safe from any thread); a program that has the module's code linked in (the fuzz targets)
/// uses that instead. Error with the loading's one line when it did not load.
const IcalCodecApi& IcalCodec();

}  // namespace quillora::pim
