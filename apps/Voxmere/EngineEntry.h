#pragma once

#include "KelbryAppSetup/VdiMode.h"
#include "Utils/Guarded/AppEntry.h"

#include <cstdint>
#include <optional>
#include <string>

namespace VoxmereApp {

// The controller's address from the third parameter ("host:port").
struct ControllerAddress {
    std::string m_host;
    int m_port = 0;
};

// What the engine is started with, once the item's parameters were checked and the
// configuration, application set-up, logging and crash hook are in place.
struct EngineStart {
    KelbryAppSetup::VdiMode m_vdiMode;
    std::int64_t m_parentPid = 0;
    std::optional<ControllerAddress> m_controller;  // none: no TCP transport
    // The configuration key "VxcRemoteServer" ("host:port") when present; it wins over m_controller.
    std::optional<std::string> m_configuredServer;
    bool m_itemVoxmere = false;                     // started as item "Voxmere" rather than "app"
};

// Items "Voxmere" and "app": exactly "vdiMode ppid [host:port]" (else "entry arg: vdiMode ppid
// [host:port]" and -1), a known VDI mode name (else "wrong arg: vdiMode" and -1), a decimal parent
// id and an int port (else the conversion's exception leaves the item). Then the set-up and
// RunEngine; returns its result.
int RunEntry(const Utils::ArgStringList& params);
int RunAppEntry(const Utils::ArgStringList& params);

// The text and a line break on the standard output, and the text on the root log node under
// "con".
void PrintLine(const std::string& text);

// Runs the engine until it ends and returns the item's result: the one place where the engine
// joins the program (EngineSeam.cpp).
int RunEngine(const EngineStart& start);

}  // namespace VoxmereApp
