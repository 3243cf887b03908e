// Changes to the client's store made as one: other processes see all of them or none.
#pragma once

#include <functional>

#include "pim/outlook_model.h"

namespace quillora::pim {

/// Runs the steps as one write transaction of the store behind the Application (one made by
/// OpenApplication): every item saved, moved or deleted through it while the steps run is kept
/// only when they all finish, and another process that writes meanwhile waits for the end. An
/// Error from a step (or when the store cannot be locked) undoes them all and goes to the caller.
void InStoreTransaction(Application& app, const std::function<void()>& steps);

}  // namespace quillora::pim
