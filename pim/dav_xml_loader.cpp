// The WebDAV codec module located and opened on first use.
#include "pim/dav_xml_loader.h"

#include "pim/outlook_model.h"
#include "platform/module_loader.h"

namespace quillora::pim {

const DavXmlApi& DavXml() {
  static const platform::ModuleTable load = platform::LoadModuleTable(
      platform::ModuleFolders(), kDavXmlFile, "QuilloraDavXml", "WebDAV codec", kDavXmlVersion);
  if (!load.table) throw Error(load.error);
  return *static_cast<const DavXmlApi*>(load.table);
}

}  // namespace quillora::pim
