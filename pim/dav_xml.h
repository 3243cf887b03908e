// The WebDAV codec's function table: what the separately loaded module (libxml2) reads for the
// calendar and address book sync, over plain data: a server's multistatus answer (RFC 4918,
// with the sync-collection additions of RFC 6578) walked response by response.
//
// The module is built from pim/davxml/ and loaded by dav_xml_loader on the first sync of a
// calendar or address book server, so that no other run maps libxml2. Its functions never throw;
// the answer is read without fetching anything it names and without expanding entities.
#pragma once

#include <cstddef>

namespace quillora::pim {

/// Raised whenever the table or the data it takes changes, so that a stale module is refused.
constexpr int kDavXmlVersion = 1;

/// Where a multistatus answer goes, in document order. Texts are UTF-8, never null.
struct DavXmlSink {
  void* context;
  /// A <response>: its <href>, and the status given in the response itself (a member removed
  /// from a collection: 404), 0 when it has none.
  void (*response)(void* context, const char* href, int status);
  /// A property of the last response, from a <propstat> whose status is 2xx: its namespace,
  /// its name and its text (the text of its content, children's text included).
  void (*property)(void* context, const char* ns, const char* name, const char* text,
                   size_t text_size);
  /// An element inside the last property (an <href>, a resource type, a <comp name="VEVENT">):
  /// its namespace, its name, its text and its "name" attribute ("" when none).
  void (*child)(void* context, const char* ns, const char* name, const char* text,
                const char* name_attribute);
  /// The multistatus's own <sync-token>.
  void (*sync_token)(void* context, const char* token);
};

struct DavXmlApi {
  int version;
  /// Reads a multistatus answer into sink; false, with a line in error, when the text is not
  /// XML or not a multistatus.
  bool (*read_multistatus)(const char* xml, size_t size, const DavXmlSink* sink, char* error,
                           size_t error_size) noexcept;
};

}  // namespace quillora::pim

/// The module's entry point: its function table (never null).
extern "C" const quillora::pim::DavXmlApi* QuilloraDavXml();
