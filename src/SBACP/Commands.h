// The console command table: every setting beyond the API is a named command whose handler reads
// or writes one group of settings and prints the result. Nothing in the system runs command
// lines; a host front end would look a name up and call its handler with the arguments.
#pragma once

#include <stdint.h>

struct C_SBACPCore;

typedef void (*SBACP_CommandFn)(int32_t argc, const char* const* argv, C_SBACPCore& core);

struct CommandEntry {
    const char* name; // not copied
    int32_t argCount;
    const char* help;
    SBACP_CommandFn handler;
};

class C_CommandTable {
public:
    explicit C_CommandTable(int32_t capacity = 40);
    ~C_CommandTable();
    C_CommandTable(const C_CommandTable&) = delete;
    C_CommandTable& operator=(const C_CommandTable&) = delete;

    int32_t FindCommand(const char* name) const;
    void AddCommand(const char* name, int32_t argCount, const char* help, SBACP_CommandFn handler);
    // The canceller's 27 commands after "help" and "#".
    void RegisterCommands();

    int32_t Count() const { return m_count; }
    const CommandEntry& Entry(int32_t i) const { return m_entries[i]; }

    // The equaliser gains as "eqgain" last copied them.
    float m_eqGains[19];

private:
    CommandEntry* m_entries;
    int32_t m_count;
    int32_t m_capacity;
};
