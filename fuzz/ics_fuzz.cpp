// Fuzzes the iCalendar reader: any text gives records and named problems, and expanding a
// record's recurrence rule either gives its occurrences or fails with an error (a series whose
// end lies before its start, say), which the import names; it never crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pim/outlook_model.h"
#include "pim/pim_files.h"
#include "pim/recurrence.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  quillora::pim::FileReading reading = quillora::pim::ReadICalendar(text);
  for (const auto& record : reading.records) {
    quillora::Value start, end, rule, exceptions;
    for (const auto& [name, value] : record.properties) {
      if (name == "Start") start = value;
      if (name == "End") end = value;
      if (name == "RecurrenceRule") rule = value;
      if (name == "RecurrenceExceptions") exceptions = value;
    }
    if (rule.IsEmpty()) continue;
    try {
      quillora::pim::ExpandSeries(rule.ToText(), exceptions.ToText(), *start.ToDate(),
                                  *end.ToDate());
    } catch (const quillora::pim::Error&) {
      // refused cleanly: the import names the record
    }
  }
  return 0;
}
