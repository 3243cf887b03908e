// Waiting for a descriptor that a library opened (a network connection) to have something to read.
#pragma once

namespace quillora::platform {

/// Waits up to seconds for fd to be readable (or hung up): 1 when it is, 0 when the time passed,
/// -1 when fd cannot be waited on. A signal does not end the wait early.
int WaitReadable(int fd, double seconds);

/// Makes every receive on the socket fd give up after seconds without data (a read then fails
/// instead of waiting on); false when fd is no socket.
bool SetReceiveTimeout(int fd, double seconds);

}  // namespace quillora::platform
