#pragma once

#include "dcmtk/config/osconfig.h"
#include "dcmtk/dcmnet/dcmtrans.h"

// Writes an A-ABORT straight onto a connection, as the library's own abort would, but without then
// waiting for the peer to close: a peer that keeps the connection open must not hold us.
void WriteAbortPdu(DcmTransportConnection& connection);

// Reads and drops what the peer still sends until it closes, for at most about `seconds`: closing with
// unread data would reset the connection, and a peer may lose our A-ABORT with it.
void DrainBeforeClose(DcmTransportConnection& connection, int seconds);
