#include <gtest/gtest.h>

#include <memory>

#include "commitment_database.h"
#include "orthanc_peer.h"
#include "server_run.h"
#include "support/test_support.h"

using commitmenttest::Backend;
using commitmenttest::CommitmentDatabase;
using commitmenttest::OrthancPeer;
using servertest::Eventually;
using servertest::ServerRun;

namespace {

const char kCT[] = "1.2.840.10008.5.1.4.1.1.2";

// Orthanc asks the server on MariaDB to commit, through its REST interface, and reports the outcome.
class OrthancRequester : public ::testing::TestWithParam<std::string> {
protected:
    void Start()
    {
        const unsigned short port = testsupport::FreePort();
        orthanc.reset(new OrthancPeer("CORVANE", port));
        ServerRun::Options options;
        options.plugin = PELTIXP_MODULE;
        options.settings["port"] = std::to_string(port);
        const unsigned short orthancPort = orthanc->DicomPort();
        const std::string sameAssociation = GetParam();
        options.prepare = [this, port, orthancPort, sameAssociation](const std::string& folder) {
            db.reset(new CommitmentDatabase(Backend::MariaDB, folder, port));
            db->SetConfig("scm_on_same_assoc", sameAssociation);
            db->AddApplication("ORTHANCPEER", "127.0.0.1", orthancPort);
            db->AddStoredInstance(kCT, "1.9.1");
            db->AddStoredInstance(kCT, "1.9.2");
        };
        server.reset(new ServerRun(options));
        ASSERT_TRUE(server->AwaitListening(20000)) << server->Output();
    }

    // Orthanc's requests whose result the sender has delivered.
    int OrthancRequestsSent()
    {
        SqlStatement select("select count(*) from STORAGE_COMMIT_REQUEST where response_status = 3 "
                            "and scm_source_ae = ");
        select.Text("ORTHANCPEER");
        return db->Dal().GetInt(select);
    }

    static std::string Instance(const std::string& uid)
    {
        return std::string(R"({"SOPClassUID": ")") + kCT + R"(", "SOPInstanceUID": ")" + uid + R"("})";
    }

    std::unique_ptr<OrthancPeer> orthanc;
    std::unique_ptr<CommitmentDatabase> db;
    std::unique_ptr<ServerRun> server;
};

}  // namespace

// Orthanc asks for commitment; whichever way the result goes back, the sender delivers it on an
// association of its own (Orthanc releases the requesting association at once) and Orthanc reports, on
// its REST interface, success for a stored study and failure when an instance was never stored.
TEST_P(OrthancRequester, GetsResult)
{
    const struct {
        std::string instances;
        const char* status;
    } cases[] = {
        {Instance("1.9.1") + "," + Instance("1.9.2"), "\"Status\" : \"Success\""},
        {Instance("1.9.1") + "," + Instance("1.9.3"), "\"Status\" : \"Failure\""},
    };
    Start();
    int answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string job =
            orthanc->Post("/modalities/corvane/storage-commitment", "{\"DicomInstances\": [" + c.instances + "]}");
        ++answered;
        EXPECT_TRUE(Eventually([&] { return OrthancRequestsSent() == answered; }, 30000))
            << orthanc->Output() << server->Output();
        const size_t id = job.find("\"ID\"");
        ASSERT_NE(id, std::string::npos) << job;
        const size_t open = job.find('"', job.find(':', id)) + 1;
        const std::string report = "/storage-commitment/" + job.substr(open, job.find('"', open) - open);
        std::string verdict;
        EXPECT_TRUE(Eventually([&] {
            verdict = orthanc->Get(report);
            return verdict.find(c.status) != std::string::npos;
        }, 20000)) << verdict << orthanc->Output();
    }
}

INSTANTIATE_TEST_SUITE_P(Switch, OrthancRequester, ::testing::Values("1", "0"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param == "1" ? std::string("Same") : std::string("New");
                         });
