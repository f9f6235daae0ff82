#include <cstdlib>
#include <iostream>

#include "polling/hand_off.h"
#include "polling/poller.h"
#include "service/collector_service.h"
#include "service/commands.h"
#include "service/config_check.h"
#include "service/service_install.h"
#include "service/service_runtime.h"
#include "service/systemd_host.h"
#include "service/systemd_service_manager.h"
#include "service/unit_file.h"

int main(int argc, char** argv) {
    ixan::SystemdServiceHost host;
    // The configuration and the activity log of this process; loaded by pollwerkMain,
    // reloaded by the service.
    ixan::Config config;
    ixan::ActivityLog log;
    // Lives as long as the process: what could be neither spooled nor stored waits here.
    ixan::HandOff handOff(ixan::standardHandOffDeps(config, log), log);
    ixan::PollwerkActions actions;
    actions.installService = [&config] {
        ixan::SystemdServiceManager manager;
        return ixan::installService(manager, config.global.log, std::cin, std::cout);
    };
    actions.uninstallService = [] {
        ixan::SystemdServiceManager manager;
        return ixan::uninstallService(manager, std::cin, std::cout);
    };
    const std::function<void()> pollCycle = [&handOff, &config] {
        ixan::runPollCycle(handOff, config);
    };
    actions.runPollCycle = pollCycle;
    actions.serviceMain = [&host, &handOff, &config, &log](const std::vector<std::string>& args) {
        ixan::runCollectorService(args, host, handOff, config, log);
    };
    actions.startDispatcher = [&host](const ixan::ServiceTable& table) {
        return host.dispatch(table);
    };
    actions.checkConfiguration = [] {
        ixan::CheckOptions options;
        // A unit whose drop-in runs the service as another account names it here.
        const char* user = std::getenv("IXAN_SERVICE_USER");
        options.serviceUser = user != nullptr ? user : ixan::kServiceUser;
        return ixan::runConfigCheck(std::cout, options);
    };
    return ixan::pollwerkMain(argc, argv, config, log, actions);
}
