/*
 * Builds DICOM upper-layer PDUs and command sets byte by byte and exchanges them with a server
 * over a loopback TCP connection. Tests thus control every byte sent, including elements whose
 * stated length differs from their content. DatasetBytes appends elements in implicit or explicit
 * VR little endian, and Command wraps an implicit-VR command set behind its group length. RawPeer
 * builds association request, data and release PDUs, sends them whole or one byte at a time, and
 * reads PDUs back under deadlines. A RawPeer whose socket or connect fails holds -1, so its later
 * socket calls fail.
 */
#include "raw_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace servertest {

namespace {

// Upper-layer PDU fields are big endian and data set fields little endian: 0x1234 goes out as 12
// 34 or 34 12 respectively.
void Put16(Bytes& out, uint16_t value, bool bigEndian = false)
{
    if (bigEndian) {
        out.push_back(value >> 8);
        out.push_back(value & 0xFF);
    } else {
        out.push_back(value & 0xFF);
        out.push_back(value >> 8);
    }
}

void Put32(Bytes& out, uint32_t value, bool bigEndian = false)
{
    if (bigEndian) {
        Put16(out, value >> 16, true);
        Put16(out, value & 0xFFFF, true);
    } else {
        Put16(out, value & 0xFFFF);
        Put16(out, value >> 16);
    }
}

// In explicit VR these representations take two reserved bytes and a 32-bit length; all others
// take a 16-bit length.
bool LongLength(const char* vr)
{
    for (const char* v : {"OB", "OW", "SQ", "UN", "UT"})
        if (std::strcmp(vr, v) == 0)
            return true;
    return false;
}

// An upper layer item: type, reserved, 16-bit length, content.
void Item(Bytes& out, uint8_t type, const Bytes& content)
{
    out.push_back(type);
    out.push_back(0);
    Put16(out, static_cast<uint16_t>(content.size()), true);
    out.insert(out.end(), content.begin(), content.end());
}

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// A PDU header is the type, one reserved byte and the 32-bit big-endian length of the body that
// follows.
Bytes Pdu(uint8_t type, const Bytes& body)
{
    Bytes out{type, 0};
    Put32(out, static_cast<uint32_t>(body.size()), true);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Values are padded to even length, with NUL for UIDs and a space otherwise: "1.2.3" gets one NUL
// and becomes 6 bytes.
std::string Padded(const std::string& value, bool uid)
{
    std::string padded = value;
    if (padded.size() % 2)
        padded.push_back(uid ? '\0' : ' ');
    return padded;
}

}  // namespace

void DatasetBytes::Header(uint16_t group, uint16_t element, const char* vr, uint32_t length)
{
    Put16(bytes_, group);
    Put16(bytes_, element);
    // Implicit VR writes only the tag and a 32-bit length, with no VR characters.
    if (!explicit_) {
        Put32(bytes_, length);
        return;
    }
    bytes_.push_back(vr[0]);
    bytes_.push_back(vr[1]);
    if (LongLength(vr)) {
        Put16(bytes_, 0);
        Put32(bytes_, length);
    } else {
        Put16(bytes_, static_cast<uint16_t>(length));
    }
}

DatasetBytes& DatasetBytes::Add(uint16_t group, uint16_t element, const char* vr, const std::string& value)
{
    const std::string padded = Padded(value, std::strcmp(vr, "UI") == 0);
    // The length written is that of the padded value, so header and content agree.
    Header(group, element, vr, static_cast<uint32_t>(padded.size()));
    bytes_.insert(bytes_.end(), padded.begin(), padded.end());
    return *this;
}

DatasetBytes& DatasetBytes::AddUS(uint16_t group, uint16_t element, uint16_t value)
{
    Header(group, element, "US", 2);
    Put16(bytes_, value);
    return *this;
}

DatasetBytes& DatasetBytes::AddClaimed(uint16_t group, uint16_t element, const char* vr, uint32_t length,
                                       const Bytes& value)
{
    // The header states the length as given, whatever the value holds. That lets a test send an
    // element that claims more or fewer bytes than it carries.
    Header(group, element, vr, length);
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    return *this;
}

DatasetBytes& DatasetBytes::AddSequence(uint16_t group, uint16_t element, const DatasetBytes& item)
{
    const Bytes& content = item.Get();
    // The sequence holds one item of explicit length. The sequence length adds 8 for the item tag
    // and item length, so 10 content bytes give 18.
    Header(group, element, "SQ", static_cast<uint32_t>(content.size() + 8));
    Put16(bytes_, 0xFFFE);
    Put16(bytes_, 0xE000);
    Put32(bytes_, static_cast<uint32_t>(content.size()));
    bytes_.insert(bytes_.end(), content.begin(), content.end());
    return *this;
}

Bytes Command(uint16_t commandField, const std::string& sopClassUID, const std::string& sopInstanceUID,
              uint16_t messageID)
{
    DatasetBytes body(false);
    // Command sets use implicit VR little endian, with elements in ascending tag order.
    body.Add(0x0000, 0x0002, "UI", sopClassUID)
        .AddUS(0x0000, 0x0100, commandField)
        .AddUS(0x0000, 0x0110, messageID)
        .AddUS(0x0000, 0x0700, 0)
        .AddUS(0x0000, 0x0800, 0x0000)
        .Add(0x0000, 0x1000, "UI", sopInstanceUID);
    Bytes command;
    // Prefix the group length element (0000,0000): its tag, a 32-bit length of 4, then the byte
    // count of the elements that follow.
    Put16(command, 0x0000);
    Put16(command, 0x0000);
    Put32(command, 4);
    Put32(command, static_cast<uint32_t>(body.Get().size()));
    command.insert(command.end(), body.Get().begin(), body.Get().end());
    return command;
}

RawPeer::RawPeer(unsigned short port, int receiveBuffer) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
{
    // The receive buffer size is set before connect so it is in effect for this connection.
    if (fd_ >= 0 && receiveBuffer > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

RawPeer::~RawPeer()
{
    if (fd_ >= 0)
        ::close(fd_);
}

Bytes RawPeer::AssociateRequest(const std::string& calledAE, const std::string& abstractSyntax)
{
    Bytes body;
    Put16(body, 1, true);
    Put16(body, 0, true);
    std::string called = calledAE, calling = "RAWPEER";
    // AE titles are space-padded, or cut, to the fixed 16 bytes; 32 reserved zero bytes follow
    // them.
    called.resize(16, ' ');
    calling.resize(16, ' ');
    body.insert(body.end(), called.begin(), called.end());
    body.insert(body.end(), calling.begin(), calling.end());
    body.insert(body.end(), 32, 0);
    Item(body, 0x10, Text("1.2.840.10008.3.1.1.1"));
    // Presentation context ID 1 and three reserved bytes, then one abstract syntax and the
    // explicit VR little endian transfer syntax.
    Bytes context{1, 0, 0, 0};
    Item(context, 0x30, Text(abstractSyntax));
    Item(context, 0x40, Text("1.2.840.10008.1.2.1"));
    Item(body, 0x20, context);
    Bytes user;
    Bytes maxLength;
    // User information offers a maximum PDU length of 16384 and an implementation class UID.
    Put32(maxLength, 16384, true);
    Item(user, 0x51, maxLength);
    Item(user, 0x52, Text("1.2.3.4.5.6.7.8"));
    Item(body, 0x50, user);
    return Pdu(0x01, body);
}

Bytes RawPeer::PData(uint8_t contextID, bool command, bool last, const Bytes& value)
{
    Bytes body;
    // The PDV length counts the context ID and the control byte as well as the value, hence the 2.
    Put32(body, static_cast<uint32_t>(value.size() + 2), true);
    body.push_back(contextID);
    // In the control byte, bit 0 marks a command fragment and bit 1 the last fragment.
    body.push_back(static_cast<uint8_t>((command ? 1 : 0) | (last ? 2 : 0)));
    body.insert(body.end(), value.begin(), value.end());
    return Pdu(0x04, body);
}

Bytes RawPeer::ReleaseRequest()
{
    return Pdu(0x05, Bytes(4, 0));
}

bool RawPeer::Send(const Bytes& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        // Loops over partial sends. MSG_NOSIGNAL makes a closed connection return an error instead
        // of raising SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Sends one byte per call with a pause after each. Returns false as soon as the server has
// something to read or has closed, so a test can see whether the server reacted before the request
// was complete.
bool RawPeer::Trickle(const Bytes& bytes, int pauseMs)
{
    for (uint8_t byte : bytes) {
        if (::send(fd_, &byte, 1, MSG_NOSIGNAL) != 1)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)))
            return false;  // answered or closed while the request was still coming
    }
    return true;
}

bool RawPeer::ReadExactly(uint8_t* buffer, size_t count, int timeoutMs)
{
    // One deadline covers all reads, so the time left shrinks as partial data arrives.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t have = 0;
    while (have < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        const ssize_t n = ::recv(fd_, buffer + have, count - have, 0);
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

uint8_t RawPeer::Receive(Bytes& body, int timeoutMs)
{
    uint8_t header[6];
    // A return of 0 means the header or body was not read in time.
    if (!ReadExactly(header, sizeof header, timeoutMs))
        return 0;
    // Bytes 2 to 5 hold the big-endian body length: 00 00 00 5A gives 90. The header and the body
    // each get the full timeout.
    const uint32_t length = static_cast<uint32_t>(header[2]) << 24 | header[3] << 16 | header[4] << 8 | header[5];
    body.assign(length, 0);
    if (length > 0 && !ReadExactly(body.data(), length, timeoutMs))
        return 0;
    return header[0];
}

int RawPeer::ReceiveStatus(int timeoutMs)
{
    Bytes body;
    // Anything other than a P-DATA-TF with at least the 6-byte PDV header counts as no status.
    if (Receive(body, timeoutMs) != 0x04 || body.size() < 6)
        return -1;
    // One PDV holding the whole command: walk its implicit VR elements for (0000,0900).
    size_t at = 6;
    // Starts past the 4-byte PDV length, the context ID and the control byte. Each implicit
    // element is a 4-byte tag and a 32-bit length, then the value.
    while (at + 8 <= body.size()) {
        const uint16_t group = body[at] | body[at + 1] << 8;
        const uint16_t element = body[at + 2] | body[at + 3] << 8;
        const uint32_t length = body[at + 4] | body[at + 5] << 8 | body[at + 6] << 16 | body[at + 7] << 24;
        // Status is taken only with its exact 2-byte length and both value bytes present.
        if (group == 0x0000 && element == 0x0900 && length == 2 && at + 10 <= body.size())
            return body[at + 8] | body[at + 9] << 8;
        at += 8 + length;
    }
    return -1;
}

// True when data, a hangup or an error is pending within the timeout; nothing is consumed.
bool RawPeer::Readable(int timeoutMs)
{
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// Reads and discards whatever arrives until recv reports the close or an error, and returns false
// if the deadline passes first.
bool RawPeer::ClosedWithin(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        if (::recv(fd_, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
}

}  // namespace servertest
