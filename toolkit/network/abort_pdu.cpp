/*
 * Writes a fixed abort PDU onto a connection, and drains what the peer sends for a bounded time.
 */
#include "toolkit/network/abort_pdu.h"

#include <chrono>

namespace {

// A-ABORT, from the service user, no reason given.
unsigned char kAbortPdu[] = {0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};

}  // namespace

void WriteAbortPdu(DcmTransportConnection& connection)
{
    connection.write(kAbortPdu, sizeof kAbortPdu);
}

void DrainBeforeClose(DcmTransportConnection& connection, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    char buffer[4096];
    // Stops at the deadline, when a one-second poll finds nothing, or when a read returns zero or
    // an error.
    while (std::chrono::steady_clock::now() < until && connection.networkDataAvailable(1) &&
           connection.read(buffer, sizeof buffer) > 0) {
    }
}
