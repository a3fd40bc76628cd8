/*
 * Installs the real program and plug-in on a scratch database made by the project's script. It
 * then adds a profile that ties one calling and called AE title pair to a single SOP class and the
 * LE transfer syntax group. Next it runs storescu with two images to see which presentation
 * contexts the server accepts. Calling title OTHER has no profile row and shows the default
 * acceptance.
 */
#include <gtest/gtest.h>

#include "private_mariadb.h"
#include "scripted_server.h"
#include "support/test_support.h"

// The server with the real plug-in on a MariaDB database whose profile lets one peer send CT only.
TEST(ProfileAcceptance, APeerWithACtOnlyProfileIsRefusedOtherStorageClasses)
{
    privatedb::ScratchDatabase database;
    testsupport::TempDir dir;
    const unsigned short port = testsupport::FreePort();
    const testsupport::ProcessResult created = InstallScriptedServer(database, dir, port);
    ASSERT_EQ(0, created.exitCode) << created.output;
    // Group LE lists two transfer syntaxes, the profile row names one SOP class with group LE, and
    // the last row ties profile CTONLY to calling AE CTSENDER on called AE CORVANE.
    database.Run("INSERT INTO TRANSFER_SYNTAX_GROUP VALUES ('LE', 1, '1.2.840.10008.1.2.1'), ('LE', 2, '1.2.840.10008.1.2');"
                 "INSERT INTO DCM_PROFILES VALUES (1, 'CTONLY', '1.2.840.10008.5.1.4.1.1.2', 'LE');"
                 "INSERT INTO PCONTEXTS_BY_AETITLE VALUES ('CTONLY', 'CTSENDER', 'CORVANE');");

    testsupport::BackgroundProcess server("env CORVANE_SYSLOG_SOCKET=" + dir.File("no-log") + " " +
                                          dir.File("corvane") + " -r");
    const std::string peer = " 127.0.0.1 " + std::to_string(port);
    ASSERT_TRUE(testsupport::AwaitListens(server.Pid(), port)) << server.Output();
    // An echo from a title without a profile shows the server accepts associations before any
    // store is tried.
    ASSERT_EQ(testsupport::Run(std::string(ECHOSCU) + " -aet OTHER -aec CORVANE" + peer).exitCode, 0) << server.Output();

    testsupport::TestImage ct;
    testsupport::TestImage mr;
    // The MR image differs from the default image only in its SOP class and instance UIDs.
    mr.sopClassUID = "1.2.840.10008.5.1.4.1.1.4";
    mr.sopInstanceUID = "1.2.3.4.5.6.7.2";
    ASSERT_TRUE(testsupport::WriteTestImage(dir.File("ct.dcm"), ct));
    ASSERT_TRUE(testsupport::WriteTestImage(dir.File("mr.dcm"), mr));

    // storescu proposes the context of each file's class; the profile accepts CT alone.
    testsupport::ProcessResult refused = testsupport::Run(std::string(STORESCU) + " -v -aet CTSENDER -aec CORVANE" +
                                                          peer + " " + dir.File("mr.dcm"));
    // storescu prints this when no accepted context fits the file's class.
    EXPECT_NE(std::string::npos, refused.output.find("No presentation context for")) << refused.output;
    testsupport::ProcessResult accepted = testsupport::Run(std::string(STORESCU) + " -v -aet CTSENDER -aec CORVANE" +
                                                           peer + " " + dir.File("ct.dcm"));
    EXPECT_EQ(std::string::npos, accepted.output.find("No presentation context for")) << accepted.output;
    EXPECT_NE(std::string::npos, accepted.output.find("Sending Store Request")) << accepted.output;
    // Without a profile for the pair, the default acceptance takes MR too.
    testsupport::ProcessResult other = testsupport::Run(std::string(STORESCU) + " -v -aet OTHER -aec CORVANE" + peer +
                                                        " " + dir.File("mr.dcm"));
    EXPECT_EQ(std::string::npos, other.output.find("No presentation context for")) << other.output;
}
