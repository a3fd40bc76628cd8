/*
 * Tests AcceptedConnection over a Unix socket pair, with the test holding the other end. Reads
 * must hand out the bytes in order and then the end of stream, and networkDataAvailable must
 * report data within its wait. A written PDU header must be held back until the rest of its PDU is
 * written. Connected owns both ends, Pdu builds framed test data, and Read pulls an exact byte
 * count by alternating networkDataAvailable and read.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "toolkit/network/accepted_connection.h"

namespace {

// An accepted connection on one end of a socket pair; the test is the peer on the other end.
class Connected {
public:
    Connected()
    {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
            return;
        peer_ = fds[1];
        // One end of the pair is given both as a DcmTCPConnection and as a raw descriptor. A
        // deadline of time_point::max() means no expiry during a test.
        connection_.reset(new AcceptedConnection(new DcmTCPConnection(fds[0]), fds[0],
                                                 AcceptedConnection::Clock::time_point::max()));
    }
    ~Connected()
    {
        connection_.reset();
        // peer_ stays -1 when socketpair failed, so nothing is closed.
        if (peer_ >= 0)
            ::close(peer_);
    }
    AcceptedConnection& Connection() { return *connection_; }
    void Send(const std::string& bytes) { ASSERT_EQ(::write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Shutting down only the sending side lets the connection see end of stream after the sent
    // bytes, while the peer can still receive.
    void CloseSending() { ::shutdown(peer_, SHUT_WR); }
    // What has reached the peer, without waiting.
    std::string Arrived()
    {
        std::string all;
        char buffer[4096];
        ssize_t n;
        // Stops at the first recv that would block (it returns -1) or that reports the end (it
        // returns 0).
        while ((n = ::recv(peer_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            all.append(buffer, static_cast<size_t>(n));
        return all;
    }

private:
    int peer_ = -1;
    std::unique_ptr<AcceptedConnection> connection_;
};

std::string Pdu(char type, const std::string& body)
{
    const size_t n = body.size();
    // The header is the type byte, a zero byte, then the body length as four big-endian bytes. For
    // example, 70000 becomes 00 01 11 70.
    std::string pdu = {type, 0, char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return pdu + body;
}

std::string Read(AcceptedConnection& connection, size_t n)
{
    std::string bytes(n, '\0');
    size_t got = 0;
    while (got < n) {
        // Each read waits first, with a wait of 2. A timeout, the end or an error stops early and
        // returns the bytes got so far, so a short result shows up as a mismatch in the caller's
        // comparison.
        if (!connection.networkDataAvailable(2))
            break;
        const ssize_t r = connection.read(&bytes[got], n - got);
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    bytes.resize(got);
    return bytes;
}

}  // namespace

TEST(AcceptedConnection, ReadsHandOutEveryByteInOrderThenTheEnd)
{
    Connected c;
    const std::string first = Pdu(4, std::string(100, 'a'));
    const std::string second = Pdu(4, std::string(70000, 'b'));  // more than one read-ahead
    c.Send(first + second);
    c.CloseSending();
    AcceptedConnection& connection = c.Connection();
    // Header and body are read in separate calls, across the PDU boundary and through the whole
    // 70000-byte body.
    EXPECT_EQ(Read(connection, 6), first.substr(0, 6));
    EXPECT_EQ(Read(connection, 100), first.substr(6));
    EXPECT_EQ(Read(connection, 6), second.substr(0, 6));
    EXPECT_EQ(Read(connection, 70000), second.substr(6));
    char byte;
    // Once every byte is out, the end itself counts as available, and read then returns 0.
    EXPECT_TRUE(connection.networkDataAvailable(1)) << "the end is there to be read";
    EXPECT_EQ(connection.read(&byte, 1), 0);
    // BroughtNothing is expected to be false for a connection that delivered data.
    EXPECT_FALSE(connection.BroughtNothing());
}

TEST(AcceptedConnection, NothingArrivedMeansAWaitOfTheGivenTime)
{
    Connected c;
    // With nothing sent, a wait of 0 reports nothing. Once a byte is in the socket, the same zero
    // wait reports it.
    EXPECT_FALSE(c.Connection().networkDataAvailable(0));
    c.Send("x");
    EXPECT_TRUE(c.Connection().networkDataAvailable(0));
}

TEST(AcceptedConnection, APduLeavesWhenItsLastPieceIsWritten)
{
    Connected c;
    AcceptedConnection& connection = c.Connection();
    // A body of 4+2+130 bytes makes a 142-byte PDU. The head is its 6-byte header plus the first 6
    // body bytes.
    const std::string pdu = Pdu(4, std::string(4, '\x01') + std::string(2, '\x03') + std::string(130, 'd'));
    std::string head = pdu.substr(0, 12);
    std::string rest = pdu.substr(12);
    ASSERT_EQ(connection.write(&head[0], head.size()), ssize_t(head.size()));
    EXPECT_EQ(c.Arrived(), "") << "the head waits for the rest of its PDU";
    ASSERT_EQ(connection.write(&rest[0], rest.size()), ssize_t(rest.size()));
    // Writing the remaining 130 bytes releases the whole PDU, head included, in one piece.
    EXPECT_EQ(c.Arrived(), pdu);

    // A whole PDU in one write, and a write that is no PDU's piece, go out at once.
    std::string release = Pdu(6, std::string(4, '\0'));
    ASSERT_EQ(connection.write(&release[0], release.size()), ssize_t(release.size()));
    EXPECT_EQ(c.Arrived(), release);
    std::string odd = "abc";
    // Three bytes are fewer than a 6-byte header, and they are passed on at once.
    ASSERT_EQ(connection.write(&odd[0], odd.size()), 3);
    EXPECT_EQ(c.Arrived(), "abc");
    // The same 12-byte head that was held back earlier now arrives on its own.
    ASSERT_EQ(connection.write(&head[0], head.size()), ssize_t(head.size()));
    EXPECT_EQ(c.Arrived(), head) << "after that, writes are never held";
}
