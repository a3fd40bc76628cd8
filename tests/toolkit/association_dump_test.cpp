/*
 * Checks that MaskSecrets hides only password values in an association dump, and that
 * DumpAssociation, run on a request really received from storescu with a username and password,
 * shows the user but not the password. The second test starts storescu in the background against a
 * network on a free port, then dumps the request before aborting.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "toolkit/association/association_dump.h"
#include "toolkit/network/network.h"

TEST(AssociationDump, MaskSecretsKeepsEverythingButPasswords)
{
    const std::string dump = "User Identity Negotiation Request:\n"
                             "  Authentication Mode: 2: Username/Password\n"
                             "  Username: [u]\n"
                             "  Password: [secret]\n"
                             "Password:[x]\n"
                             "Our Implementation Class UID: 1.2";
    // Both password lines lose their value, with or without a space after the colon; the
    // authentication mode line, which only contains the word, stays as it was.
    const std::string masked = MaskSecrets(dump);
    EXPECT_EQ(masked.find("secret"), std::string::npos);
    EXPECT_EQ(masked.find("[x]"), std::string::npos);
    EXPECT_NE(masked.find("  Password: [***]\n"), std::string::npos);
    EXPECT_NE(masked.find("Username: [u]"), std::string::npos);
    EXPECT_NE(masked.find("Authentication Mode: 2: Username/Password"), std::string::npos);
    EXPECT_NE(masked.find("Our Implementation Class UID: 1.2"), std::string::npos);
}

// A real request from storescu with user identity: the dump names the user and hides the password.
TEST(AssociationDump, RealRequestShowsNoPassword)
{
    const unsigned short port = testsupport::FreePort();
    DicomNetwork network;
    ASSERT_TRUE(network.Initialize(port, NET_ACCEPTORREQUESTOR).good());
    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteTestImage(dir.File("ct.dcm")));
    testsupport::BackgroundProcess peer(std::string(STORESCU) + " -to 10 -usr someuser -pwd s3cr3tPW 127.0.0.1 " +
                                        std::to_string(port) + " " + dir.File("ct.dcm"));
    T_ASC_Association* association = nullptr;
    // Non-blocking with a 10 second timeout, so the test waits for storescu's request but cannot
    // hang if it never comes.
    OFCondition cond = ASC_receiveAssociation(network.GetNetwork(), &association, ASC_DEFAULTMAXPDU, nullptr,
                                              nullptr, OFFalse, DUL_NOBLOCK, 10);
    ASSERT_TRUE(cond.good()) << cond.text();
    // Dumped before the association is destroyed, because the dump reads the received request from
    // it.
    const std::string dump = DumpAssociation(association, ASC_ASSOC_RQ);
    ASC_abortAssociation(association);
    ASC_destroyAssociation(&association);
    EXPECT_NE(dump.find("someuser"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("s3cr3tPW"), std::string::npos) << dump;
    EXPECT_NE(dump.find("[***]"), std::string::npos) << dump;
}
