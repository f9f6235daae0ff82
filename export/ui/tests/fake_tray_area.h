#pragma once
// A notification area that records every call and answers as scripted. A test that
// forbids calls fails at the first one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/ui/tray_area.h"

namespace ixan::testing {

class FakeTrayArea final : public TrayArea {
  public:
    bool available = true;
    bool addSucceeds = true;
    bool deleteSucceeds = true;
    bool callsForbidden = false;

    std::vector<std::string> calls;  // "add", "delete"
    std::vector<TrayIcon> added;

    bool isAvailable() const override { return available; }

    bool addIcon(const TrayIcon& icon) override {
        record("add");
        added.push_back(icon);
        return available && addSucceeds;
    }

    bool deleteIcon() override {
        record("delete");
        return deleteSucceeds;
    }

    // The desktop reporting a click on the icon.
    void click(TrayClick click, QPoint cursor = QPoint(400, 300)) { emit activated(click, cursor); }

  private:
    void record(const std::string& call) {
        if (callsForbidden) {
            ADD_FAILURE() << "unexpected tray call: " << call;
        }
        calls.push_back(call);
    }
};

}  // namespace ixan::testing
