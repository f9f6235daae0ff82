/*
 * Drives a ServiceManager for one stop and start of a named service: the manager is opened once in
 * the constructor, and each request first checks that opening worked and the service exists; every
 * answer is ignored.
 */
#include "config_wizard/service_helper.h"

#include <utility>

namespace ixan {

CServiceHelper::CServiceHelper(ServiceManager& manager, std::string serviceName)
    : manager_(manager), serviceName_(std::move(serviceName)), opened_(manager_.open()) {}

bool CServiceHelper::serviceInstalled() {
    return opened_ && manager_.serviceExists(serviceName_);
}

void CServiceHelper::requestStop() {
    if (serviceInstalled()) {
        manager_.stopService(serviceName_);
    }
}

void CServiceHelper::requestStart() {
    if (serviceInstalled()) {
        manager_.startService(serviceName_);
    }
}

void restartService(ServiceManager& manager) {
    CServiceHelper helper(manager);
    helper.requestStop();
    helper.requestStart();
}

}  // namespace ixan
