// A service process for the service host tests: the base hooks, a quick run loop and the
// server's handling of user control codes.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "server/host/event_messages.h"
#include "server/host/service.h"

namespace {

class TestService : public CNTService {
public:
    explicit TestService(bool failInit)
        : CNTService("Storage DICOM Service",
                     " DICOM storage service, used to store DICOM images send from any DICOM system"),
          failInit_(failInit)
    {
    }

    // Sets errno to EACCES before failing, and the mode test expects that value back as ERRNO=13.
    bool OnInit() override
    {
        if (failInit_) {
            errno = EACCES;
            return false;
        }
        return CNTService::OnInit();
    }

    // Polls every 10 ms until a stop request clears IsRunning.
    void Run() override
    {
        while (IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool OnUserControl(uint32_t code) override
    {
        // The number logged is the code minus 128, so code 129 gives "1".
        const std::string number = std::to_string(static_cast<int>(code) - 128);
        if (code >= 129 && code <= 132) {
            LogEvent(EventTypeInformation, EventServiceCode, number.c_str());
            return true;
        }
        // Code 134 is accepted with no event. Every code outside 129 to 132 logs an invalid-code
        // error and is refused.
        if (code == 134)
            return true;
        LogEvent(EventTypeError, EventInvalidServiceCode, number.c_str());
        return false;
    }

private:
    bool failInit_;
};

}  // namespace

int main(int argc, char** argv)
{
    TestService service(argc > 1 && std::strcmp(argv[1], "--fail-init") == 0);
    // ParseCommandLine returns true when it handled a switch, and the exit is then 1 only if that
    // switch failed. Otherwise the program runs as a service and exits 3 when the dispatcher
    // cannot start.
    if (service.ParseCommandLine(argc, argv))
        return service.SwitchFailed() ? 1 : 0;
    return service.StartDispatcher() ? 0 : 3;
}
