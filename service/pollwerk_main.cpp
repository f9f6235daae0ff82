#include <iostream>

#include "common/config_reload.h"
#include "common/registry.h"
#include "polling/hand_off.h"
#include "polling/poll_cycle.h"
#include "service/commands.h"
#include "service/service_install.h"
#include "service/service_runtime.h"
#include "service/systemd_host.h"
#include "service/systemd_service_manager.h"

int main(int argc, char** argv) {
    ixan::SystemdServiceHost host;
    // Lives as long as the process: what could be neither spooled nor stored waits here.
    ixan::HandOff handOff(ixan::standardHandOffDeps());
    ixan::PollwerkActions actions;
    actions.installService = [] {
        ixan::SystemdServiceManager manager;
        return ixan::installService(manager, std::cin, std::cout);
    };
    actions.uninstallService = [] {
        ixan::SystemdServiceManager manager;
        return ixan::uninstallService(manager, std::cin, std::cout);
    };
    const std::function<void()> pollCycle = [&handOff] { ixan::runPollCycle(handOff); };
    actions.runPollCycle = pollCycle;
    actions.serviceMain = [&host, &pollCycle, &handOff](const std::vector<std::string>& args) {
        ixan::ServiceRuntime runtime;
        runtime.host = &host;
        runtime.runPollCycle = pollCycle;
        runtime.atStart = [&handOff] { handOff.replay(); };
        runtime.reloadConfiguration = [] {
            ixan::reloadConfig(ixan::processConfig(), ixan::readRegistryValue("path"));
        };
        ixan::serviceMain(args, runtime);
    };
    actions.startDispatcher = [&host](const ixan::ServiceTable& table) {
        return host.dispatch(table);
    };
    return ixan::pollwerkMain(argc, argv, actions);
}
