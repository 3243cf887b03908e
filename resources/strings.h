// String tables: the numbered message texts of each program, compiled in from resources/.
//
// Each table is a text file resources/<table>.strings with one entry a line: the number, a tab,
// then the text exactly as the program shows it (escapes: "\n" line break, "\t" tab, "\\" a
// backslash). Lines that are empty or begin with "#" are comments.
#pragma once

#include <string>
#include <string_view>

namespace quillora {

enum class StringTableId { kQuilsa, kQLSetup };

/// The text with that number, or "" when the table has none.
std::string LoadString(StringTableId table, int number);
/// True when the table has an entry with that number.
bool HasString(StringTableId table, int number);

}  // namespace quillora
