#pragma once

#include "Utils/Guarded/AppEntry.h"

// The plug-in's test app items, for a program that runs items by name ("/entry <item>"); each
// blocks until its test thread has ended and returns 0, failures showing only in the log.
namespace VMware::Client::TestItems {

// "VMwareTestElf": [detached flag] [launcher path] [launcher arguments...]: starts the launcher
// through Qt's process class.
int Entry(const Utils::ArgStringList& params);
// "VMwareTestProcExe": [true: run as the child | program path]: starts this program again (or the
// given one) as a child and holds it for 20 s.
int TestProcExeEntry(const Utils::ArgStringList& params);
// "TestProcExeZombie": [true: run as a child]: starts two copies of this program and holds their
// handles past their end.
int TestProcExeZombieEntry(const Utils::ArgStringList& params);

}  // namespace VMware::Client::TestItems
