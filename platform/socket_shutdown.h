#pragma once

namespace platform {

// Ends both directions of a connected socket at once: a read blocked on it on another thread returns,
// and the peer sees the connection close. The descriptor itself stays open for its owner to close.
void ShutdownSocket(int socket);
// Ends only our direction: the peer reads what was sent, then the end of the connection.
void ShutdownSending(int socket);

}  // namespace platform
