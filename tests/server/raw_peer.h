#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace servertest {

typedef std::vector<uint8_t> Bytes;

// Element by element, in explicit VR little endian (or implicit, for command sets).
class DatasetBytes {
public:
    explicit DatasetBytes(bool explicitVR = true) : explicit_(explicitVR) {}
    DatasetBytes& Add(uint16_t group, uint16_t element, const char* vr, const std::string& value);
    DatasetBytes& AddUS(uint16_t group, uint16_t element, uint16_t value);
    // A header that claims `length` bytes, followed by the bytes given (fewer, to cut the dataset).
    DatasetBytes& AddClaimed(uint16_t group, uint16_t element, const char* vr, uint32_t length, const Bytes& value);
    // A sequence of defined length holding one item of defined length.
    DatasetBytes& AddSequence(uint16_t group, uint16_t element, const DatasetBytes& item);
    const Bytes& Get() const { return bytes_; }
    Bytes Cut(size_t keep) const { return Bytes(bytes_.begin(), bytes_.begin() + keep); }

private:
    void Header(uint16_t group, uint16_t element, const char* vr, uint32_t length);

    bool explicit_;
    Bytes bytes_;
};

// A request's command set (implicit VR little endian), with its group length; a data set follows.
Bytes Command(uint16_t commandField, const std::string& sopClassUID, const std::string& sopInstanceUID,
              uint16_t messageID);
inline Bytes StoreCommand(const std::string& sopClassUID, const std::string& sopInstanceUID, uint16_t messageID)
{
    return Command(0x0001, sopClassUID, sopInstanceUID, messageID);
}

// A peer that speaks the upper layer protocol itself, byte by byte, so it can send what no toolkit would.
class RawPeer {
public:
    // `receiveBuffer` > 0: the socket's receive buffer, set before connecting (a small one keeps the
    // server's sends blocked once the peer stops reading).
    explicit RawPeer(unsigned short port, int receiveBuffer = 0);
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool Connected() const { return fd_ >= 0; }
    // A-ASSOCIATE-RQ proposing one context (ID 1) with Explicit VR Little Endian.
    static Bytes AssociateRequest(const std::string& calledAE, const std::string& abstractSyntax);
    static Bytes PData(uint8_t contextID, bool command, bool last, const Bytes& value);
    static Bytes ReleaseRequest();
    bool Send(const Bytes& bytes);
    // One byte every `pauseMs` milliseconds; false once the other side stops taking them.
    bool Trickle(const Bytes& bytes, int pauseMs);
    // Next PDU: its type and body; type 0 when the connection closed or `timeoutMs` passed.
    uint8_t Receive(Bytes& body, int timeoutMs = 10000);
    // Status of the next response command, -1 when none came.
    int ReceiveStatus(int timeoutMs = 10000);
    // True when the other side has sent something not yet read within `timeoutMs`.
    bool Readable(int timeoutMs);
    // True when the other side closes the connection within `timeoutMs` (after anything it still sends).
    bool ClosedWithin(int timeoutMs);

private:
    bool ReadExactly(uint8_t* buffer, size_t count, int timeoutMs);

    int fd_;
};

}  // namespace servertest
