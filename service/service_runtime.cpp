/*
 * Runs the service: serviceMain registers serviceControlHandler with the host, creates the stop
 * event, reports running and loops over poll cycles until the event is set. The handler shares the
 * ServiceContext with the loop: it sets the stop event, or the reloadRequested flag that the loop
 * takes between cycles. Failed calls toward the host are written to the activity log under the API
 * names.
 */
#include "service/service_runtime.h"

#include <thread>

#include "common/activity_log.h"

namespace ixan {

void logApiError(const ActivityLog* log, std::string_view apiName) {
    if (log == nullptr) {
        return;
    }
    std::string message = "error in api call ";
    message.append(apiName);
    log->append(message);
}

void reportServiceStatus(ServiceState state, ServiceContext& context) {
    ServiceStatus status;
    status.currentState = state;
    // A missing host counts as a failed report and is logged.
    if (context.host == nullptr || !context.host->setStatus(context.statusHandle, status)) {
        logApiError(context.log, "SetServiceStatus");
    }
}

std::uint32_t serviceControlHandler(ServiceControl control, ServiceContext& context) {
    if (control == ServiceControl::Stop || control == ServiceControl::Shutdown) {
        reportServiceStatus(ServiceState::StopPending, context);
        // A missing event or one that cannot be set is logged; the stop pending report has already
        // gone out.
        if (!context.stopEvent || !context.stopEvent->set()) {
            logApiError(context.log, "SetEvent");
        }
    } else if (control == ServiceControl::ParamChange) {
        // No report: the state does not change, and a burst of hang-ups must not turn into
        // a burst of notifications.
        context.reloadRequested = true;
    } else {
        // Pause, continue and interrogate are all answered with a running report.
        reportServiceStatus(ServiceState::Running, context);
    }
    return 0;
}

void serviceMain(const std::vector<std::string>& args, const ServiceRuntime& runtime) {
    ServiceContext context;
    context.host = runtime.host;
    context.log = runtime.log;
    // Empty args register under an empty name.
    context.serviceName = args.empty() ? std::string() : args.front();
    if (context.host != nullptr) {
        // The handler holds context by reference; this is only sound because the host stops
        // calling it once the stopped report at the end has returned.
        context.statusHandle = context.host->registerHandler(
            context.serviceName,
            [&context](ServiceControl control) { return serviceControlHandler(control, context); });
    }
    context.stopEvent = runtime.createStopEvent();
    if (!context.stopEvent) {
        // Without the event nothing could stop the loop.
        logApiError(context.log, "CreateEvent");
        // Sent so the host stops delivering controls before returning.
        reportServiceStatus(ServiceState::Stopped, context);
        return;
    }
    if (runtime.stopDescriptor) {
        runtime.stopDescriptor(context.stopEvent->fd());
    }
    if (context.log != nullptr) {
        context.log->append(std::string("starting system service ") + kServiceName);
    }
    reportServiceStatus(ServiceState::Running, context);
    if (runtime.atStart) {
        runtime.atStart();
    }

    // Each wait is spent in between when it is given, otherwise on the stop event.
    const auto stopArrives = [&runtime, &context](std::chrono::milliseconds time) {
        return runtime.between ? runtime.between(time)
                               : context.stopEvent->wait(time) == WaitResult::Signalled;
    };
    // Up to 1000 ms of waiting plus a 100 ms rest gives about one cycle per 1.1 s.
    while (!stopArrives(kStopWait)) {
        // exchange clears the flag, so several hang-ups before a cycle give one reload; the flag
        // is cleared even without a reload function.
        if (context.reloadRequested.exchange(false) && runtime.reloadConfiguration) {
            runtime.reloadConfiguration();
        }
        if (runtime.runPollCycle) {
            runtime.runPollCycle();
        }
        if (runtime.between) {
            // A stop during the rest leaves at once instead of waiting another second.
            if (runtime.between(kCycleRest)) {
                break;
            }
        } else {
            std::this_thread::sleep_for(kCycleRest);
        }
    }
    if (runtime.atStop) {
        runtime.atStop();
    }
    reportServiceStatus(ServiceState::Stopped, context);
}

}  // namespace ixan
