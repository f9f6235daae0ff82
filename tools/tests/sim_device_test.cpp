// A simulated device inside the test process, as benchmarks use it.

#include <gtest/gtest.h>

#include <string>

#include "tools/sim_event.h"
#include "tools/sim_export_body.h"
#include "tools/sim_render.h"
#include "tools/sim_server.h"
#include "tools/tests/sim_client.h"

namespace ixan::sim {
namespace {

// Device index 1 with seed 8 must serve the same body as rendering generateEvents with 9 as its
// first argument (seed 8 plus index 1) and 20 events, so the device's log depends on both values.
TEST(SimDeviceInProcess, ServesItsLogUntilStopped) {
    SimOptions options;
    options.events = 20;
    options.seed = 8;
    SimDevice device(options, 1, nullptr);
    // Port 0 lets the system choose a free port, which port() then reports, hence the check that
    // it is above zero.
    const Status bound = device.bind({"127.0.0.1", 0});
    ASSERT_TRUE(bound.ok()) << bound.message();
    ASSERT_GT(device.port(), 0);
    device.start();
    const test::HttpReply reply = test::post(device.port(), test::kExportPath, test::kGoodBody);
    ASSERT_EQ(reply.code, CURLE_OK) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, renderExport(generateEvents(9, 1, 0, 20), {}))
        << "device 1 uses seed + 1";
    device.stop();
    // A second stop checks that repeated calls are allowed.
    device.stop();
    test::PostOptions quick;
    // A short timeout keeps the expected connection failure from holding up the test.
    quick.timeoutMs = 2000;
    EXPECT_NE(test::post(device.port(), test::kExportPath, test::kGoodBody, quick).code, CURLE_OK)
        << "nothing listens after the stop";
}

// The device is bound but never started; its destructor must still release the listening socket,
// or binding the same port again below would fail.
TEST(SimDeviceInProcess, BoundButNeverStartedReleasesItsPort) {
    SimOptions options;
    int port = 0;
    {
        SimDevice device(options, 0, nullptr);
        const Status bound = device.bind({"127.0.0.1", 0});
        ASSERT_TRUE(bound.ok()) << bound.message();
        port = device.port();
    }
    SimDevice again(options, 0, nullptr);
    const Status rebound = again.bind({"127.0.0.1", port});
    EXPECT_TRUE(rebound.ok()) << rebound.message();
}

TEST(SimDeviceInProcess, BadAddressIsReported) {
    SimDevice device(SimOptions{}, 0, nullptr);
    // The .invalid domain never resolves, so bind must fail and name the address in its message.
    const Status bound = device.bind({"no-such-host.invalid", 0});
    EXPECT_FALSE(bound.ok());
    EXPECT_NE(bound.message().find("cannot listen on no-such-host.invalid:0"), std::string::npos)
        << bound.message();
}

}  // namespace
}  // namespace ixan::sim
