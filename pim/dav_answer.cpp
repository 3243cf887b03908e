// Multistatus answers read through the WebDAV codec.
#include "pim/dav_answer.h"

#include "pim/dav_xml_loader.h"
#include "pim/outlook_model.h"

namespace quillora::pim {

bool DavResponse::Has(const std::string& property, const std::string& child) const {
  auto [from, to] = children.equal_range(property);
  for (auto it = from; it != to; ++it) {
    if (it->second.first == child) return true;
  }
  return false;
}

DavAnswer ReadDavAnswer(const std::string& body) {
  struct Context {
    DavAnswer answer;
    std::string property;
  } context;
  DavXmlSink sink;
  sink.context = &context;
  sink.response = [](void* c, const char* href, int status) {
    auto* ctx = static_cast<Context*>(c);
    ctx->answer.responses.push_back({href, status, {}, {}});
  };
  sink.property = [](void* c, const char*, const char* name, const char* text, size_t size) {
    auto* ctx = static_cast<Context*>(c);
    ctx->property = name;
    if (!ctx->answer.responses.empty())
      ctx->answer.responses.back().properties[name] = std::string(text, size);
  };
  sink.child = [](void* c, const char*, const char* name, const char* text, const char* attribute) {
    auto* ctx = static_cast<Context*>(c);
    if (ctx->answer.responses.empty()) return;
    std::string value = *attribute ? attribute : text;
    ctx->answer.responses.back().children.emplace(ctx->property, std::make_pair(name, value));
  };
  sink.sync_token = [](void* c, const char* token) {
    static_cast<Context*>(c)->answer.sync_token = token;
  };
  char error[256] = "";
  if (!DavXml().read_multistatus(body.data(), body.size(), &sink, error, sizeof error))
    throw Error(error);
  return std::move(context.answer);
}

}  // namespace quillora::pim
