#pragma once

#include <boost/function.hpp>

#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace Utils {

// The parameters of an app item: the arguments after the program path (and after "/entry"
// and the item name when those chose the item).
using ArgStringList = std::deque<std::string>;

// An app item's handler: takes its parameters, returns the process exit code.
using AppEntryHandler = boost::function<int(const ArgStringList&)>;

// The registry of app items (named program modes) and their runner. The program's registry is
// filled by AppEntryRegistrar objects during the delayed initialisers and read-only afterwards;
// not locked, since registration and Run happen on the main thread before items start threads.
class AppEntry {
public:
    // The process-wide registry (never destroyed).
    static AppEntry& Instance();

    // Tests make their own registries.
    AppEntry() = default;
    AppEntry(const AppEntry&) = delete;
    AppEntry& operator=(const AppEntry&) = delete;

    // A name registered before is a failed assertion "Duplicate AppEntry item: <name>".
    void AddItem(const std::string& name, const AppEntryHandler& handler, bool keepConsole);

    // Picks the item from the parameters and runs it: "/entry <name>" at the front selects <name>
    // only in debug mode (both are then removed), otherwise defaultName runs with the parameters
    // untouched; an empty name runs "entry_help". An unknown name prints
    // "AppEntry: can't found item <name>" and the list to out and gives -1. An exception that
    // leaves the handler halts the process ("Halt on unexpected exception").
    int RunItem(ArgStringList params, const std::string& defaultName, bool debugMode, std::ostream& out) const;

    // RunItem on the program's registry with the "main" arguments recorded by ExeName (program
    // path removed), printing to the standard output.
    static int Run(const std::string& defaultName, bool debugMode);

    // "Use: application.exe /entry <item name> [item params]" and the list; returns 0.
    int PrintUsage(std::ostream& out) const;
    // An empty line, "Registered items:", then each name after four blanks, in byte order.
    void PrintItems(std::ostream& out) const;

    std::vector<std::string> Names() const;

private:
    struct Item {
        AppEntryHandler m_handler;
        bool m_keepConsole = true;
    };

    std::map<std::string, Item> m_items;
};

// The name of the help item, which every program registers.
extern const char* const kAppEntryHelpItem;

// A static object per item: queues the item's registration with the program's registry as a
// delayed initialiser (priority 0), so items exist once the delayed initialisers have run.
class AppEntryRegistrar {
public:
    AppEntryRegistrar(const std::string& name, const AppEntryHandler& handler, bool keepConsole);
};

}  // namespace Utils
