#pragma once

class AcceptedConnection;

// The connections this process has accepted and not yet closed, so that a stopping server can end them.
namespace AcceptedConnections {

void Add(AcceptedConnection* connection);
void Remove(AcceptedConnection* connection);
// Aborts every open connection; returns how many there were.
int AbortAll();

}  // namespace AcceptedConnections
