// The terminal engine: the persona drawn in the terminal with ncurses.
#include "engine/secretary_base.h"

namespace quillora::engine {

std::unique_ptr<Secretary> CreateTtyEngine() { return nullptr; }

}  // namespace quillora::engine
