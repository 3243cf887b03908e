// The mail codec module found in the module folders and loaded on first use.
#pragma once

#include <string>
#include <vector>

#include "pim/mail_codec.h"

namespace quillora::pim {

/// The module's file name in each folder searched.
constexpr const char* kMailCodecFile = "libquillora_mailcodec.so";

struct MailCodecLoad {
  const MailCodecApi* api = nullptr;  // null when the module did not load
  std::string error;                  // then one line naming the file and why
};

/// Loads the module from the first of the folders that holds it (the first folder's file is the
/// one named when none does). Fails, with "cannot load the mail codec <path>: <why>", when the
/// file does not load, lacks QuilloraMailCodec or was built for another table version; a module
/// that loaded but is refused is unloaded again.
MailCodecLoad LoadMailCodec(const std::vector<std::string>& folders);

/// The module's functions, loaded from ModuleFolders() on the first call (once per process,
/// safe from any thread). Error with the loading's one line when it did not load.
const MailCodecApi& MailCodec();

/// Like MailCodec, but null (instead of Error) when the module did not load.
const MailCodecApi* MailCodecIfAvailable();

}  // namespace quillora::pim
