// The WebDAV codec module found (in platform/module_loader.h's folders) and loaded on first use.
#pragma once

#include "pim/dav_xml.h"

namespace quillora::pim {

/// The module's file name in each folder searched.
constexpr const char* kDavXmlFile = "libquillora_davxml.so";

/// The module's functions, loaded from ModuleFolders() on the first call (once per process,
/// safe from any thread). Error, with "cannot load the WebDAV codec <path>: <why>", when it did
/// not load.
const DavXmlApi& DavXml();

}  // namespace quillora::pim
