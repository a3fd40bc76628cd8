#include <gtest/gtest.h>

#include <memory>

#include "dcmtk/dcmnet/dcmtrans.h"
#include "dcmtk/dcmnet/dul.h"
#include "support/test_support.h"
#include "toolkit/network/network.h"

TEST(Network, ConnectionTimeoutStartsAtFifteen)
{
    // Set by the toolkit's start-up object before main.
    EXPECT_EQ(GetConnectionTimeout(), 15);
}

TEST(Network, TimeoutSetterChangesAllThreeLibraryTimeouts)
{
    const int before = GetConnectionTimeout();
    SetConnectionTimeout(42);
    EXPECT_EQ(dcmConnectionTimeout.get(), 42);
    EXPECT_EQ(dcmSocketSendTimeout.get(), 42);
    EXPECT_EQ(dcmSocketReceiveTimeout.get(), 42);
    SetConnectionTimeout(before);
}

TEST(Network, PortTakenByAnotherHolderFailsAndLeavesNoNetwork)
{
    const unsigned short port = testsupport::FreePort();
    DicomNetwork first;
    ASSERT_TRUE(first.Initialize(port, NET_ACCEPTORREQUESTOR).good());
    DicomNetwork second;
    EXPECT_TRUE(second.Initialize(port, NET_ACCEPTORREQUESTOR).bad());
    EXPECT_EQ(second.GetNetwork(), nullptr);

    DicomNetwork other;
    ASSERT_TRUE(other.Initialize(testsupport::FreePort(), NET_ACCEPTORREQUESTOR).good());
    EXPECT_TRUE(other.Reinitialize(port, NET_ACCEPTORREQUESTOR).bad());
    EXPECT_EQ(other.GetNetwork(), nullptr);
}

TEST(Network, UserKeepsNetworkAliveAcrossReinitialize)
{
    DicomNetwork network;
    ASSERT_TRUE(network.Initialize(testsupport::FreePort(), NET_ACCEPTORREQUESTOR).good());
    NetworkHandle held = network.Handle();  // what an association keeps
    T_ASC_Network* old = held.get();
    ASSERT_TRUE(network.Reinitialize(testsupport::FreePort(), NET_ACCEPTORREQUESTOR).good());
    EXPECT_NE(network.GetNetwork(), old);
    // The old network is still whole: its role and port are readable.
    EXPECT_EQ(held->role, NET_ACCEPTORREQUESTOR);
    EXPECT_EQ(held.use_count(), 1);
    held.reset();  // dropped now, with its last user
}

TEST(Network, InitializeOnAHolderDropsTheOldNetworkFirst)
{
    const unsigned short port = testsupport::FreePort();
    DicomNetwork network;
    ASSERT_TRUE(network.Initialize(port, NET_ACCEPTORREQUESTOR).good());
    // The same port again only works when the old listener was closed first.
    EXPECT_TRUE(network.Initialize(port, NET_ACCEPTORREQUESTOR).good());
}

TEST(Network, DestroyingAnEmptyNetworkIsHarmless)
{
    auto network = std::make_unique<DicomNetwork>();
    EXPECT_TRUE(network->DropNetwork().good());
    network.reset();
}
